#include "platform/engine/audio/Resampler.h"

#include <algorithm>
#include <cmath>

namespace propyard {

Resampler::Resampler(int inRate, int outRate)
    : m_inRate(inRate), m_outRate(outRate), m_step(double(inRate) / double(outRate)) {
    constexpr int taps = 2 * kHalfTaps;
    // Cut-off as a fraction of the input's Nyquist frequency, a little below the lower of the two.
    const double cutoff = std::min(1.0, double(outRate) / double(inRate)) * 0.92;
    m_kernel.resize(size_t(kPhases + 1) * taps);
    for (int p = 0; p <= kPhases; ++p) {
        const double frac = double(p) / kPhases;
        double sum = 0;
        float* w = &m_kernel[size_t(p) * taps];
        for (int k = 0; k < taps; ++k) {
            // Tap k sits at input offset (k - kHalfTaps + 1) from floor(t); its distance from t:
            const double x = double(k - kHalfTaps + 1) - frac;
            const double a = M_PI * cutoff * x;
            const double sinc = std::fabs(x) < 1e-9 ? 1.0 : std::sin(a) / a;
            const double r = x / kHalfTaps; // Blackman window over -1..1
            const double window = std::fabs(r) >= 1 ? 0.0 : 0.42 + 0.5 * std::cos(M_PI * r) + 0.08 * std::cos(2 * M_PI * r);
            w[k] = float(sinc * window);
            sum += w[k];
        }
        for (int k = 0; k < taps; ++k) w[k] = float(w[k] / sum); // unit gain at 0 Hz for every phase
    }
    m_buffer.assign(kHalfTaps, 0.0f); // silence before the first sample
}

void Resampler::Process(std::span<const float> in, std::vector<float>& out) {
    m_buffer.insert(m_buffer.end(), in.begin(), in.end());
    constexpr int taps = 2 * kHalfTaps;
    const double last = double(m_buffer.size()) - kHalfTaps; // floor(t) + kHalfTaps must be in the buffer
    while (m_time < last) {
        const double base = std::floor(m_time);
        const double frac = m_time - base;
        const int phase = int(std::lround(frac * kPhases));
        const float* w = &m_kernel[size_t(phase) * taps];
        const float* x = &m_buffer[size_t(base) - kHalfTaps + 1];
        float acc = 0;
        for (int k = 0; k < taps; ++k) acc += w[k] * x[k];
        out.push_back(acc);
        m_time += m_step;
    }
    // Keep the history the next outputs still need.
    const size_t keepFrom = std::min(size_t(std::floor(m_time)) - kHalfTaps + 1, m_buffer.size());
    if (keepFrom > 0) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + long(keepFrom));
        m_time -= double(keepFrom);
    }
}

} // namespace propyard
