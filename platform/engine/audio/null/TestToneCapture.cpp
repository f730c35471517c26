/*
 * Fakes a microphone by computing a sine tone from the capture system's clock. Open checks the
 * name and rate and hands out a stream; each Read then appends the samples that fell due since the
 * last one.
 */
#include "platform/engine/audio/null/TestToneCapture.h"

#include <algorithm>
#include <cmath>

namespace propyard {

namespace {
class ToneStream : public CaptureStream {
public:
    ToneStream(const TestToneCapture& system, int rate) : m_system(system), m_rate(rate), m_start(system.time()) {}
    int rate() const override { return m_rate; }
    void Read(std::vector<float>& out) override {
        // The small addend absorbs rounding: ten steps of 0.1 s sum to 0.9999999999999999, which
        // at 48000 Hz must still give 48000 samples, not 47999.
        const long long due = (long long)std::floor((m_system.time() - m_start) * m_rate + 1e-9);
        // A frame longer than a minute keeps only its last minute (a real device's buffer overflows too).
        m_delivered = std::max(m_delivered, due - 60LL * m_rate);
        // Samples keep their number even after a skip, so the tone's phase stays true to the
        // clock.
        for (; m_delivered < due; ++m_delivered) out.push_back(TestToneCapture::Sample(m_system.settings(), m_delivered, m_rate));
    }

private:
    // Held by reference: the capture system must outlive its streams.
    const TestToneCapture& m_system;
    int m_rate;
    double m_start;
    long long m_delivered = 0;
};
} // namespace

float TestToneCapture::Sample(const TestToneSettings& s, long long k, int rate) {
    if (s.burstOn > 0 && s.burstOff > 0) {
        const double t = std::fmod(double(k) / double(rate), s.burstOn + s.burstOff);
        if (t < s.burstOff) return 0.0f;
    }
    return float(s.amplitude * std::sin(2.0 * M_PI * s.toneFrequency * double(k) / double(rate)));
}

std::unique_ptr<CaptureStream> TestToneCapture::Open(const std::string& device, int rate, std::string& error) {
    if (std::find(m_settings.devices.begin(), m_settings.devices.end(), device) == m_settings.devices.end()) {
        error = "no device named '" + device + "'";
        return nullptr;
    }
    if (m_settings.nativeRate && rate != m_settings.nativeRate) {
        error = "the device records at " + std::to_string(m_settings.nativeRate) + " Hz only";
        return nullptr;
    }
    return std::make_unique<ToneStream>(*this, rate);
}

} // namespace propyard
