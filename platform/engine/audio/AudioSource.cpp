/*
 * Turns a source's settings into driver voices: one for the clip, one for queued samples and one
 * per one-shot, each held as an id where 0 means none. Registration with the module gates them
 * all, because the driver is reached through m_module. Voices can end inside the driver, so the
 * queries and Sync prune dead ids before using them. Starting a voice records the current values
 * in m_seen, and Sync compares against that record to decide whether the driver needs new
 * parameters.
 */
#include "platform/engine/audio/AudioSource.h"

#include <algorithm>
#include "platform/engine/audio/Audio.h"
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/SceneObject.h"

namespace propyard {

AudioSource::~AudioSource() {
    // A scene torn down without callbacks still leaves the module's list.
    if (m_module) {
        // Stop reaches the driver through m_module, so it has to come before the source is
        // unregistered.
        Stop();
        m_module->RemoveSource(*this);
    }
}

AudioSource::Seen AudioSource::Current() const {
    // Positional, so the order must match the fields of Seen. A new setting that affects voices
    // belongs in both, or Sync will not notice it changing.
    return Seen{transform().version(), volume, pitch, spatialBlend, minDistance, maxDistance, loop, mute, rolloffMode};
}

void AudioSource::OnEnabled() {
    // Registration comes first: CanPlay refuses while m_module is null, so the automatic Play
    // below would do nothing.
    if (AudioModule* m = engine().module<AudioModule>()) m->AddSource(*this);
    if (playOnAwake && m_clip) Play();
}

void AudioSource::OnDisabled() {
    Stop();
    if (m_module) m_module->RemoveSource(*this);
}

void AudioSource::OnDestroyed() {
    Stop();
    if (m_module) m_module->RemoveSource(*this);
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
    if (clip == m_clip) return;
    if (m_voice && m_module) m_module->driver().Stop(m_voice);
    m_voice = 0;
    m_clip = std::move(clip);
}

bool AudioSource::CanPlay() {
    if (!m_module) {
        // Disabled or inactive, or no audio module in this engine.
        if (engine().module<AudioModule>() && !m_warnedDisabled) {
            // Nothing here clears the flag, so each source warns once instead of on every refused
            // call.
            m_warnedDisabled = true;
            log().Warning("cannot play a disabled audio source", this);
        }
        return false;
    }
    return true;
}

void AudioSource::Play() {
    if (!m_clip || !CanPlay()) return;
    AudioDriver& d = m_module->driver();
    if (m_voice) d.Stop(m_voice);
    if (m_stream) d.Stop(m_stream);
    m_stream = 0;
    m_paused = false;
    m_voice = d.Start(m_clip, m_module->ParamsFor(*this, 1, loop), false, m_module->paused(), this);
    m_seen = Current();
}

void AudioSource::PlayOneShot(const std::shared_ptr<AudioClip>& clip, float volumeScale) {
    if (!clip || !CanPlay()) return;
    // Ended one-shots are dropped in batches: a burst of shots does not look at every voice each time
    // (the queries below still see only the playing ones).
    if (m_oneShots.size() >= m_pruneAt) {
        Prune();
        // With all 8 shots still playing the next prune waits for 16; with 3 left the limit stays
        // at 8. Doubling keeps the average cost per shot small.
        m_pruneAt = std::max<size_t>(8, m_oneShots.size() * 2);
    }
    const float scale = std::max(0.0f, volumeScale);
    const VoiceId v = m_module->driver().Start(clip, m_module->ParamsFor(*this, scale, false), true,
                                               m_paused || m_module->paused(), this);
    // Id 0 means that no voice was started, so there is nothing to track.
    if (v) m_oneShots.push_back({v, scale});
    m_seen = Current();
}

bool AudioSource::QueueSamples(std::span<const float> samples, int channels, int frequency) {
    // The channel test comes before the remainder, which would otherwise divide by zero. Five
    // samples on two channels are a partial frame and are refused.
    if (channels < 1 || channels > 8 || frequency < 1 || frequency > 384000 || samples.size() % size_t(channels) != 0)
        return false;
    if (!CanPlay()) return false;
    AudioDriver& d = m_module->driver();
    // Clears a stream that has ended in the driver, so that a new one is started below.
    Prune();
    if (m_stream && (channels != m_streamChannels || frequency != m_streamRate)) {
        d.Stop(m_stream);
        m_stream = 0;
    }
    if (!m_stream) {
        if (m_voice) d.Stop(m_voice); // a source plays its clip or its stream
        m_voice = 0;
        m_paused = false;
        m_stream = d.StartStream(channels, frequency, m_module->ParamsFor(*this, 1, false), m_module->paused(), this);
        if (!m_stream) return false;
        m_streamChannels = channels;
        m_streamRate = frequency;
        m_seen = Current();
    }
    return d.QueueStream(m_stream, samples);
}

int AudioSource::queuedSamples() const {
    Prune();
    // After Prune a nonzero id implies a registered module, which is why m_module is used without
    // a test.
    return m_stream ? m_module->driver().StreamQueued(m_stream) : 0;
}

bool AudioSource::isStreaming() const {
    Prune();
    return m_stream != 0;
}

void AudioSource::Stop() {
    if (m_module) {
        AudioDriver& d = m_module->driver();
        if (m_voice) d.Stop(m_voice);
        if (m_stream) d.Stop(m_stream);
        for (auto& o : m_oneShots) d.Stop(o.voice);
    }
    m_voice = 0;
    m_stream = 0;
    m_oneShots.clear();
    m_paused = false;
}

void AudioSource::Pause() {
    if (m_paused) return;
    m_paused = true;
    SetPausedByModule(m_module && m_module->paused());
}

void AudioSource::UnPause() {
    if (!m_paused) return;
    m_paused = false;
    SetPausedByModule(m_module && m_module->paused());
}

// A voice is silent while either the source or the module is paused, so resuming the module leaves
// a source paused by its own Pause silent.
void AudioSource::SetPausedByModule(bool modulePaused) {
    if (!m_module) return;
    AudioDriver& d = m_module->driver();
    if (m_voice) d.SetPaused(m_voice, m_paused || modulePaused);
    if (m_stream) d.SetPaused(m_stream, m_paused || modulePaused);
    for (auto& o : m_oneShots) d.SetPaused(o.voice, m_paused || modulePaused);
}

// Callable from the const queries because the ids and the one-shot list are mutable. Without a
// module there is no driver to ask, so every id is dropped.
void AudioSource::Prune() const {
    if (!m_module) {
        m_voice = 0;
        m_stream = 0;
        m_oneShots.clear();
        return;
    }
    AudioDriver& d = m_module->driver();
    if (m_voice && !d.IsAlive(m_voice)) m_voice = 0;
    if (m_stream && !d.IsAlive(m_stream)) m_stream = 0;
    std::erase_if(m_oneShots, [&d](const OneShot& o) { return !d.IsAlive(o.voice); });
}

bool AudioSource::isPlaying() const {
    Prune();
    if (m_paused) return false;
    return m_voice || !m_oneShots.empty() || (m_stream && m_module->driver().StreamQueued(m_stream) > 0);
}

int AudioSource::oneShotCount() const {
    Prune();
    return int(m_oneShots.size());
}

int AudioSource::timeSamples() const {
    Prune();
    return m_voice ? int(m_module->driver().Position(m_voice)) : 0;
}

float AudioSource::time() const {
    Prune();
    if (!m_voice || !m_clip) return 0;
    return float(m_module->driver().Position(m_voice) / m_clip->frequency());
}

void AudioSource::Sync(bool everything) {
    Prune();
    if (!m_voice && !m_stream && m_oneShots.empty()) return;
    const Seen now = Current();
    // `everything` skips the comparison, for changes that Seen does not record.
    if (!everything && now == m_seen) return;
    m_seen = now;
    AudioDriver& d = m_module->driver();
    if (m_voice) d.Update(m_voice, m_module->ParamsFor(*this, 1, loop));
    if (m_stream) d.Update(m_stream, m_module->ParamsFor(*this, 1, false));
    if (!m_oneShots.empty()) {
        VoiceParams p = m_module->ParamsFor(*this, 1, false);
        // The unscaled values are kept aside so that scales do not compound from shot to shot:
        // gain 0.5 with scale 0.4 gives 0.2, whatever the previous shot had.
        const float gain = p.gain, vol = p.volume;
        for (auto& o : m_oneShots) {
            p.gain = gain * o.scale;
            p.volume = vol * o.scale;
            d.Update(o.voice, p);
        }
    }
}

} // namespace propyard
