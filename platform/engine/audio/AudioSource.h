#pragma once
// A sound emitter on a scene object. It plays its own clip (Play: one voice, restarted by each Play) and
// any number of one-shots (PlayOneShot: each a voice of its own, overlapping earlier ones, never
// looping). Every voice of the source follows the object's position and the source's current volume,
// pitch and spatial values, also when they change after the voice started: the pitch is a property of
// the source, so it applies to one-shots still playing. Values are taken over each frame after the
// after-frame calls.
//
//   source.pitch = random().Range(0.8f, 1.1f);
//   source.PlayOneShot(clip);
//
// 2D or 3D: spatialBlend 0 plays at full volume, not panned; 1 attenuates with the distance to the
// listener (rolloffMode between minDistance and maxDistance) and pans by direction; values between
// blend the attenuation and pan partly. Playback follows unscaled time (a world time scale of 0 does
// not stop sounds). Without an audio module in the engine nothing plays and isPlaying stays false.
//
// Streaming: a source can play samples queued while it plays (voice chat, anything made on the fly)
// instead of its clip, with every value above:
//
//   ear.QueueSamples(frame, 1, 24000);   // each frame of sound as it is made, in order
//   if (ear.queuedSamples() < 480) ...   // frames queued and not yet played: time to make more
//
// The stream starts with the first samples queued and goes on until Stop or Play; when its queue
// runs dry it waits in silence and plays on from the next samples, so pieces queued in time join
// without a gap or a click. Queuing another channel count or rate starts a new stream.
#include <memory>
#include <span>
#include <vector>
#include "platform/engine/audio/AudioClip.h"
#include "platform/engine/audio/AudioDriver.h"
#include "platform/engine/core/Component.h"

namespace propyard {

class AudioModule;
template <class E> struct EnumNames; // member names for data files (core/Reflect.h)

enum class AudioRolloffMode { Logarithmic, Linear };

template <> struct EnumNames<AudioRolloffMode> {
    static constexpr std::pair<const char*, AudioRolloffMode> values[] = {
        {"Logarithmic", AudioRolloffMode::Logarithmic}, {"Linear", AudioRolloffMode::Linear}};
};

class AudioSource : public Component {
public:
    AudioSource() = default;
    ~AudioSource() override;

    float volume = 1;        // 0..1
    float pitch = 1;         // playback speed; below 0 plays as 0, above 10 as 10
    bool loop = false;       // for the clip played by Play
    bool playOnAwake = true; // Play when enabled (also when the scene or template copy starts)
    bool mute = false;
    float spatialBlend = 0;  // 0 = 2D, 1 = 3D
    float minDistance = 1;   // full volume up to this distance (3D)
    float maxDistance = 500; // logarithmic: stops attenuating here; linear: silent from here
    AudioRolloffMode rolloffMode = AudioRolloffMode::Logarithmic;

    const std::shared_ptr<AudioClip>& clip() const { return m_clip; }
    // A different clip stops what Play started (one-shots go on); the old clip is released.
    void SetClip(std::shared_ptr<AudioClip> clip);

    // Plays clip() from its start; a clip already playing restarts. No clip: nothing happens.
    void Play();
    // Plays `clip` once, scaled by volumeScale, over whatever this source is playing. No clip: nothing.
    void PlayOneShot(const std::shared_ptr<AudioClip>& clip, float volumeScale = 1);
    // Queues interleaved samples (a whole number of frames) on the source's stream, starting it (and
    // stopping what Play started) when none runs. False (nothing queued) when the source cannot play
    // (disabled, no audio module), for a channel count outside 1..8, a rate outside 1..384000 or a
    // partial frame.
    bool QueueSamples(std::span<const float> samples, int channels, int frequency);
    // Frames queued on the stream and not yet played (0 without a stream).
    int queuedSamples() const;
    // A stream runs (it may be waiting for samples).
    bool isStreaming() const;

    // Stops the clip, the stream and every one-shot.
    void Stop();
    void Pause();
    void UnPause();

    // The clip, a one-shot or the stream is playing (not paused, not ended; a stream while it has
    // samples queued).
    bool isPlaying() const;
    bool isPaused() const { return m_paused; }
    // Playback position of the clip started by Play, in seconds and in sample frames.
    float time() const;
    int timeSamples() const;
    // One-shots still playing.
    int oneShotCount() const;

    // Engine side: prunes ended voices and hands changed values to the backend.
    void Sync(bool everything);
    void SetPausedByModule(bool paused);

    void OnEnabled() override;
    void OnDisabled() override;
    void OnDestroyed() override;

private:
    friend class AudioModule;
    struct OneShot {
        VoiceId voice;
        float scale;
    };
    struct Seen {
        uint32_t transform = 0;
        float volume = 0, pitch = 0, spatialBlend = 0, minDistance = 0, maxDistance = 0;
        bool loop = false, mute = false;
        AudioRolloffMode rolloff = AudioRolloffMode::Logarithmic;
        bool operator==(const Seen&) const = default;
    };
    Seen Current() const;
    void Prune() const;
    bool CanPlay();

    std::shared_ptr<AudioClip> m_clip;
    AudioModule* m_module = nullptr; // set while registered with the module
    size_t m_slot = 0;               // index in the module's list
    mutable VoiceId m_voice = 0;
    mutable VoiceId m_stream = 0;
    int m_streamChannels = 0, m_streamRate = 0;
    mutable std::vector<OneShot> m_oneShots;
    size_t m_pruneAt = 8; // PlayOneShot drops the ended one-shots once this many are listed
    Seen m_seen;
    bool m_paused = false;
    bool m_warnedDisabled = false;
};

} // namespace propyard
