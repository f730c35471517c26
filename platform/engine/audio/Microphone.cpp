/*
 * Keeps a list of captures, each joining a device stream to the clip it fills, and moves samples
 * across by polling. Start makes the clip, picks a device and opens it, resampling if the asked
 * rate is refused. Update polls each running capture once per frame and GetPosition polls again on
 * demand, so either can end a capture whose clip is full. A capture without a stream stays listed
 * and counts as not recording, which covers a missing device, a failed open and a full clip alike.
 * The scratch buffers m_in and m_out are shared by all captures and hold data for a single Poll.
 */
#include "platform/engine/audio/Microphone.h"

#include <algorithm>
#include "platform/engine/audio/AudioClip.h"
#include "platform/engine/audio/CaptureDevice.h"
#include "platform/engine/audio/Resampler.h"
#include "platform/engine/core/Log.h"

namespace propyard {

struct Microphone::Capture {
    std::string requested; // the name Start was given
    std::string device;    // the device that records, empty when none could
    bool loop = true;
    std::shared_ptr<AudioClip> clip;
    std::unique_ptr<CaptureStream> stream; // null once it records nothing
    std::unique_ptr<Resampler> resampler;  // when the device records at another rate than the clip's
    int position = 0;
};

Microphone::Microphone(Log& log, std::unique_ptr<CaptureSystem> system) : m_log(log), m_system(std::move(system)) {}
// Defined here because Capture, Resampler and the stream types are incomplete in the header, and
// the unique_ptr members need them complete to delete them.
Microphone::~Microphone() = default;

std::vector<std::string> Microphone::devices() const {
    std::vector<std::string> list = m_system->Devices();
    const std::string def = m_system->DefaultDevice();
    // Moves the default to the front and keeps the others in order: A, B, C with default C becomes
    // C, A, B.
    if (auto it = std::find(list.begin(), list.end(), def); it != list.end() && it != list.begin())
        std::rotate(list.begin(), it, it + 1);
    return list;
}

// Returns an empty name only when no device is listed. A default missing from the list is replaced
// by the first entry. Only Start asks for the warning, so repeated queries do not fill the log.
std::string Microphone::Resolve(std::string_view deviceName, bool warn) {
    const std::vector<std::string> list = m_system->Devices();
    if (list.empty()) return {};
    std::string def = m_system->DefaultDevice();
    if (std::find(list.begin(), list.end(), def) == list.end()) def = list.front();
    if (deviceName.empty()) return def;
    if (std::find(list.begin(), list.end(), deviceName) != list.end()) return std::string(deviceName);
    if (warn)
        m_log.Warning("Microphone: no capture device named '" + std::string(deviceName) +
                      "'; recording from the default device '" + def + "' instead");
    return def;
}

// Matches the requested name as well as the recording device, so a capture that fell back to the
// default is still found under the name its caller used.
Microphone::Capture* Microphone::Find(std::string_view deviceName) {
    if (deviceName.empty()) {
        const std::string def = Resolve({}, false);
        for (auto& c : m_captures)
            if (c->requested.empty() || (!def.empty() && c->device == def)) return c.get();
        if (m_captures.size() == 1) return m_captures.front().get();
        return nullptr;
    }
    for (auto& c : m_captures)
        if (c->requested == deviceName || c->device == deviceName) return c.get();
    return nullptr;
}

std::shared_ptr<AudioClip> Microphone::Start(std::string_view deviceName, bool loop, int lengthSec, int frequency) {
    std::string error;
    if (lengthSec < 1 || lengthSec > 3600) {
        m_log.Error("Microphone.Start: the length lies in 1..3600 seconds, not " + std::to_string(lengthSec));
        return nullptr;
    }
    // The clip is made before any capture is touched, so a refused rate leaves the running ones
    // going.
    auto clip = AudioClip::Create("Microphone", lengthSec * frequency, 1, frequency, false, &error);
    if (!clip) {
        m_log.Error("Microphone.Start: " + error);
        return nullptr;
    }
    const std::string device = Resolve(deviceName, true);
    // One capture per device: a new start replaces the one running there.
    std::erase_if(m_captures, [&](const std::unique_ptr<Capture>& c) {
        // Erasing closes the old stream before the device is opened again below. The empty test
        // matters because silent captures have no device name and would all match each other.
        return c->requested == deviceName || (!device.empty() && c->device == device);
    });
    auto c = std::make_unique<Capture>();
    c->requested = std::string(deviceName);
    c->loop = loop;
    c->clip = clip;
    if (device.empty()) {
        m_log.Warning("Microphone: there is no capture device; the microphone stays silent");
    } else {
        c->stream = m_system->Open(device, frequency, error);
        if (!c->stream) {
            // Record at a rate the device has and resample to the asked one.
            std::vector<int> rates = m_system->NativeRates(device);
            // Native rates are tried first, then the common ones not already listed.
            for (int r : {48000, 44100, 32000, 22050, 16000, 96000, 11025, 8000})
                if (std::find(rates.begin(), rates.end(), r) == rates.end()) rates.push_back(r);
            for (int r : rates) {
                if (r == frequency) continue;
                // Errors of the retries are discarded so that the warning below reports why the
                // asked rate failed.
                std::string ignored;
                if ((c->stream = m_system->Open(device, r, ignored))) {
                    c->resampler = std::make_unique<Resampler>(r, frequency);
                    break;
                }
            }
        }
        if (c->stream) {
            c->device = device;
            m_log.Info("Microphone: recording from '" + device + "' at " + std::to_string(c->stream->rate()) + " Hz" +
                       (c->resampler ? ", resampled to " + std::to_string(frequency) + " Hz" : ""));
        } else {
            m_log.Warning("Microphone: the capture device '" + device + "' could not be opened (" + error +
                          "); the microphone stays silent");
        }
    }
    // Added even without a stream, so that later queries by name find it and report that nothing
    // is recorded.
    m_captures.push_back(std::move(c));
    return clip;
}

void Microphone::End(std::string_view deviceName) {
    Capture* c = Find(deviceName);
    std::erase_if(m_captures, [c](const std::unique_ptr<Capture>& e) { return e.get() == c; });
}

bool Microphone::IsRecording(std::string_view deviceName) {
    Capture* c = Find(deviceName);
    return c && c->stream;
}

int Microphone::GetPosition(std::string_view deviceName) {
    Capture* c = Find(deviceName);
    if (!c || !c->stream) return -1;
    Poll(*c);
    // Poll releases the stream when a clip without loop fills up, so it is tested again.
    return c->stream ? c->position : -1;
}

void Microphone::GetDeviceCaps(std::string_view deviceName, int& minFrequency, int& maxFrequency) {
    minFrequency = maxFrequency = 0;
    const std::string device = Resolve(deviceName, false);
    if (device.empty()) return;
    const std::vector<int> rates = m_system->NativeRates(device);
    if (rates.empty()) return;
    minFrequency = *std::min_element(rates.begin(), rates.end());
    maxFrequency = *std::max_element(rates.begin(), rates.end());
}

void Microphone::Update(double seconds) {
    // Time moves on before the polls, so devices that generate samples can deliver this frame's.
    m_system->Advance(seconds);
    for (auto& c : m_captures)
        if (c->stream) Poll(*c);
}

void Microphone::Poll(Capture& c) {
    m_in.clear();
    c.stream->Read(m_in);
    std::vector<float>* src = &m_in;
    if (c.resampler) {
        m_out.clear();
        c.resampler->Process(m_in, m_out);
        src = &m_out;
    }
    const int length = c.clip->samples();
    std::span<const float> s(*src);
    if (c.loop) {
        // More than a whole clip since the last poll: only the newest clip's worth survives.
        if (s.size() > size_t(length)) {
            const size_t dropped = s.size() - size_t(length);
            // The position advances as if the dropped samples had been written. With length 100,
            // position 30 and 250 samples, 150 are dropped and writing starts at 80; the 100 kept
            // bring the position round to 80 again.
            c.position = int((c.position + dropped) % size_t(length));
            s = s.subspan(dropped);
        }
        c.clip->SetData(s, c.position);
        c.position = int((c.position + s.size()) % size_t(length));
    } else {
        // Cut to the room left: at position 90 of 100, 25 new samples become 10, and the capture
        // then ends.
        s = s.first(std::min(s.size(), size_t(length - c.position)));
        c.clip->SetData(s, c.position);
        c.position += int(s.size());
        if (c.position >= length) c.stream.reset(); // full: the capture ends
    }
}

} // namespace propyard
