#pragma once
// The null audio backend: makes no sound but plays everything it is given on the engine's unscaled
// clock and keeps a record, so headless runs and tests go through the same source and listener code.
// Supports: any clip, pitch (playback speed), looping, pausing, stopping, many voices (the oldest
// one-shot is stopped when all are taken), streams. Positions advance by frames × pitch × clip rate
// per second. A stream plays its queue in order at its rate; the record keeps, per stream, the samples
// queued, when each queued piece began to play and how long the stream waited starved.
#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include "platform/engine/audio/AudioDriver.h"
#include "platform/engine/audio/VoiceTable.h"

namespace propyard {

// One start of a voice, as it was when it started.
struct PlayRecord {
    VoiceId voice = 0;
    std::weak_ptr<AudioClip> clip; // the record does not keep clips alive
    std::string clipName;
    std::string source; // object path of the playing source
    bool oneShot = false;
    float pitch = 1;
    float volume = 1;   // source volume × one-shot scale
    float gain = 1;     // what reached the ear
    Vector3 position;   // world position
    double startTime = 0; // the backend's clock (unscaled seconds since it was made)
};

// One stream, from its start: what was queued and how it played.
struct StreamRecord {
    VoiceId voice = 0;
    std::string source; // object path of the playing source
    int channels = 1;
    int frequency = 0;
    double startTime = 0;
    // A piece of samples as it was queued: when, how many frames, and when its first frame began to
    // play (negative until it does).
    struct Piece {
        double queuedAt = 0;
        int frames = 0;
        double playedAt = -1;
    };
    std::vector<Piece> pieces;  // the first pieces, up to the record's limit
    std::vector<float> samples; // everything queued, interleaved, up to the record's limit
    long long framesQueued = 0;
    double framesPlayed = 0;
    int starvations = 0;        // times the queue ran dry while the stream played
    double starvedSeconds = 0;  // time spent waiting with an empty queue after the first piece
    bool ended = false;         // stopped
};

// A voice that is alive, with its current values.
struct NullVoice {
    VoiceId id = 0;
    std::shared_ptr<AudioClip> clip; // none for a stream
    VoiceParams params;
    bool oneShot = false;
    bool paused = false;
    double frame = 0; // playback position in sample frames
    uint64_t order = 0;
    // Streams.
    bool stream = false;
    int frequency = 0;
    long long queued = 0;       // frames queued since the start
    bool starving = false;      // ran dry and waits for samples
    StreamRecord* record = nullptr;
    size_t nextPiece = 0;       // the first piece whose start has not played yet
    long long nextPieceStart = 0; // its first frame
};

class NullAudio : public AudioDriver {
public:
    // A record limit of 0 keeps no record (what a benchmark of the play path wants).
    // A stream's record keeps at most `streamSampleLimit` samples and as many pieces.
    explicit NullAudio(int maxVoices = 128, size_t recordLimit = 4096, size_t streamSampleLimit = 1 << 20)
        : m_maxVoices(maxVoices), m_recordLimit(recordLimit), m_streamSampleLimit(streamSampleLimit), m_voices(maxVoices) {
        m_oneShotOrder.reserve(size_t(2 * std::max(maxVoices, 0)) + 17); // its most (see Insert): no growth in play
    }
    const char* name() const override { return "null"; }

    VoiceId Start(const std::shared_ptr<AudioClip>& clip, const VoiceParams& params, bool oneShot, bool paused,
                  const AudioSource* source) override;
    void Update(VoiceId voice, const VoiceParams& params) override;
    void Stop(VoiceId voice) override;
    void SetPaused(VoiceId voice, bool paused) override;
    bool IsAlive(VoiceId voice) override { return m_voices.Find(voice) != nullptr; }
    double Position(VoiceId voice) override;
    int aliveVoices() const override { return m_voices.size(); }
    VoiceId StartStream(int channels, int frequency, const VoiceParams& params, bool paused,
                        const AudioSource* source) override;
    bool QueueStream(VoiceId voice, std::span<const float> samples) override;
    int StreamQueued(VoiceId voice) override;
    void Advance(double seconds) override;

    // Unscaled seconds since the backend was made.
    double time() const { return m_time; }
    // The newest starts, oldest first (at most the record limit); playCount() counts every start.
    const std::deque<PlayRecord>& played() const { return m_played; }
    size_t playCount() const { return m_playCount; }
    void ClearRecord() { m_played.clear(); }
    // Every stream started, oldest first (at most the record limit), and the record of one.
    const std::deque<StreamRecord>& streams() const { return m_streams; }
    const StreamRecord* streamRecord(VoiceId voice) const;
    // Alive voices, oldest first.
    std::vector<const NullVoice*> voices() const;
    const NullVoice* voice(VoiceId id) const;

private:
    VoiceId Insert(NullVoice v);
    void MarkPlayed(NullVoice& v);
    int m_maxVoices;
    size_t m_recordLimit;
    size_t m_streamSampleLimit;
    double m_time = 0;
    uint64_t m_order = 0;
    size_t m_playCount = 0;
    VoiceTable<NullVoice> m_voices;
    // One-shots in the order they started (ended ones are skipped when found): the oldest one makes
    // room when every voice plays, without a look at all of them.
    std::vector<VoiceId> m_oneShotOrder;
    size_t m_oneShotFront = 0;
    std::deque<PlayRecord> m_played;
    std::deque<StreamRecord> m_streams;
};

} // namespace propyard
