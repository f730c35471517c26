/*
 * Splits each frame's time among its parts and keeps statistics on them. BeginFrame starts the
 * clock in Other, Switch charges the elapsed time to the part that was current, and EndFrame
 * charges the last stretch and feeds the per-frame sums into the histograms and the recent means.
 * Percentiles come from fixed buckets whose limits grow by a constant factor, so memory doesn't
 * grow with the run.
 */
#include "platform/engine/core/Profile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace propyard {

const char* FramePartName(FramePart part) {
    switch (part) {
    case FramePart::Input: return "input";
    case FramePart::Components: return "components";
    case FramePart::Physics: return "physics";
    case FramePart::Animation: return "animation";
    case FramePart::UI: return "UI";
    case FramePart::RenderPlan: return "render plan";
    case FramePart::Render: return "render";
    case FramePart::Audio: return "audio";
    case FramePart::Other: return "other";
    case FramePart::Count: break;
    }
    return "?";
}

namespace {
constexpr double kFirstMs = 0.001;
constexpr double kStep = 1.02;
} // namespace

int FrameProfiler::Bucket(double ms) {
    // Written as a negation so that NaN lands in bucket 0 as well.
    if (!(ms > kFirstMs)) return 0;
    // Rounding up makes BucketMs(b) an upper limit: 1 ms gives 348.8, so bucket 349, which ends at
    // about 1.003 ms. Times past the table count in the last bucket.
    const int b = int(std::ceil(std::log(ms / kFirstMs) / std::log(kStep)));
    return std::clamp(b, 0, kBuckets - 1);
}

double FrameProfiler::BucketMs(int bucket) { return kFirstMs * std::pow(kStep, double(bucket)); }

void FrameProfiler::Histogram::Add(double ms) {
    ++counts[size_t(Bucket(ms))];
    sumMs += ms;
}

FrameProfiler::Figures FrameProfiler::Histogram::Get(int frames) const {
    Figures f;
    if (frames <= 0) return f;
    f.meanMs = sumMs / frames;
    // The smallest bucket with at least 99 % of the frames at or below it.
    const double want = std::ceil(0.99 * frames);
    double seen = 0;
    for (int b = 0; b < kBuckets; ++b) {
        seen += counts[size_t(b)];
        if (seen >= want) {
            f.p99Ms = b == 0 ? 0 : BucketMs(b); // the first bucket holds what took under a microsecond
            break;
        }
    }
    return f;
}

void FrameProfiler::SetEnabled(bool on) {
    m_enabled = on;
    // Drops the open frame: its EndFrame then returns early and nothing of it is counted.
    if (!on) m_inFrame = false;
}

// A frame that is open goes on and becomes the first one counted.
void FrameProfiler::Reset() {
    m_parts = {};
    m_total = {};
    m_frames = 0;
    m_recent = {};
    m_recentTotal = 0;
}

void FrameProfiler::BeginFrame() {
    if (!m_enabled) return;
    m_frame = {};
    m_inFrame = true;
    m_current = FramePart::Other;
    m_last = Clock::now();
}

void FrameProfiler::EndFrame() {
    if (!m_inFrame) return;
    // Without this the time since the last Switch would be lost and the parts would not add up to
    // the whole frame.
    m_frame[size_t(m_current)] += Clock::now() - m_last;
    m_inFrame = false;
    double total = 0;
    // The recent means move a thirtieth of the way each frame (the first frame sets them).
    const double k = m_frames == 0 ? 1.0 : 1.0 / 30.0;
    for (int p = 0; p < kFrameParts; ++p) {
        const double ms = std::chrono::duration<double, std::milli>(m_frame[size_t(p)]).count();
        m_parts[size_t(p)].Add(ms);
        m_recent[size_t(p)] += (ms - m_recent[size_t(p)]) * k;
        total += ms;
    }
    m_total.Add(total);
    m_recentTotal += (total - m_recentTotal) * k;
    ++m_frames;
}

FrameProfiler::Figures FrameProfiler::Part(FramePart part) const {
    // Count is the array's size, not a valid index into it.
    return part == FramePart::Count ? Figures{} : m_parts[size_t(part)].Get(m_frames);
}

FrameProfiler::Figures FrameProfiler::Total() const { return m_total.Get(m_frames); }

std::string FrameProfiler::Report() const {
    std::string out;
    char line[160];
    std::snprintf(line, sizeof line, "Frame time over %d frames (ms)        mean      99th percentile\n", m_frames);
    out += line;
    for (int p = 0; p < kFrameParts; ++p) {
        const Figures f = Part(FramePart(p));
        std::snprintf(line, sizeof line, "  %-32s %9.3f  %9.3f\n", FramePartName(FramePart(p)), f.meanMs, f.p99Ms);
        out += line;
    }
    // The whole frame has its own histogram because percentiles don't add up: the parts may have
    // their slow frames at different times.
    const Figures t = Total();
    std::snprintf(line, sizeof line, "  %-32s %9.3f  %9.3f\n", "whole frame", t.meanMs, t.p99Ms);
    out += line;
    return out;
}

} // namespace propyard
