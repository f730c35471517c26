/*
 * Supplies sounds in two ways: WorldAudioPool lends sources that PoolSystem rotates, while
 * RandomPlayer plays on the source of its own object. The world pool must be set up by Init before
 * a source is requested.
 */
#include "services/audio/WorldAudioPool.h"
#include "services/pool/PoolSystem.h"

namespace propyard {

void WorldAudioPool::OnCreated() { engine().SetInstance(this); }

void WorldAudioPool::OnStarted() { Init(engine()); }

void WorldAudioPool::Init(Engine& engine) {
    WorldAudioPool* self = s_Instance(engine);
    PoolSystem* pool = PoolSystem::Instance(engine);
    // Returns silently when something is missing; the error appears later, when a source is
    // requested.
    if (!self || !pool || !self->WorldSFXSourcePrefab) return;
    pool->InitPool(*self->WorldSFXSourcePrefab, 32);
}

AudioSource* WorldAudioPool::GetWorldSFXSource(Engine& engine) {
    WorldAudioPool* self = s_Instance(engine);
    PoolSystem* pool = PoolSystem::Instance(engine);
    if (!pool) return nullptr;
    // Without a WorldAudioPool a null template is passed on purpose, so the pool logs its usual
    // error.
    return pool->GetInstance<AudioSource>(self ? self->WorldSFXSourcePrefab.get() : nullptr);
}

void RandomPlayer::OnCreated() { m_Source = GetComponent<AudioSource>(); }

AssetRef<AudioClip> RandomPlayer::GetRandomClip() {
    if (Clips.empty()) return nullptr;
    // Relies on the integer Range leaving out its upper bound: three clips give index 0, 1 or 2.
    return Clips[size_t(random().Range(0, int(Clips.size())))];
}

void RandomPlayer::PlayRandom() {
    if (!Clips.empty()) PlayClip(GetRandomClip(), PitchMin, PitchMax);
}

void RandomPlayer::PlayClip(const AssetRef<AudioClip>& clip, float pitchMin, float pitchMax) {
    AudioSource* s = m_Source.get();
    if (!s) return;
    s->pitch = random().Range(pitchMin, pitchMax);
    s->PlayOneShot(clip);
}

} // namespace propyard
