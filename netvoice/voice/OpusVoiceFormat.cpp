/*
 * Builds and takes apart the compact voice packets, and wraps the Opus encoder and decoder for
 * mono 20 ms frames. A speaker calls BeginOpusPacket with the first frame's number, then
 * AppendOpusFrame with each result of Encode. A listener splits the packet with ParseOpusPacket
 * and hands each frame to Decode, or calls Conceal where one is lost. The packet functions keep no
 * state, while both codec classes carry the sound so far from frame to frame, so frames must go
 * through them in order until Reset.
 */
#include "netvoice/voice/OpusVoiceFormat.h"

#include <algorithm>
#include <opus/opus.h>

namespace propyard::voice {

const char* OpusCheckKind(OpusCheck check) {
    switch (check) {
    case OpusCheck::Ok: return "";
    case OpusCheck::Missing: return "voice_missing";
    case OpusCheck::TooShort: return "voice_too_short";
    case OpusCheck::BadFrame: return "voice_bad_frame";
    case OpusCheck::TooManyFrames: return "voice_too_large";
    }
    return "";
}

const char* OpusCheckText(OpusCheck check) {
    switch (check) {
    case OpusCheck::Ok: return "ok";
    case OpusCheck::Missing: return "it holds no array";
    case OpusCheck::TooShort: return "it holds no whole frame";
    case OpusCheck::BadFrame: return "a frame is not one 20 ms Opus packet";
    case OpusCheck::TooManyFrames: return "it holds more frames than a packet may";
    }
    return "";
}

// The views in out point into bytes, so they hold only while that vector lives unchanged. Use out
// only after Ok: a failure part way leaves frameCount at the frames already accepted.
OpusCheck ParseOpusPacket(const std::vector<std::uint8_t>* bytes, OpusPacketView& out) {
    out.frameCount = 0;
    if (!bytes) return OpusCheck::Missing;
    const std::vector<std::uint8_t>& b = *bytes;
    if (b.size() < 4) return OpusCheck::TooShort; // the number, a length and at least one byte
    out.firstFrame = std::uint16_t(b[0] | (b[1] << 8));
    std::size_t at = 2;
    while (at < b.size()) {
        const std::size_t n = b[at++];
        // An empty frame is malformed, while a length running past the end means a cut packet: in
        // 10 bytes, a length of 8 read at offset 2 gives 3 + 8 > 10 and so TooShort.
        if (n == 0 || at + n > b.size()) return n == 0 ? OpusCheck::BadFrame : OpusCheck::TooShort;
        // Tested before storing, so a ninth frame is refused instead of written past the array.
        if (out.frameCount == kMaxOpusFramesPerPacket) return OpusCheck::TooManyFrames;
        const std::uint8_t* p = b.data() + at;
        // One 20 ms packet at our rate: a frame of another length would not fit the listener's step.
        if (opus_packet_get_nb_samples(p, opus_int32(n), kOpusRate) != kOpusFrameSamples) return OpusCheck::BadFrame;
        out.frames[std::size_t(out.frameCount++)] = std::span<const std::uint8_t>(p, n);
        at += n;
    }
    return out.frameCount > 0 ? OpusCheck::Ok : OpusCheck::TooShort;
}

void BeginOpusPacket(std::vector<std::uint8_t>& out, std::uint16_t firstFrame) {
    out.clear();
    out.push_back(std::uint8_t(firstFrame & 0xff));
    out.push_back(std::uint8_t(firstFrame >> 8));
}

// The length takes one byte, so a frame must hold 1 to 255 bytes, as Encode's successful output
// does.
void AppendOpusFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame) {
    out.push_back(std::uint8_t(frame.size()));
    out.insert(out.end(), frame.begin(), frame.end());
}

VoiceEncoder::VoiceEncoder(int bitrate) {
    int err = 0;
    m_enc = opus_encoder_create(kOpusRate, 1, OPUS_APPLICATION_VOIP, &err);
    if (!m_enc) {
        m_error = opus_strerror(err);
        return;
    }
    opus_encoder_ctl(m_enc, OPUS_SET_BITRATE(bitrate));
    opus_encoder_ctl(m_enc, OPUS_SET_VBR(1));
    opus_encoder_ctl(m_enc, OPUS_SET_VBR_CONSTRAINT(1)); // no bursts far over the rate
    opus_encoder_ctl(m_enc, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_encoder_ctl(m_enc, OPUS_SET_COMPLEXITY(5));      // phones: half the work for little loss
}

VoiceEncoder::~VoiceEncoder() {
    if (m_enc) opus_encoder_destroy(m_enc);
}

bool VoiceEncoder::Encode(std::span<const float> frame, std::vector<std::uint8_t>& out) {
    // The buffer's size is the codec's upper limit for the packet, so the result fits the one-byte
    // length of AppendOpusFrame.
    out.resize(kMaxOpusFrameBytes);
    if (!m_enc || frame.size() != std::size_t(kOpusFrameSamples)) {
        out.clear();
        return false;
    }
    const opus_int32 n = opus_encode_float(m_enc, frame.data(), kOpusFrameSamples, out.data(), opus_int32(out.size()));
    if (n <= 0) {
        out.clear();
        return false;
    }
    out.resize(std::size_t(n));
    return true;
}

void VoiceEncoder::Reset() {
    if (m_enc) opus_encoder_ctl(m_enc, OPUS_RESET_STATE);
}

VoiceDecoder::VoiceDecoder() {
    int err = 0;
    m_dec = opus_decoder_create(kOpusRate, 1, &err);
}

VoiceDecoder::~VoiceDecoder() {
    if (m_dec) opus_decoder_destroy(m_dec);
}

// Succeeds only when the codec yields exactly 480 samples; on every other path the whole of out,
// even beyond one frame, is zeroed, so the caller can play it as it is.
bool VoiceDecoder::Decode(std::span<const std::uint8_t> frame, std::span<float> out) {
    if (m_dec && out.size() >= std::size_t(kOpusFrameSamples) && !frame.empty() &&
        opus_decode_float(m_dec, frame.data(), opus_int32(frame.size()), out.data(), kOpusFrameSamples, 0) == kOpusFrameSamples)
        return true;
    std::fill(out.begin(), out.end(), 0.0f);
    return false;
}

// A null packet of length 0 asks libopus for concealment, which also moves the decoder's state on,
// so Decode can continue with the next frame received.
void VoiceDecoder::Conceal(std::span<float> out) {
    if (!m_dec || out.size() < std::size_t(kOpusFrameSamples) ||
        opus_decode_float(m_dec, nullptr, 0, out.data(), kOpusFrameSamples, 0) != kOpusFrameSamples)
        std::fill(out.begin(), out.end(), 0.0f);
}

void VoiceDecoder::Reset() {
    if (m_dec) opus_decoder_ctl(m_dec, OPUS_RESET_STATE);
}

} // namespace propyard::voice
