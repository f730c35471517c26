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
    if (int(m_voices.size()) >= m_maxVoices) {
        // Out of voices: the oldest one-shot (or else the oldest voice) makes room.
        const NullVoice* victim = nullptr;
        for (auto& [id, v] : m_voices)
            if (!victim || (v.oneShot && !victim->oneShot) || (v.oneShot == victim->oneShot && v.order < victim->order))
                victim = &v;
        m_voices.erase(victim->id);
    }
    NullVoice v;
    v.id = m_next++;
    if (m_next == 0) m_next = 1;
    v.clip = clip;
    v.params = params;
    v.oneShot = oneShot;
    v.paused = paused;
    v.order = m_order++;
    PlayRecord r;
    r.voice = v.id;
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
    ++m_playCount;
    const VoiceId id = v.id;
    m_voices.emplace(id, std::move(v));
    return id;
}

void NullAudio::Update(VoiceId voice, const VoiceParams& params) {
    if (auto it = m_voices.find(voice); it != m_voices.end()) it->second.params = params;
}

void NullAudio::Stop(VoiceId voice) { m_voices.erase(voice); }

void NullAudio::SetPaused(VoiceId voice, bool paused) {
    if (auto it = m_voices.find(voice); it != m_voices.end()) it->second.paused = paused;
}

double NullAudio::Position(VoiceId voice) {
    auto it = m_voices.find(voice);
    return it == m_voices.end() ? 0.0 : it->second.frame;
}

void NullAudio::Advance(double seconds) {
    m_time += seconds;
    for (auto it = m_voices.begin(); it != m_voices.end();) {
        NullVoice& v = it->second;
        if (!v.paused) v.frame += seconds * std::max(0.0f, v.params.pitch) * v.clip->frequency();
        const double length = v.clip->samples();
        if (v.frame >= length) {
            if (!v.params.loop) {
                it = m_voices.erase(it);
                continue;
            }
            v.frame = std::fmod(v.frame, length);
        }
        ++it;
    }
}

std::vector<const NullVoice*> NullAudio::voices() const {
    std::vector<const NullVoice*> out;
    for (auto& [id, v] : m_voices) out.push_back(&v);
    std::sort(out.begin(), out.end(), [](const NullVoice* a, const NullVoice* b) { return a->order < b->order; });
    return out;
}

const NullVoice* NullAudio::voice(VoiceId id) const {
    auto it = m_voices.find(id);
    return it == m_voices.end() ? nullptr : &it->second;
}

} // namespace propyard
