#pragma once
// The test capture device: instead of a microphone it records a sine tone, generated on the engine's
// unscaled clock, so tests and headless runs get repeatable "voice" samples.
//
// Capture sample k (counted from the start of the capture) is
//     float(amplitude × sin(2π × toneFrequency × k / rate))   computed in double,
// and after t seconds of unscaled time floor(t × rate) samples have been delivered. With nativeRate 0
// the device records at any rate asked; otherwise only at nativeRate, and the microphone resamples.
// With burstOn and burstOff above 0 the tone comes in bursts, like words: silence (exact zeros) for
// burstOff seconds, then the tone for burstOn, over and over, from the capture's start.
#include <string>
#include <vector>
#include "platform/engine/audio/CaptureDevice.h"

namespace propyard {

struct TestToneSettings {
    std::vector<std::string> devices = {"Test Tone Microphone"}; // the first is the default; empty: none
    double toneFrequency = 440;
    double amplitude = 0.5;
    int nativeRate = 0;
    double burstOn = 0, burstOff = 0; // seconds; both above 0: bursts of the tone between silences
};

class TestToneCapture : public CaptureSystem {
public:
    explicit TestToneCapture(TestToneSettings settings) : m_settings(std::move(settings)) {}
    std::vector<std::string> Devices() override { return m_settings.devices; }
    std::string DefaultDevice() override { return m_settings.devices.empty() ? "" : m_settings.devices.front(); }
    std::unique_ptr<CaptureStream> Open(const std::string& device, int rate, std::string& error) override;
    std::vector<int> NativeRates(const std::string&) override {
        return m_settings.nativeRate ? std::vector<int>{m_settings.nativeRate} : std::vector<int>{};
    }
    void Advance(double seconds) override { m_time += seconds; }
    double time() const { return m_time; }
    const TestToneSettings& settings() const { return m_settings; }

    // The tone's sample k at `rate`.
    static float Sample(const TestToneSettings& s, long long k, int rate);

private:
    TestToneSettings m_settings;
    double m_time = 0;
};

} // namespace propyard
