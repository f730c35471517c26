#include "platform/engine/audio/null/NullAudio.h"

#include <algorithm>
#include <cmath>
#include "platform/engine/audio/AudioClip.h"
#include "platform/engine/audio/AudioSource.h"
#include "platform/engine/core/SceneObject.h"

namespace propyard {

VoiceId NullAudio::Start(const std::shared_ptr<AudioClip>& clip, const VoiceParams& params, bool oneShot, bool paused,
                         const AudioSource* source) {
    if (!clip) return 0;
    if (m_voices.full()) {
        // Out of voices: the oldest one-shot (or else the oldest voice) makes room.
        VoiceId victim = 0;
        while (m_oneShotFront < m_oneShotOrder.size() && !victim) {
            const VoiceId id = m_oneShotOrder[m_oneShotFront++];
            if (m_voices.Find(id)) victim = id;
        }
        if (!victim) {
            const NullVoice* worst = nullptr;
            m_voices.ForEach([&](VoiceId id, const NullVoice& v) {
                if (!worst || v.order < worst->order) {
                    worst = &v;
                    victim = id;
                }
            });
        }
        m_voices.Erase(victim);
    }
    NullVoice v;
    v.clip = clip;
    v.params = params;
    v.oneShot = oneShot;
    v.paused = paused;
    v.order = m_order++;
    const VoiceId id = m_voices.Insert(std::move(v));
    if (!id) return 0;
    m_voices.Find(id)->id = id;
    if (oneShot) {
        // Drop what was taken from the front once it is most of the list (the list stays its size).
        if (m_oneShotFront > 0 && m_oneShotFront * 2 >= m_oneShotOrder.size()) {
            m_oneShotOrder.erase(m_oneShotOrder.begin(), m_oneShotOrder.begin() + ptrdiff_t(m_oneShotFront));
            m_oneShotFront = 0;
        }
        // Ended one-shots are dropped too before the list grows past the voices it can hold.
        if (m_oneShotOrder.size() >= size_t(2 * m_maxVoices) + 16) {
            std::erase_if(m_oneShotOrder, [this](VoiceId o) { return !m_voices.Find(o); });
            m_oneShotFront = 0; // everything before it had ended
        }
        m_oneShotOrder.push_back(id);
    }
    ++m_playCount;
    if (m_recordLimit > 0) {
        PlayRecord r;
        r.voice = id;
        r.clip = clip;
        r.clipName = clip->name();
        if (source) r.source = source->object().Path();
        r.oneShot = oneShot;
        r.pitch = params.pitch;
        r.volume = params.volume;
        r.gain = params.gain;
        r.position = params.position;
        r.startTime = m_time;
        m_played.push_back(std::move(r));
        if (m_played.size() > m_recordLimit) m_played.pop_front();
    }
    return id;
}

void NullAudio::Update(VoiceId voice, const VoiceParams& params) {
    if (NullVoice* v = m_voices.Find(voice)) v->params = params;
}

void NullAudio::Stop(VoiceId voice) { m_voices.Erase(voice); }

void NullAudio::SetPaused(VoiceId voice, bool paused) {
    if (NullVoice* v = m_voices.Find(voice)) v->paused = paused;
}

double NullAudio::Position(VoiceId voice) {
    const NullVoice* v = m_voices.Find(voice);
    return v ? v->frame : 0.0;
}

void NullAudio::Advance(double seconds) {
    m_time += seconds;
    m_voices.ForEach([&](VoiceId id, NullVoice& v) {
        if (!v.paused) v.frame += seconds * std::max(0.0f, v.params.pitch) * v.clip->frequency();
        const double length = v.clip->samples();
        if (v.frame >= length) {
            if (!v.params.loop) {
                m_voices.Erase(id);
                return;
            }
            v.frame = std::fmod(v.frame, length);
        }
    });
}

std::vector<const NullVoice*> NullAudio::voices() const {
    std::vector<const NullVoice*> out;
    m_voices.ForEach([&](VoiceId, const NullVoice& v) { out.push_back(&v); });
    std::sort(out.begin(), out.end(), [](const NullVoice* a, const NullVoice* b) { return a->order < b->order; });
    return out;
}

const NullVoice* NullAudio::voice(VoiceId id) const { return m_voices.Find(id); }

} // namespace propyard
