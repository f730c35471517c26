/*
 * Plays voices without making sound: it keeps their state and moves their play positions when
 * Advance is called, so time passes only as the caller says. Start and StartStream both go through
 * Insert, which makes room when the voice table is full. Alongside the voices it keeps limited
 * lists of what was started, and for streams what was queued, when it began to play and how long
 * the stream ran dry. A stream voice points at its record, which can outlive the voice.
 */
#include "platform/engine/audio/null/NullAudio.h"

#include <algorithm>
#include <cmath>
#include "platform/engine/audio/AudioClip.h"
#include "platform/engine/audio/AudioSource.h"
#include "platform/engine/core/SceneObject.h"

namespace propyard {

VoiceId NullAudio::Insert(NullVoice v) {
    // Read before v is moved into the table below.
    const bool oneShot = v.oneShot;
    if (m_voices.full()) {
        // Out of voices: the oldest one-shot (or else the oldest voice) makes room.
        VoiceId victim = 0;
        // The list holds one-shot ids in start order, and m_oneShotFront is the first not yet
        // taken. Ids of voices that have ended no longer resolve in the table, so they are passed
        // over here instead of being removed when the voice ends.
        while (m_oneShotFront < m_oneShotOrder.size() && !victim) {
            const VoiceId id = m_oneShotOrder[m_oneShotFront++];
            if (m_voices.Find(id)) victim = id;
        }
        if (!victim) {
            const NullVoice* worst = nullptr;
            m_voices.ForEach([&](VoiceId id, const NullVoice& o) {
                if (!worst || o.order < worst->order) {
                    worst = &o;
                    victim = id;
                }
            });
        }
        // Stop rather than a plain erase, so that an evicted stream has its record marked as
        // ended.
        Stop(victim);
    }
    // Slots are reused, so this rising number, not the slot, tells which voice is older; voices()
    // sorts by it too.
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
    // Counts streams as well as clips, and goes on counting when recording is off.
    ++m_playCount;
    return id;
}

VoiceId NullAudio::Start(const std::shared_ptr<AudioClip>& clip, const VoiceParams& params, bool oneShot, bool paused,
                         const AudioSource* source) {
    if (!clip) return 0;
    NullVoice v;
    v.clip = clip;
    v.params = params;
    v.oneShot = oneShot;
    v.paused = paused;
    const VoiceId id = Insert(std::move(v));
    if (!id) return 0;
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
        // Records beyond the limit push out the oldest, so the list stays bounded however long the
        // run.
        if (m_played.size() > m_recordLimit) m_played.pop_front();
    }
    return id;
}

VoiceId NullAudio::StartStream(int channels, int frequency, const VoiceParams& params, bool paused,
                               const AudioSource* source) {
    if (channels < 1 || channels > 8 || frequency < 1) return 0;
    NullVoice v;
    v.params = params;
    v.params.loop = false;
    v.paused = paused;
    v.stream = true;
    v.frequency = frequency;
    // A new stream has nothing to play, so it begins as already waiting; the time before its first
    // samples is then not counted as a starvation.
    v.starving = true;
    const VoiceId id = Insert(std::move(v));
    if (!id || m_recordLimit == 0) return id;
    StreamRecord r;
    r.voice = id;
    if (source) r.source = source->object().Path();
    r.channels = channels;
    r.frequency = frequency;
    r.startTime = m_time;
    m_streams.push_back(std::move(r));
    // The voice points into the list. That holds because records are added and removed just at the
    // ends, which leaves the others in place.
    m_voices.Find(id)->record = &m_streams.back();
    if (m_streams.size() > m_recordLimit) {
        // The oldest record goes; a voice still playing it records no more.
        const VoiceId old = m_streams.front().voice;
        if (NullVoice* o = m_voices.Find(old); o && o->record == &m_streams.front()) o->record = nullptr;
        m_streams.pop_front();
    }
    return id;
}

// False means that the voice has ended or is not a stream; an empty span is accepted and changes
// nothing.
bool NullAudio::QueueStream(VoiceId voice, std::span<const float> samples) {
    NullVoice* v = m_voices.Find(voice);
    if (!v || !v->stream) return false;
    const int channels = v->record ? v->record->channels : 1;
    const long long frames = (long long)(samples.size()) / channels;
    if (frames <= 0) return true;
    v->queued += frames;
    if (StreamRecord* r = v->record) {
        r->framesQueued += frames;
        if (r->pieces.size() < m_streamSampleLimit) r->pieces.push_back({m_time, int(frames), -1});
        // Samples past the limit are not stored, though framesQueued still counts them. With a
        // limit of 1000 and 900 stored, a piece of 300 samples adds 100.
        const size_t room = m_streamSampleLimit > r->samples.size() ? m_streamSampleLimit - r->samples.size() : 0;
        r->samples.insert(r->samples.end(), samples.begin(), samples.begin() + long(std::min(room, samples.size())));
        // A stream waiting for samples plays them at once.
        if (v->starving && !v->paused) MarkPlayed(*v);
    }
    // A paused stream keeps its waiting state until SetPaused resumes it.
    if (!v->paused) v->starving = false;
    return true;
}

int NullAudio::StreamQueued(VoiceId voice) {
    const NullVoice* v = m_voices.Find(voice);
    if (!v || !v->stream) return 0;
    // Frames not yet played, with a started frame left out: 1000 queued and a position of 250.5
    // give 749.
    return int(std::max(0.0, double(v->queued) - v->frame));
}

void NullAudio::Update(VoiceId voice, const VoiceParams& params) {
    if (NullVoice* v = m_voices.Find(voice)) v->params = params;
}

void NullAudio::Stop(VoiceId voice) {
    // The record is marked before the erase, since the voice holds the pointer to it. An id that
    // no longer resolves does nothing.
    if (NullVoice* v = m_voices.Find(voice); v && v->record) v->record->ended = true;
    m_voices.Erase(voice);
}

// Needs a voice with a record; the callers check this.
void NullAudio::MarkPlayed(NullVoice& v) {
    // Every piece whose first frame lies at or before the play position has begun to play; the time
    // is when the position reached it.
    StreamRecord& r = *v.record;
    // The lower bound keeps the division below from dividing by zero at pitch 0.
    const double speed = std::max(1e-6, double(v.params.pitch));
    // nextPiece and nextPieceStart carry over between calls, so a piece is timed once. The small
    // tolerance absorbs rounding in the summed play position.
    while (v.nextPiece < r.pieces.size() && double(v.nextPieceStart) <= v.frame + 1e-9) {
        StreamRecord::Piece& p = r.pieces[v.nextPiece];
        // At 1000 Hz and pitch 1, a position 500 frames past the start of the piece dates it 0.5
        // seconds before m_time. The line below never lets a piece play before it was queued.
        const double since = std::max(0.0, v.frame - double(v.nextPieceStart)) / (v.frequency * speed);
        p.playedAt = std::max(p.queuedAt, m_time - since);
        v.nextPieceStart += p.frames;
        ++v.nextPiece;
    }
}

void NullAudio::SetPaused(VoiceId voice, bool paused) {
    NullVoice* v = m_voices.Find(voice);
    if (!v) return;
    v->paused = paused;
    // Samples queued during the pause begin to play now. With none left, the stream stays as it
    // was.
    if (v->stream && !paused && v->frame < double(v->queued)) {
        v->starving = false;
        if (v->record) MarkPlayed(*v);
    }
}

double NullAudio::Position(VoiceId voice) {
    const NullVoice* v = m_voices.Find(voice);
    return v ? v->frame : 0.0;
}

void NullAudio::Advance(double seconds) {
    // Moved first, because MarkPlayed counts back from the end of the step.
    m_time += seconds;
    m_voices.ForEach([&](VoiceId id, NullVoice& v) {
        // A negative pitch stands still instead of playing backwards.
        const double speed = std::max(0.0f, v.params.pitch);
        if (v.stream) {
            if (v.paused) return;
            const double want = seconds * speed * v.frequency;
            const double left = double(v.queued) - v.frame;
            if (want <= left) {
                v.frame += want;
            } else {
                // The queue runs dry during this advance: the rest of it is waited in silence.
                v.frame = double(v.queued);
                if (StreamRecord* r = v.record) {
                    // Counted on the change from playing to waiting, so one dry spell spread over
                    // several advances counts once.
                    if (!v.starving) ++r->starvations;
                    // The missing frames turned back into seconds: wanting 1000 with 400 left at
                    // 1000 Hz and pitch 1 adds 0.6. Speed cannot be 0 here, as want would then be
                    // 0 and take the branch above.
                    if (r->framesQueued > 0) r->starvedSeconds += (want - std::max(0.0, left)) / (speed * v.frequency);
                }
                v.starving = true;
            }
            if (StreamRecord* r = v.record) {
                r->framesPlayed = v.frame;
                MarkPlayed(v);
            }
            return;
        }
        if (!v.paused) v.frame += seconds * speed * v.clip->frequency();
        const double length = v.clip->samples();
        if (v.frame >= length) {
            if (!v.params.loop) {
                // Erasing resets the slot that v refers to, so v must not be used afterwards;
                // ForEach allows erasing the voice it is visiting.
                m_voices.Erase(id);
                return;
            }
            // Keeps the overshoot, even over several rounds: position 2300 in a clip of length
            // 1000 continues at 300.
            v.frame = std::fmod(v.frame, length);
        }
    });
}

// In start order, oldest first. The pointers lead into the table's slots, so they are for use
// before voices are started or ended again.
std::vector<const NullVoice*> NullAudio::voices() const {
    std::vector<const NullVoice*> out;
    m_voices.ForEach([&](VoiceId, const NullVoice& v) { out.push_back(&v); });
    std::sort(out.begin(), out.end(), [](const NullVoice* a, const NullVoice* b) { return a->order < b->order; });
    return out;
}

const NullVoice* NullAudio::voice(VoiceId id) const { return m_voices.Find(id); }

} // namespace propyard

namespace propyard {
const StreamRecord* NullAudio::streamRecord(VoiceId voice) const {
    // Searches from the newest record back. It still finds a stream that has ended, and gives null
    // for clip voices and for records dropped over the limit.
    for (auto it = m_streams.rbegin(); it != m_streams.rend(); ++it)
        if (it->voice == voice) return &*it;
    return nullptr;
}
} // namespace propyard
