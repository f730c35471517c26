#pragma once
// One speaker's frames at a listener, played in order at an even pace whatever the network did to
// them: reordered frames are put back in order, a frame that never came (or came after its turn) is
// concealed by the decoder, and the depth of the buffer follows the jitter it measures.
//
// Frames are numbered by the speaker, 20 ms apart (OpusVoiceFormat.h), so frame k was recorded at
// k × 20 ms on the speaker's clock. Each arrival's transit (arrival minus that) is kept for the last
// `window` frames; the jitter is the 95th percentile of the transits above their minimum. Frame k is
// heard at k × 20 ms + offset, where the offset is the smallest transit plus the delay, and the delay
// is the jitter plus the output's lead (how far ahead of hearing frames are taken), half a frame (a
// frame is taken when it is due within that) and a margin.
//
// Talk spurts: after `concealFrames` missing frames with none behind them the speaker has stopped;
// the buffer falls idle and the next spurt starts afresh at the delay measured so far (nothing of the
// silence is waited for or played). Within a spurt a rising jitter lengthens the delay at once, one
// frame at a time (a concealed frame is inserted); a falling one shortens it by skipping a frame, at
// most one a second. Spurt starts take the whole new delay.
//
// Engine-free and allocation-free after construction: the frames live in a fixed ring.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace propyard::voice {

class JitterBuffer {
public:
    struct Settings {
        double frameSeconds = 0.02;
        double minDelay = 0.0;   // at least this much beyond the smallest transit
        double maxDelay = 1.0;   // at most this much
        double margin = 0.005;
        double initialJitter = 0.02; // assumed before anything was measured
        int window = 100;        // transits measured (2 s of frames)
        int concealFrames = 3;   // missing frames concealed before a spurt is taken as ended
        double shrinkInterval = 1.0;
    };
    static constexpr int kCapacity = 256; // frames held (5 s): a relayed raw packet holds up to 3 s
    static constexpr std::size_t kMaxFrameBytes = 255;

    JitterBuffer() : JitterBuffer(Settings{}) {}
    explicit JitterBuffer(const Settings& settings);

    enum class PutResult { Stored, Late, Duplicate, TooLarge };
    // A frame numbered `number` (16 bits, wrapping) arrived at `now` (the listener's clock, seconds).
    PutResult Put(std::uint16_t number, std::span<const std::uint8_t> bytes, double now);

    enum class Next {
        Idle,    // nothing to play: silence (no spurt, or the next one is not due yet)
        Frame,   // play the frame in `bytes`
        Conceal, // play a concealed frame (lost, late, or inserted to lengthen the delay)
    };
    // The output takes its next frame at `now`; it will be heard `ahead` seconds later (its queue).
    Next Pop(double now, double ahead, std::vector<std::uint8_t>& bytes);
    // How far ahead of hearing the output takes frames, at most (its queue's lead): part of the delay.
    void SetOutputLead(double seconds) { m_lead = seconds < 0 ? 0 : seconds; }
    // Forgets every frame and the spurt (the measured jitter stays).
    void Clear();

    bool playing() const { return m_playing; }
    // The delay beyond the smallest transit that the next spurt would start with, and the one in use.
    double targetDelay() const;
    double delay() const { return m_offset - Base(); }
    double jitter() const;
    int buffered() const { return m_count; }

    struct Stats {
        long long played = 0, concealed = 0, inserted = 0, skipped = 0;
        long long late = 0, duplicates = 0, spurts = 0;
    };
    const Stats& stats() const { return m_stats; }

private:
    struct Slot {
        long long number = -1;
        std::uint8_t size = 0;
        std::array<std::uint8_t, kMaxFrameBytes> bytes{};
    };
    Slot& SlotOf(long long n) { return m_slots[std::size_t(((n % kCapacity) + kCapacity) % kCapacity)]; }
    bool Has(long long n) { return SlotOf(n).number == n; }
    long long Unwrap(std::uint16_t number) const;
    void Measure(double transit);
    void Update() const; // the jitter and the smallest transit from the window
    double Base() const;
    long long Oldest();
    bool StartSpurt(double now, double ahead);
    void Adapt(double now);

    Settings m_settings;
    std::array<Slot, kCapacity> m_slots;
    int m_count = 0;
    bool m_any = false;          // a frame was ever numbered (Unwrap has a reference)
    long long m_newest = 0;      // the highest frame number received
    bool m_playing = false;
    long long m_next = 0;        // the frame the output takes next
    int m_missingRun = 0;
    double m_offset = 0;         // frame k is heard at k × frameSeconds + offset
    double m_lead = 0.03;
    double m_lastShrink = -1e9;
    std::vector<double> m_transits; // ring of the last `window` transits
    std::size_t m_transitAt = 0;
    mutable std::vector<double> m_sorted; // room for the percentile
    mutable bool m_dirty = false;
    mutable double m_jitter = 0, m_min = 0;
    Stats m_stats;
};

} // namespace propyard::voice
