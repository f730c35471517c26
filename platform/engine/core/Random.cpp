/*
 * Generates random numbers with PCG32 and shapes them into ranges, points and rotations.
 * Everything draws from NextUInt, so one seed repeats a sequence only if the calls come in the
 * same order.
 */
#include "platform/engine/core/Random.h"

namespace propyard {

void Random::Seed(uint64_t seed) {
    m_state = 0;
    // The increment must be odd for the generator to reach its full period.
    m_inc = (seed << 1u) | 1u;
    NextUInt();
    m_state += seed;
    NextUInt();
}

uint32_t Random::NextUInt() {
    uint64_t old = m_state;
    m_state = old * 6364136223846793005ULL + m_inc;
    uint32_t xorshifted = uint32_t(((old >> 18u) ^ old) >> 27u);
    uint32_t rot = uint32_t(old >> 59u);
    // Rotates right by rot; the mask keeps the left shift at 0 instead of an undefined 32 when rot
    // is 0.
    return (xorshifted >> rot) | (xorshifted << ((-rot) & 31));
}

int Random::Range(int min, int maxExclusive) {
    if (maxExclusive <= min) return min;
    uint32_t span = uint32_t(int64_t(maxExclusive) - min);
    // Rejection keeps the distribution uniform.
    uint32_t limit = UINT32_MAX - UINT32_MAX % span;
    uint32_t r;
    do r = NextUInt(); while (r >= limit);
    return int(int64_t(min) + r % span);
}

// Uses 24 bits, which a float holds exactly; both 0 and 1 can come out.
float Random::value() { return float(NextUInt() >> 8) / float((1u << 24) - 1); }

float Random::Range(float min, float max) { return min + (max - min) * value(); }

Vector2 Random::insideUnitCircle() {
    for (;;) {
        Vector2 p{Range(-1.0f, 1.0f), Range(-1.0f, 1.0f)};
        if (p.sqrMagnitude() <= 1.0f) return p;
    }
}

Vector3 Random::insideUnitSphere() {
    for (;;) {
        Vector3 p{Range(-1.0f, 1.0f), Range(-1.0f, 1.0f), Range(-1.0f, 1.0f)};
        if (p.sqrMagnitude() <= 1.0f) return p;
    }
}

Vector3 Random::onUnitSphere() {
    for (;;) {
        Vector3 p = insideUnitSphere();
        // Points very near the centre are redrawn, as their direction is too imprecise to
        // normalize.
        if (p.sqrMagnitude() > 1e-4f) return p.normalized();
    }
}

Quaternion Random::rotation() {
    return Quaternion::Euler(Range(0.0f, 360.0f), Range(0.0f, 360.0f), Range(0.0f, 360.0f));
}

} // namespace propyard
