#pragma once
// Streaming sample-rate conversion of one channel: a windowed-sinc low-pass interpolator (32 taps,
// 512 tabulated phases). When going down in rate the cut-off follows the output's Nyquist frequency, so
// nothing above it folds back. Output sample j stands for input time j × in/out: the filter adds no
// shift, only a latency of 16 input samples before the first output appears.
#include <span>
#include <vector>

namespace propyard {

class Resampler {
public:
    Resampler(int inRate, int outRate);
    int inRate() const { return m_inRate; }
    int outRate() const { return m_outRate; }
    // Appends the output samples that `in` completes to `out`.
    void Process(std::span<const float> in, std::vector<float>& out);

    static constexpr int kHalfTaps = 16;
    static constexpr int kPhases = 512;

private:
    int m_inRate, m_outRate;
    double m_step;             // input samples per output sample
    double m_time = kHalfTaps; // input time of the next output, counted in m_buffer
    std::vector<float> m_buffer;
    std::vector<float> m_kernel; // (kPhases + 1) × 2·kHalfTaps weights
};

} // namespace propyard
