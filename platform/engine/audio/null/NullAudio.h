#pragma once
// The null audio backend: makes no sound but plays everything it is given on the engine's unscaled
// clock and keeps a record, so headless runs and tests go through the same source and listener code.
// Supports: any clip, pitch (playback speed), looping, pausing, stopping, many voices (the oldest
// one-shot is stopped when all are taken). Positions advance by frames × pitch × clip rate per second.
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

// A voice that is alive, with its current values.
struct NullVoice {
    VoiceId id = 0;
    std::shared_ptr<AudioClip> clip;
    VoiceParams params;
    bool oneShot = false;
    bool paused = false;
    double frame = 0; // playback position in sample frames
    uint64_t order = 0;
};

class NullAudio : public AudioDriver {
public:
    // A record limit of 0 keeps no record (what a benchmark of the play path wants).
    explicit NullAudio(int maxVoices = 128, size_t recordLimit = 4096)
        : m_maxVoices(maxVoices), m_recordLimit(recordLimit), m_voices(maxVoices) {}
    const char* name() const override { return "null"; }

    VoiceId Start(const std::shared_ptr<AudioClip>& clip, const VoiceParams& params, bool oneShot, bool paused,
                  const AudioSource* source) override;
    void Update(VoiceId voice, const VoiceParams& params) override;
    void Stop(VoiceId voice) override;
    void SetPaused(VoiceId voice, bool paused) override;
    bool IsAlive(VoiceId voice) override { return m_voices.Find(voice) != nullptr; }
    double Position(VoiceId voice) override;
    int aliveVoices() const override { return m_voices.size(); }
    void Advance(double seconds) override;

    // Unscaled seconds since the backend was made.
    double time() const { return m_time; }
    // The newest starts, oldest first (at most the record limit); playCount() counts every start.
    const std::deque<PlayRecord>& played() const { return m_played; }
    size_t playCount() const { return m_playCount; }
    void ClearRecord() { m_played.clear(); }
    // Alive voices, oldest first.
    std::vector<const NullVoice*> voices() const;
    const NullVoice* voice(VoiceId id) const;

private:
    int m_maxVoices;
    size_t m_recordLimit;
    double m_time = 0;
    uint64_t m_order = 0;
    size_t m_playCount = 0;
    VoiceTable<NullVoice> m_voices;
    // One-shots in the order they started (ended ones are skipped when found): the oldest one makes
    // room when every voice plays, without a look at all of them.
    std::vector<VoiceId> m_oneShotOrder;
    size_t m_oneShotFront = 0;
    std::deque<PlayRecord> m_played;
};

} // namespace propyard
