#pragma once
// Positional one-shot sounds out in the world (impacts): sources taken in rotation from a pool of 32
// copies of WorldSFXSourcePrefab. The caller positions the source, sets its pitch and plays a one-shot;
// the 33rd request reuses the first source, playing or not.
#include "platform/engine.h"
#include "platform/engine/audio/AudioSource.h"

namespace propyard {

class WorldAudioPool : public Component {
public:
    AssetRef<Template> WorldSFXSourcePrefab;

    // The scene's world audio pool (set when it is created).
    static WorldAudioPool* s_Instance(Engine& engine) { return engine.GetInstance<WorldAudioPool>(); }
    // The next pooled source; none (with the pool's error) before Init ran or without a pool.
    static AudioSource* GetWorldSFXSource(Engine& engine);
    // Creates the pool of 32 sources (nothing if it exists).
    static void Init(Engine& engine);

    void OnCreated() override;
    void OnStarted() override;
};

// Plays one clip picked at random from a list, at a random pitch, on the audio source of its object.
class RandomPlayer : public Component {
public:
    std::vector<AssetRef<AudioClip>> Clips;
    float PitchMin = 1;
    float PitchMax = 1;
    Ref<AudioSource> m_Source;

    AudioSource* source() const { return m_Source.get(); }
    // A uniformly chosen element of Clips; none when the list is empty.
    AssetRef<AudioClip> GetRandomClip();
    void PlayRandom();
    // Sets the source's pitch (it applies to one-shots still playing) and plays `clip` over them.
    void PlayClip(const AssetRef<AudioClip>& clip, float pitchMin, float pitchMax);

    void OnCreated() override;
};

} // namespace propyard
