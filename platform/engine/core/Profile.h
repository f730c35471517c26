#pragma once
// Where a frame's time goes: the engine splits each frame into parts (input, components, physics,
// animation, UI, render plan, render, audio, other) and, while the profiler is on, adds the time of
// each part per frame. Over a run it keeps the mean and a histogram for the 99th percentile of every
// part; the last frames' means are there for a display on screen.
//
// Who counts what: the engine switches to a module's part (EngineModule::framePart) around each of
// its hooks and to Components around the components' passes and sequences; a module that does two
// kinds of work marks the inner one with a Scope (the renderer's plan inside its render, the widgets
// drawn from the renderer's overlay). Time outside any part (between frames) is not counted.
// Off, the profiler costs the engine one test per hook. It never allocates once made.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace propyard {

enum class FramePart : uint8_t { Input, Components, Physics, Animation, UI, RenderPlan, Render, Audio, Other, Count };
constexpr int kFrameParts = int(FramePart::Count);
// "input", "components", "physics", "animation", "UI", "render plan", "render", "audio", "other".
const char* FramePartName(FramePart part);

class FrameProfiler {
public:
    using Clock = std::chrono::steady_clock;

    bool enabled() const { return m_enabled; }
    // Turning it on starts counting at the next frame; the statistics so far are kept.
    void SetEnabled(bool on);
    // Forgets every frame counted.
    void Reset();

    // Engine side. Frames are counted from BeginFrame to EndFrame.
    void BeginFrame();
    void EndFrame();
    // The time since the last switch goes to the current part; `part` is current from now on.
    // Returns the part that was current.
    FramePart Switch(FramePart part) {
        if (!m_inFrame || part == m_current) return m_current;
        const Clock::time_point now = Clock::now();
        m_frame[size_t(m_current)] += now - m_last;
        m_last = now;
        const FramePart was = m_current;
        m_current = part;
        return was;
    }
    // Counts the time until it goes to `part`, then goes back to the part before.
    class Scope {
    public:
        Scope(FrameProfiler& p, FramePart part) : m_profiler(p), m_previous(p.Switch(part)) {}
        ~Scope() { m_profiler.Switch(m_previous); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        FrameProfiler& m_profiler;
        FramePart m_previous;
    };

    struct Figures {
        double meanMs = 0;
        double p99Ms = 0; // the 99th percentile, to within the histogram's 2 % steps
    };
    int frames() const { return m_frames; }
    Figures Part(FramePart part) const;
    Figures Total() const; // whole frames
    // The mean of each part over about the last 30 frames, in milliseconds (for a label on screen).
    double RecentMs(FramePart part) const { return m_recent[size_t(part)]; }
    double RecentTotalMs() const { return m_recentTotal; }
    // A table of every part's mean and 99th percentile over the run, one line each.
    std::string Report() const;

private:
    // Milliseconds from 1 us to about 16 s in steps of 2 %.
    static constexpr int kBuckets = 512;
    static int Bucket(double ms);
    static double BucketMs(int bucket); // the upper end of a bucket
    struct Histogram {
        std::array<uint32_t, kBuckets> counts{};
        double sumMs = 0;
        void Add(double ms);
        Figures Get(int frames) const;
    };
    bool m_enabled = false;
    bool m_inFrame = false;
    FramePart m_current = FramePart::Other;
    Clock::time_point m_last;
    std::array<Clock::duration, kFrameParts> m_frame{};
    std::array<Histogram, kFrameParts> m_parts;
    Histogram m_total;
    int m_frames = 0;
    std::array<double, kFrameParts> m_recent{};
    double m_recentTotal = 0;
};

} // namespace propyard
