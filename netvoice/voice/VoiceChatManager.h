#pragma once
// Voice chat of the client-server mode, on every player's networked object. The local player's copy
// records the microphone without pause into a looping capture clip and, once per frame, sends the
// samples gathered since its last packet to the server as raw samples ("CmdSendAudio", unreliable), as
// soon as at least `micSamplePacketSize` have gathered. The server compresses each packet (one raw
// DEFLATE stream) and relays it to every other client that has the object ("RpcSendAudio"), never to
// the speaker's own. Each listener inflates it into a clip named "ear" and plays it on the object's
// `audioSourceEar`, so the voice comes from the speaking player. Each packet replaces the ear's clip.
//
// The capture records from the device named `captureDevice` when there is one, else from the default
// capture device (one line says which); with no capture device at all voice stays off (one warning)
// and the copy still hears the others. Sending carries over the capture's loop, so every sample goes
// out once and in order; after a stall (the app in the background, a long frame) one packet holds at
// most `maxPacketSamples`, the newest, and an information line says how many older ones were dropped.
//
// Checks on what travels: the server refuses and counts a packet that is not a whole number of 4-byte
// samples, holds fewer than `micSamplePacketSize` or more than `maxPacketSamples` samples; a listener
// inflates with an output cap of `maxPacketSamples` samples and drops a stream that is truncated,
// corrupt or over the cap, with a warning (at most one a second), never playing it.
//
// Diagnostics: "Name: " + each capture device's name at start; the server's "CmdSend:src " and
// "CmdSend:dst " + the packet's byte count before and after compression; the listeners' "RpcSend " +
// "True" or "False" (whether the ear was playing when the packet came).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "platform/clientserver.h"
#include "platform/engine/core/Event.h"

namespace propyard {

class AudioClip;
class AudioSource;

class VoiceChatManager : public NetworkBehaviour {
public:
    Ref<AudioSource> audioSource;    // the same object's source; holds the running capture clip
    Ref<AudioSource> audioSourceEar; // plays the voice received for this object (set on the template)
    int sampleRate = 20000;          // capture and playback rate, samples per second
    int micSamplePacketSize = 8350;  // the fewest new samples that are sent (and that the server takes)
    int lastSample = 0;              // capture position up to which samples have been sent
    std::string captureDevice = "USB MICROPHONE"; // recorded when present, else the default device
    int captureLength = 120;         // seconds of the looping capture clip
    int maxPacketSamples = 60000;    // one packet's cap (3 s at 20000 a second), both ways

    void CmdSendAudio(const ByteArray& _data);
    void RpcSendAudio(const ByteArray& _data);

    // The raw-sample bytes as one raw DEFLATE stream at the default level.
    static std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& src);
    // Inflates a raw DEFLATE stream producing at most `maxBytes`; none (with the reason in `why`) for a
    // stream that is truncated, corrupt or inflates beyond the cap.
    static std::optional<std::vector<std::uint8_t>> Decompress(const std::vector<std::uint8_t>& src, std::size_t maxBytes,
                                                               std::string* why = nullptr);
    // The floats of raw-sample bytes: byte count / 4 of them, little-endian.
    std::vector<float> ToFloatArray(const std::vector<std::uint8_t>& byteArray);

    // This copy records and sends (the local player's, with a capture device).
    bool capturing() const { return m_capturing; }
    // The device recorded ("" for the default device); meaningful while capturing.
    const std::string& recordingDevice() const { return m_device; }
    // Raised on a listener's copy with each clip put on the ear.
    Event<const AudioClip&> clipReceived;

    void OnStarted() override;
    void OnFrame() override;
    void OnDestroyed() override;

private:
    void StartCapture();
    void Drop(const std::string& why);

    std::shared_ptr<AudioClip> m_captureClip;
    std::string m_device;
    bool m_capturing = false;
    std::vector<float> m_samples;       // the packet being sent
    std::vector<std::uint8_t> m_bytes;  // its raw-sample bytes
    std::vector<std::uint8_t> m_inflated;
    float m_lastDropWarning = -1e9f;
    int m_dropsHeldBack = 0;
};

} // namespace propyard
