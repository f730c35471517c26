#pragma once
// The compact voice format of the client-server mode, negotiated beside the raw-sample one: mono
// Opus at 24000 samples a second in 20 ms frames (about 24 kbit/s), a few frames a packet, on the
// unreliable channel. One packet ("CmdOpus" from the speaker, "RpcOpus" to each listener):
//
//   offset 0   u16 little-endian: the number of its first frame (frames count 20 ms steps of the
//              speaker's capture, silent ones included, and wrap at 65536)
//   then       for each frame, in order: u8 byte count (1..255), that many bytes of one Opus packet
//              holding exactly 20 ms
//
// The frames of one packet are consecutive. Nothing else travels: a listener tells loss from silence
// by the numbers alone, and a jitter buffer puts them back in order (JitterBuffer.h).
//
// Everything here is free of engine state; the codec's state lives in VoiceEncoder and VoiceDecoder.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct OpusEncoder;
struct OpusDecoder;

namespace propyard::voice {

inline constexpr int kOpusRate = 24000;
inline constexpr int kOpusFrameSamples = 480; // 20 ms
inline constexpr double kOpusFrameSeconds = 0.02;
inline constexpr std::size_t kMaxOpusFrameBytes = 255;
inline constexpr int kMaxOpusFramesPerPacket = 8;
inline constexpr int kDefaultOpusBitrate = 24000;

// The frames of one packet, pointing into its bytes.
struct OpusPacketView {
    std::uint16_t firstFrame = 0;
    int frameCount = 0;
    std::array<std::span<const std::uint8_t>, kMaxOpusFramesPerPacket> frames;
};

enum class OpusCheck { Ok, Missing, TooShort, BadFrame, TooManyFrames };
// The refusal kind counted by the client-server layer ("voice_bad_frame" ...), empty for Ok.
const char* OpusCheckKind(OpusCheck check);
const char* OpusCheckText(OpusCheck check);
// Splits a packet into its frames: at least one, each 1..255 bytes of one 20 ms Opus packet at our
// rate, at most kMaxOpusFramesPerPacket, and nothing left over.
OpusCheck ParseOpusPacket(const std::vector<std::uint8_t>* bytes, OpusPacketView& out);

// Starts a packet whose first frame is `firstFrame` (replacing `out`'s contents) and appends frames.
void BeginOpusPacket(std::vector<std::uint8_t>& out, std::uint16_t firstFrame);
void AppendOpusFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame);

// One speaker's encoder: 20 ms frames of kOpusFrameSamples floats in, one Opus packet each out.
class VoiceEncoder {
public:
    explicit VoiceEncoder(int bitrate = kDefaultOpusBitrate);
    ~VoiceEncoder();
    VoiceEncoder(const VoiceEncoder&) = delete;
    VoiceEncoder& operator=(const VoiceEncoder&) = delete;
    bool ok() const { return m_enc != nullptr; }
    const std::string& error() const { return m_error; }
    // Encodes one frame into `out` (1..255 bytes, replacing its contents); false when the codec fails.
    bool Encode(std::span<const float> frame, std::vector<std::uint8_t>& out);
    // Forgets the sound before (a new talk spurt starts clean).
    void Reset();

private:
    OpusEncoder* m_enc = nullptr;
    std::string m_error;
};

// One speaker's decoder at the listener (or at the server, for listeners of the raw format).
class VoiceDecoder {
public:
    VoiceDecoder();
    ~VoiceDecoder();
    VoiceDecoder(const VoiceDecoder&) = delete;
    VoiceDecoder& operator=(const VoiceDecoder&) = delete;
    bool ok() const { return m_dec != nullptr; }
    // Decodes one frame into kOpusFrameSamples floats; false (out silent) for a frame the codec refuses.
    bool Decode(std::span<const std::uint8_t> frame, std::span<float> out);
    // Fills in a lost frame from what came before (the codec's concealment).
    void Conceal(std::span<float> out);
    void Reset();

private:
    OpusDecoder* m_dec = nullptr;
};

} // namespace propyard::voice
