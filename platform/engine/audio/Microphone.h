#pragma once
// Microphone capture into a looping clip, one per engine (AudioModule::microphone()).
//
//   Microphone& mic = engine().module<AudioModule>()->microphone();
//   source->SetClip(mic.Start("USB MICROPHONE", true, 120, 20000));
//   int p = mic.GetPosition("");          // frames written so far, wrapping at the clip's length
//   source->clip()->GetData(buffer, lastSample);
//
// Device names: an empty name is the default device. A name that no device has falls back to the
// default device with a warning. Without any usable device Start still returns a silent clip of the
// asked size, logs a warning, and the capture reports position -1: callers that wait for a position of
// 0 or more must give up on -1 (nothing will come), and callers that read per frame send nothing.
//
// The capture rate is the caller's: a device that cannot record at that rate records at one it can and
// its samples are resampled. Samples are polled once per frame (and by GetPosition), so the clip holds
// what the device delivered up to that moment.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace propyard {

class AudioClip;
class CaptureStream;
class CaptureSystem;
class Log;
class Resampler;

class Microphone {
public:
    Microphone(Log& log, std::unique_ptr<CaptureSystem> system);
    ~Microphone();
    Microphone(const Microphone&) = delete;
    Microphone& operator=(const Microphone&) = delete;

    // Names of the capture devices, the default one first.
    std::vector<std::string> devices() const;

    // Starts recording into a new mono clip of lengthSec × frequency frames; with `loop` the capture
    // wraps around and goes on, without it the capture ends when the clip is full. A capture already
    // running on that device is ended first. Null only for a bad length or rate (error logged).
    std::shared_ptr<AudioClip> Start(std::string_view deviceName, bool loop, int lengthSec, int frequency);
    void End(std::string_view deviceName);
    bool IsRecording(std::string_view deviceName);
    // The frame of the clip the next sample goes to; -1 when that device records nothing. The empty name
    // asks for the default device and, when that records nothing, for the only capture running.
    int GetPosition(std::string_view deviceName);
    // The rates the device records natively; both 0 when it takes any rate (resampling covers the rest).
    void GetDeviceCaps(std::string_view deviceName, int& minFrequency, int& maxFrequency);

    // Engine side: once per frame with the frame's unscaled time.
    void Update(double seconds);

private:
    struct Capture;
    Capture* Find(std::string_view deviceName);
    std::string Resolve(std::string_view deviceName, bool warn);
    void Poll(Capture& c);

    Log& m_log;
    std::unique_ptr<CaptureSystem> m_system;
    std::vector<std::unique_ptr<Capture>> m_captures;
    std::vector<float> m_in, m_out;
};

} // namespace propyard
