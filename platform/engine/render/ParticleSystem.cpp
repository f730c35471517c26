/*
 * Runs a particle system's clock, emission and motion. OnFrame passes the frame time to Simulate,
 * which works out the emitting part of the step, adds burst and rate particles through EmitOne,
 * then ages and moves the whole list. m_playing lasts until the final particle dies, m_emitting
 * only while new ones spawn, and m_paused freezes both. Positions stay in simulation space;
 * WorldPosition and worldBounds convert them.
 */
#include "platform/engine/render/ParticleSystem.h"
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/Transform.h"
#include "platform/engine/render/LineRenderer.h"

namespace propyard {

void ParticleSystem::Restart() {
    m_particles.clear();
    m_time = 0;
    m_emitCarry = 0;
    m_playing = m_emitting = true;
    m_paused = false;
    // Each run gets its own sequence, drawn from the engine's generator so scripted runs repeat.
    uint64_t seed = (uint64_t(random().NextUInt()) << 32) | random().NextUInt();
    m_random.Seed(seed);
}

void ParticleSystem::Play() {
    if (m_playing) {
        m_paused = false;
        return;
    }
    Restart();
}

// Without clear, m_playing stays true while particles remain, and Simulate ends the run when the
// last one expires.
void ParticleSystem::Stop(bool clear) {
    m_emitting = false;
    m_paused = false;
    if (clear || m_particles.empty()) {
        m_particles.clear();
        m_playing = false;
    }
}

void ParticleSystem::Emit(int count) {
    for (int i = 0; i < count; ++i) EmitOne();
}

void ParticleSystem::EmitOne() {
    // A full system skips the particle; nothing is queued for later.
    if (int(m_particles.size()) >= std::max(0, maxParticles)) return;
    Particle p;
    Vector3 pos, dir{0, 0, 1};
    switch (shape) {
    case ParticleShape::Cone: {
        Vector2 u = m_random.insideUnitCircle();
        float r = u.magnitude();
        pos = Vector3{u.x, u.y, 0} * shapeRadius;
        // The tilt grows with distance from the axis: at shapeAngle 25, a start halfway out (r
        // 0.5) leaves at 12.5 degrees. Near the centre dir stays +z, which avoids a division by
        // zero.
        float theta = Maths::Clamp(shapeAngle, 0.0f, 90.0f) * Maths::Deg2Rad * r;
        if (r > 1e-6f) dir = {u.x / r * std::sin(theta), u.y / r * std::sin(theta), std::cos(theta)};
        break;
    }
    case ParticleShape::Sphere:
        dir = m_random.onUnitSphere();
        pos = dir * shapeRadius * m_random.value();
        break;
    case ParticleShape::Hemisphere:
        dir = m_random.onUnitSphere();
        if (dir.z < 0) dir.z = -dir.z;
        pos = dir * shapeRadius * m_random.value();
        break;
    case ParticleShape::Box:
        pos = {(m_random.value() - 0.5f) * shapeBox.x, (m_random.value() - 0.5f) * shapeBox.y, (m_random.value() - 0.5f) * shapeBox.z};
        break;
    case ParticleShape::Point: break;
    }
    Vector3 vel = dir * startSpeed.Sample(m_random.value());
    if (simulationSpace == ParticleSpace::World) {
        const Matrix4x4& m = transform().localToWorldMatrix();
        pos = m.MultiplyPoint3x4(pos);
        // Rotation only, so the object's scale moves the start point but not the speed.
        vel = transform().rotation() * vel;
    }
    p.position = pos;
    p.velocity = vel;
    p.lifetime = std::max(1e-3f, startLifetime.Sample(m_random.value()));
    p.size = startSize.Sample(m_random.value());
    p.rotation = startRotation.Sample(m_random.value());
    p.color = startColor;
    m_particles.push_back(p);
}

void ParticleSystem::EmitBursts(float t0, float t1) {
    // Bursts at cycle start + time + k x interval that fall in [t0, t1).
    if (bursts.empty()) return;
    float d = std::max(duration, 1e-3f);
    // With duration 5 and a step from 4.9 to 6.2, cycles 0 and 1 are checked; a burst at time 1
    // fires at 6.0.
    int first = int(std::floor(std::max(t0, 0.0f) / d)), last = looping ? int(std::floor(t1 / d)) : 0;
    last = std::min(last, first + 1000);
    for (int c = first; c <= last; ++c) {
        float start = float(c) * d;
        for (const ParticleBurst& b : bursts)
            for (int k = 0; k < std::max(1, b.cycles); ++k) {
                float local = b.time + float(k) * b.interval;
                if (local >= d) break;
                float at = start + local;
                // The end is excluded so that a burst on a step boundary fires in one step only.
                if (at >= t0 && at < t1) Emit(b.count);
            }
    }
}

void ParticleSystem::Simulate(float dt) {
    if (m_paused || !m_playing || dt <= 0) return;
    float prev = m_time;
    m_time += dt;
    if (m_emitting) {
        // With startDelay 1, a step from 0.9 to 1.1 becomes -0.1 to 0.1, and only the last 0.1 s
        // emits.
        float t0 = prev - startDelay, t1 = m_time - startDelay;
        if (!looping) t1 = std::min(t1, duration);
        if (t1 > 0 && t1 > t0) {
            float from = std::max(t0, 0.0f);
            // At rate 10 and 0.016 s steps, 0.16 is owed per step; the seventh reaches 1.12, emits
            // one and carries 0.12.
            m_emitCarry += std::max(0.0f, rateOverTime) * (t1 - from);
            int n = int(m_emitCarry);
            m_emitCarry -= float(n);
            EmitBursts(from, t1);
            for (int i = 0; i < n; ++i) EmitOne();
        }
        if (!looping && m_time - startDelay >= duration) m_emitting = false;
    }
    Vector3 g = Vector3{0, -9.81f, 0} * gravityModifier;
    if (simulationSpace == ParticleSpace::Local) g = transform().InverseTransformDirection(g);
    // Drag 2 over 0.1 s keeps 0.8 of the velocity; the floor at 0 stops strong drag from reversing
    // it.
    float keep = std::max(0.0f, 1.0f - drag * dt);
    // Survivors are packed to the front in their old order.
    size_t w = 0;
    for (size_t i = 0; i < m_particles.size(); ++i) {
        Particle p = m_particles[i];
        p.age += dt;
        if (p.age >= p.lifetime) continue;
        p.velocity = (p.velocity + g * dt) * keep;
        p.position += p.velocity * dt;
        m_particles[w++] = p;
    }
    m_particles.resize(w);
    if (!m_emitting && m_particles.empty()) m_playing = false;
}

Vector3 ParticleSystem::WorldPosition(const Particle& p) const {
    if (simulationSpace == ParticleSpace::World) return p.position;
    return transform().localToWorldMatrix().MultiplyPoint3x4(p.position);
}

Bounds ParticleSystem::worldBounds() const {
    if (m_particles.empty()) return Bounds{transform().position(), {}};
    const Matrix4x4& m = transform().localToWorldMatrix();
    bool local = simulationSpace == ParticleSpace::Local;
    Vector3 first = local ? m.MultiplyPoint3x4(m_particles.front().position) : m_particles.front().position;
    Bounds b{first, {}};
    float size = 0;
    for (auto& p : m_particles) {
        b.Encapsulate(local ? m.MultiplyPoint3x4(p.position) : p.position);
        size = std::max(size, p.size);
    }
    // Starts at 1, so curves that only shrink particles leave the bounds at full size. Size 2 with
    // a 1.5 key adds 1.5 per side.
    float grow = 1;
    for (float k : sizeOverLifetime) grow = std::max(grow, k);
    b.extents += Vector3::one() * (size * grow * 0.5f);
    return b;
}

void ParticleSystem::OnEnabled() {
    RendererComponent::OnEnabled();
    if (playOnAwake) Restart();
}

// Component::time() is qualified because this class's own time(), the run's clock, hides it.
void ParticleSystem::OnFrame() { Simulate(Component::time().deltaTime()); }

} // namespace propyard
