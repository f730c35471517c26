#pragma once
// A particle system: emits particles from a shape (bursts at set times and a steady rate), moves them
// with their start speed and gravity, and draws them as camera-facing quads whose size and colour
// follow curves over their life. Simulated each frame in scaled time, in the object's space
// (simulationSpace Local: the particles move with the object) or in world space. Drawn with
// "materials/Particle" unless it has a material; systems with the same material are drawn in one call.
//
//   Play()     starts from the beginning when the system is not playing (continues when it is)
//   Restart()  clears the particles and starts from the beginning
//   Stop()     stops emitting; the particles alive fade out (Stop(true) also clears them)
// With playOnAwake the system restarts whenever its object is activated.
#include <cstdint>
#include <vector>
#include "platform/engine/core/Random.h"
#include "platform/engine/render/RendererComponent.h"

namespace propyard {

template <class T> class TypeBuilder;

enum class ParticleShape { Cone, Sphere, Hemisphere, Box, Point };
enum class ParticleSpace { Local, World };

struct ParticleBurst {
    float time = 0;   // seconds after the start of a cycle
    int count = 10;
    int cycles = 1;   // times it repeats
    float interval = 0.1f;
    static void Describe(TypeBuilder<ParticleBurst>& b);
};

// A value picked at random between min and max for each particle. In data: a number, [min, max] or
// {"min": .., "max": ..}.
struct ParticleRange {
    float min = 1, max = 1;
    float Sample(float t) const { return min + (max - min) * t; }
};

struct Particle {
    Vector3 position; // in the system's simulation space
    Vector3 velocity;
    float age = 0;
    float lifetime = 1;
    float size = 1;
    float rotation = 0; // degrees about the view axis
    Color color = Color::white();
};

class ParticleSystem : public RendererComponent {
public:
    ParticleSystem() : RendererComponent(Kind::Particles) { shadowCastingMode = ShadowCastingMode::Off; }

    float duration = 5;
    bool looping = true;
    bool playOnAwake = true;
    float startDelay = 0;
    ParticleRange startLifetime{5, 5};
    ParticleRange startSpeed{5, 5};
    ParticleRange startSize{1, 1};
    ParticleRange startRotation{0, 0};
    Color startColor = Color::white();
    float gravityModifier = 0;   // times the world gravity (9.81 down)
    float drag = 0;              // velocity lost per second, fraction
    int maxParticles = 1000;
    ParticleSpace simulationSpace = ParticleSpace::Local;
    float rateOverTime = 10;     // particles per second while emitting
    std::vector<ParticleBurst> bursts;
    ParticleShape shape = ParticleShape::Cone;
    float shapeAngle = 25;       // cone half-angle, degrees
    float shapeRadius = 1;       // cone base, sphere and hemisphere radius
    Vector3 shapeBox{1, 1, 1};
    std::vector<float> sizeOverLifetime{1};    // multipliers, keys spread over the life
    std::vector<Color> colorOverLifetime{Color::white()};

    void Play();
    void Restart();
    void Stop(bool clear = false);
    void Pause() { m_paused = true; }
    void Clear() { m_particles.clear(); }
    // Emits `count` particles now, playing or not.
    void Emit(int count);
    // Advances the simulation by `seconds` (the per-frame update calls it with the frame time).
    void Simulate(float seconds);

    bool isPlaying() const { return m_playing && !m_paused; }
    bool isEmitting() const { return m_emitting && !m_paused; }
    bool isStopped() const { return !m_playing; }
    bool isPaused() const { return m_paused; }
    float time() const { return m_time; }
    int particleCount() const { return int(m_particles.size()); }
    const std::vector<Particle>& particles() const { return m_particles; }

    // A particle's world position.
    Vector3 WorldPosition(const Particle& p) const;
    Bounds worldBounds() const override;

    void OnEnabled() override;
    void OnFrame() override;

private:
    void EmitOne();
    void EmitBursts(float t0, float t1);

    std::vector<Particle> m_particles;
    float m_time = 0;          // seconds since the start, delay included
    float m_emitCarry = 0;     // fraction of a particle owed to the rate
    std::vector<int> m_burstDone;
    bool m_playing = false;
    bool m_emitting = false;
    bool m_paused = false;
    Random m_random;
};

} // namespace propyard
