#pragma once
// The interface between the audio front end (sources, listener, module) and a backend that makes sound.
// Not for game code: game code talks to AudioSource, AudioListener and Microphone.
//
// A voice is one playing clip. The front end computes everything the ear gets (gain after distance
// attenuation and master volume, direction from the listener) so that every backend plays the same
// thing; a backend only mixes, pans and keeps playback positions.
#include <cstdint>
#include <memory>
#include <span>
#include "platform/engine/math/Math.h"

namespace propyard {

class AudioClip;
class AudioSource;

using VoiceId = uint32_t; // 0 is no voice

struct VoiceParams {
    float gain = 1;         // what reaches the ear, 0..1
    float volume = 1;       // the source's volume times the one-shot's scale, before distance and master volume
    float pitch = 1;        // playback speed, >= 0
    bool loop = false;
    float spatialBlend = 0; // 0: not panned, 1: panned fully by direction
    Vector3 position;       // world position of the source
    Vector3 direction;      // unit direction from the listener in the listener's axes (+Z ahead), or zero
};

class AudioDriver {
public:
    virtual ~AudioDriver() = default;
    virtual const char* name() const = 0;

    // Starts `clip` from its first frame. Returns 0 when no voice can be had (the oldest one-shot is
    // stopped first when the backend is out of voices). `paused` starts it paused.
    virtual VoiceId Start(const std::shared_ptr<AudioClip>& clip, const VoiceParams& params, bool oneShot,
                          bool paused, const AudioSource* source) = 0;
    virtual void Update(VoiceId voice, const VoiceParams& params) = 0;
    virtual void Stop(VoiceId voice) = 0;
    virtual void SetPaused(VoiceId voice, bool paused) = 0;
    // True from Start until the clip ends (a looping one never does) or Stop; also while paused.
    virtual bool IsAlive(VoiceId voice) = 0;
    // Playback position in sample frames of the voice's clip; 0 for a voice that is not alive.
    virtual double Position(VoiceId voice) = 0;
    virtual int aliveVoices() const = 0;

    // Streaming voices play samples queued while they play (voice chat) instead of a clip. A stream
    // stays alive from StartStream until Stop: when its queue runs dry it waits in silence (starved)
    // and plays on from the next samples queued. Position counts the frames it has played.
    virtual VoiceId StartStream(int channels, int frequency, const VoiceParams& params, bool paused,
                                const AudioSource* source) = 0;
    // Appends interleaved samples (whole frames) to a stream; false for a voice that is no live stream.
    virtual bool QueueStream(VoiceId voice, std::span<const float> samples) = 0;
    // Frames queued on a stream and not played yet; 0 for a voice that is no live stream.
    virtual int StreamQueued(VoiceId voice) = 0;

    // Once per frame, before the components run, with the frame's unscaled time.
    virtual void Advance(double seconds) {}
    // Once per frame, after everything: release what finished.
    virtual void EndFrame() {}
};

} // namespace propyard
