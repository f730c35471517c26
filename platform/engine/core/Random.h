#pragma once
// One seedable generator per engine (PCG32), so a scripted run repeats exactly.
#include <cstdint>
#include "platform/engine/math/Math.h"

namespace propyard {

class Random {
public:
    explicit Random(uint64_t seed = 0x853c49e6748fea9bULL) { Seed(seed); }
    void Seed(uint64_t seed);

    uint32_t NextUInt();
    // Integer in [min, maxExclusive); min when the range is empty.
    int Range(int min, int maxExclusive);
    // Float in [min, max] (both ends included).
    float Range(float min, float max);
    float value(); // [0, 1]
    Vector2 insideUnitCircle();
    Vector3 insideUnitSphere();
    Vector3 onUnitSphere();
    Quaternion rotation();

private:
    uint64_t m_state = 0;
    uint64_t m_inc = 0;
};

} // namespace propyard
