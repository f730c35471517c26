#pragma once
// The interface between the Microphone front end and a capture backend (OpenAL Soft capture, the
// generated test tone). Not for game code.
#include <memory>
#include <string>
#include <vector>

namespace propyard {

// One open capture: mono samples at rate(), delivered as they arrive. Closing stops it.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    virtual int rate() const = 0;
    // Appends every sample captured since the last call.
    virtual void Read(std::vector<float>& out) = 0;
};

class CaptureSystem {
public:
    virtual ~CaptureSystem() = default;
    virtual std::vector<std::string> Devices() = 0;
    // The device used when none is named; empty when there is none.
    virtual std::string DefaultDevice() = 0;
    // Opens `device` capturing at exactly `rate`; null (with `error`) when it cannot.
    virtual std::unique_ptr<CaptureStream> Open(const std::string& device, int rate, std::string& error) = 0;
    // The rates the device can capture at natively, or empty for any rate.
    virtual std::vector<int> NativeRates(const std::string& device) { return {}; }
    // Once per frame with the frame's unscaled time (devices that generate their samples keep time).
    virtual void Advance(double seconds) {}
};

} // namespace propyard
