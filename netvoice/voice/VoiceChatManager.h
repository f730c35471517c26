#pragma once
// Voice chat of the client-server mode, on every player's networked object. The local player's copy
// records the microphone without pause into a looping capture clip and sends what it records to the
// server, which relays it to every other client that has the object, never to the speaker's own.
//
// Two formats. The raw-sample one (RawVoiceFormat.h) is what every game speaks: once per frame the
// samples gathered since the last packet go to the server as raw samples ("CmdSendAudio"), as soon as
// at least `micSamplePacketSize` have gathered; the server compresses each packet (one raw DEFLATE
// stream) and relays it ("RpcSendAudio"); each listener inflates it into a clip named "ear" that
// replaces the ear's clip. The compact one (OpusVoiceFormat.h) is negotiated at connect: 20 ms Opus
// frames, `opusFramesPerPacket` a packet ("CmdOpus", "RpcOpus"), put back in order by a jitter buffer
// at each listener and played through the ear's stream, so packets join without a gap or a click.
//
// Negotiation: the local player's copy says which formats it plays ("CmdVoiceHello", with its name),
// and the server answers with the format it is to send ("RpcVoiceFormat"). A game that never says
// hello (one that speaks the raw format alone, or this one with the classic-only setting) sends and
// gets the raw format; a server that knows no hello leaves this one sending it. Each listener gets
// what it plays: the server relays compact packets as they are to listeners of the compact format and
// turns them into raw packets (decoded, resampled, by the raw format's packet rules; the end of a
// talk spurt padded with silence to a whole packet) for listeners of the raw one, and encodes a raw
// sender's samples for listeners of the compact format.
//
// The player's settings (VoiceChat.h): push-to-talk (send only while the virtual button `talkButton`
// is held: a key, a gamepad button or the on-screen TALK button; or, latching, from one press of it to
// the next), the talk key, voice detection (send only frames the
// detector takes for voice, noise suppressed; compact format), and per-player mute (a muted player's
// voice is not played here; it is remembered by the player's name).
//
// The capture records from the device named `captureDevice` when there is one, else from the default
// capture device (one line says which); with no capture device at all voice stays off (one warning)
// and the copy still hears the others. Sending carries over the capture's loop, so every sample goes
// out once and in order; after a stall one packet holds at most `maxPacketSamples`, the newest, and an
// information line says how many older ones were dropped.
//
// Checks on what travels: the server refuses and counts a raw packet that is not a whole number of
// 4-byte samples, holds fewer than `micSamplePacketSize` or more than `maxPacketSamples` samples, and a
// compact packet whose frames are not 20 ms Opus packets; a listener inflates with an output cap and
// drops what is truncated, corrupt or over the cap, with a warning (at most one a second).
//
// Diagnostics: "Name: " + each capture device's name at start; the server's "CmdSend:src " and
// "CmdSend:dst " + a raw packet's byte count before and after compression; the listeners' "RpcSend " +
// "True" or "False" (whether the ear was playing when a raw packet came).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include "netvoice/voice/JitterBuffer.h"
#include "platform/clientserver.h"
#include "platform/engine/core/Event.h"

namespace propyard {

class AudioClip;
class AudioSource;
class Resampler;
namespace voice {
struct OpusPacketView;
class VoiceDecoder;
class VoiceEncoder;
class VoiceGate;
} // namespace voice

// The formats of "CmdVoiceHello" (a bit mask) and "RpcVoiceFormat" (one of them).
enum VoiceFormat : int { kVoiceRaw = 1, kVoiceOpus = 2 };

class VoiceChatManager : public NetworkBehaviour {
public:
    Ref<AudioSource> audioSource;    // the same object's source; holds the running capture clip
    Ref<AudioSource> audioSourceEar; // plays the voice received for this object (set on the template)
    int sampleRate = 20000;          // capture and raw-format rate, samples per second
    int micSamplePacketSize = 8350;  // the fewest new samples a raw packet holds (and the server takes)
    int lastSample = 0;              // capture position up to which samples have been sent
    std::string captureDevice = "USB MICROPHONE"; // recorded when present, else the default device
    int captureLength = 120;         // seconds of the looping capture clip
    int maxPacketSamples = 60000;    // one raw packet's cap (3 s at 20000 a second), both ways
    int opusBitrate = 24000;         // bits per second of the compact format
    int opusFramesPerPacket = 2;     // 20 ms frames a compact packet (1..8): fewer is sooner, more is leaner
    std::string talkButton = "Talk"; // the virtual button of push-to-talk

    void CmdSendAudio(const ByteArray& _data);
    void RpcSendAudio(const ByteArray& _data);
    void CmdOpus(const ByteArray& _data);
    void RpcOpus(const ByteArray& _data);
    void CmdVoiceHello(int formats, const std::string& name);
    void RpcVoiceFormat(int format);
    void RpcVoiceName(const std::string& name);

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
    // The format this copy sends in (the local player's; kVoiceRaw until the server says otherwise).
    int sendFormat() const { return m_sendFormat; }
    // The local player's copy: push-to-talk lets its voice go now (always true without push-to-talk).
    bool talking() const { return m_talking; }
    // The local player's copy sent voice in the last moment, and how loud (0..1), for a meter.
    bool speaking() const;
    float level() const { return m_level; }
    // A listener's copy: the player's voice is being played here now.
    bool heard() const;
    // The player's name as the server gave it ("" until it did).
    const std::string& playerName() const { return m_name; }
    // A listener's copy: the player's voice is not played here. Setting it remembers it by the name.
    bool muted() const { return m_muted; }
    void SetMuted(bool muted);
    // A listener's copy: the jitter buffer of the compact format.
    const voice::JitterBuffer& jitterBuffer() const { return m_jitter; }

    // Raised on a listener's copy with each clip put on the ear (raw format), and with each piece of
    // samples queued on the ear's stream (compact format: 20 ms at 24000 a second).
    Event<const AudioClip&> clipReceived;
    Event<std::span<const float>> samplesQueued;

    VoiceChatManager();
    ~VoiceChatManager() override;

    void OnStartServer() override;
    void OnStartClient() override;
    void OnStartLocalPlayer() override;
    void OnStarted() override;
    void OnFrame() override;
    void OnDestroyed() override;

private:
    void StartCapture();
    void SendRaw(int position, bool talking);
    void SendOpus(int position, bool talking);
    void FlushOpusPacket();
    bool TalkHeld();
    void PlayOpus();
    void RelayRawToOpus(const std::vector<std::uint8_t>& raw);
    void RelayOpusToRaw(const voice::OpusPacketView& packet);
    void SendRawToListeners(std::span<const float> samples);
    void FlushRawRelay(bool pad);
    // The server's copies of the other players' objects whose owners play `format` (or, with 0, all).
    template <class F> void ForEachListener(F&& f);
    void Drop(const std::string& why);
    void Meter(std::span<const float> samples);

    // Capture and sending (the local player's copy).
    std::shared_ptr<AudioClip> m_captureClip;
    std::string m_device;
    bool m_capturing = false;
    int m_sendFormat = kVoiceRaw;
    bool m_wasTalking = false;
    bool m_warnedNoTalkButton = false;
    bool m_latched = false;             // talking, with the talk button latching
    bool m_talking = true;              // push-to-talk lets the voice go
    std::vector<float> m_samples;       // the packet being sent
    std::vector<std::uint8_t> m_bytes;  // its raw-sample bytes
    std::unique_ptr<Resampler> m_toOpusRate;
    std::unique_ptr<voice::VoiceEncoder> m_encoder;
    std::unique_ptr<voice::VoiceGate> m_gate;
    std::vector<float> m_opusPending;   // resampled samples not yet a whole frame
    std::vector<std::uint8_t> m_frameBytes;
    std::vector<std::uint8_t> m_packet; // the compact packet being filled
    int m_packetFrames = 0;
    std::uint16_t m_frameNumber = 0;    // the next frame's number
    bool m_spurt = false;               // the last frame was sent
    double m_lastSent = -1e9;
    float m_level = 0;

    // Listening (other players' copies).
    std::vector<std::uint8_t> m_inflated;
    voice::JitterBuffer m_jitter;
    std::unique_ptr<voice::VoiceDecoder> m_decoder;
    std::vector<float> m_decoded;
    std::vector<std::uint8_t> m_popped;
    bool m_decoding = false;
    bool m_heardOnce = false;
    std::string m_name;
    bool m_nameGiven = false;           // the player named itself (mutes are remembered by it)
    bool m_muted = false;
    float m_lastDropWarning = -1e9f;
    int m_dropsHeldBack = 0;

    // Relaying (the server's copy).
    int m_peerFormats = 0;              // what the owner said it plays; 0: it never said (raw only)
    std::unique_ptr<voice::VoiceEncoder> m_relayEncoder;
    std::unique_ptr<Resampler> m_relayToOpus;
    std::vector<float> m_relayPending;
    std::uint16_t m_relayFrame = 0;
    std::unique_ptr<voice::VoiceDecoder> m_relayDecoder;
    std::unique_ptr<Resampler> m_relayToRaw;
    std::vector<float> m_rawOut;        // decoded samples for raw listeners, not yet a packet
    long long m_relayNext = -1;         // the next compact frame expected from the owner
    double m_lastOpusIn = -1e9;
    std::vector<float> m_relayScratch;
};

} // namespace propyard
