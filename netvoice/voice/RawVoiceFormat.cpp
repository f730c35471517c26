/*
 * Turns float samples into little-endian bytes and back, checks raw packets, and compresses and
 * inflates them as raw DEFLATE with zlib. On the way out SamplesToBytes feeds Deflate; on the way
 * in Inflate, bounded by the caller's cap, feeds BytesToSamples. The two stream functions each
 * keep a zlib state per thread, made on the first call in that thread and reset before every
 * stream, so a failed stream leaves nothing behind for the next.
 */
#include "netvoice/voice/RawVoiceFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <zlib.h>

namespace propyard::voice {

namespace {

constexpr int kRawWindowBits = -15; // negative: raw DEFLATE, no zlib or gzip framing
constexpr int kMemLevel = 8;        // zlib's default

// One compressor and one decompressor per thread, made once and reset for every stream: setting up a
// compressor allocates about 256 KiB, several times the work of compressing a voice packet.
struct Deflater {
    // Zeroing the struct leaves zlib's allocator hooks null, which selects its own, and gives
    // inflateInit2 the empty input it expects.
    z_stream z{};
    bool ok = false;
    Deflater() { ok = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Deflater() {
        if (ok) deflateEnd(&z);
    }
};
struct Inflater {
    z_stream z{};
    bool ok = false;
    Inflater() { ok = inflateInit2(&z, kRawWindowBits) == Z_OK; }
    ~Inflater() {
        if (ok) inflateEnd(&z);
    }
};

} // namespace

void SamplesToBytes(std::span<const float> samples, std::vector<std::uint8_t>& out) {
    out.resize(samples.size() * kBytesPerSample);
    if constexpr (std::endian::native == std::endian::little) {
        // memcpy may not be given a null pointer even for zero bytes, and an empty span may hold
        // one.
        if (!samples.empty()) std::memcpy(out.data(), samples.data(), out.size());
    } else {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const std::uint32_t v = std::bit_cast<std::uint32_t>(samples[i]);
            // Lowest byte first: 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
            for (std::size_t b = 0; b < kBytesPerSample; ++b) out[i * kBytesPerSample + b] = std::uint8_t(v >> (8 * b));
        }
    }
}

void BytesToSamples(std::span<const std::uint8_t> bytes, std::vector<float>& out) {
    out.resize(bytes.size() / kBytesPerSample);
    if constexpr (std::endian::native == std::endian::little) {
        // The byte count comes from out and not from bytes: 10 bytes give 2 floats and copy 8,
        // leaving the partial sample unread.
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * kBytesPerSample);
    } else {
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::uint32_t v = 0;
            for (std::size_t b = 0; b < kBytesPerSample; ++b) v |= std::uint32_t(bytes[i * kBytesPerSample + b]) << (8 * b);
            out[i] = std::bit_cast<float>(v);
        }
    }
}

const char* RawCheckKind(RawCheck check) {
    switch (check) {
    case RawCheck::Ok: return "";
    case RawCheck::Missing: return "voice_missing";
    case RawCheck::NotSamples: return "voice_not_samples";
    case RawCheck::TooShort: return "voice_too_short";
    case RawCheck::TooLarge: return "voice_too_large";
    }
    return "";
}

RawCheck CheckRawPacket(const std::vector<std::uint8_t>* bytes, std::size_t minSamples, std::size_t maxSamples) {
    if (!bytes) return RawCheck::Missing;
    if (bytes->size() % kBytesPerSample != 0) return RawCheck::NotSamples;
    const std::size_t n = bytes->size() / kBytesPerSample;
    // Zero samples are refused even when minSamples is 0.
    if (n < minSamples || n == 0) return RawCheck::TooShort;
    if (n > maxSamples) return RawCheck::TooLarge;
    return RawCheck::Ok;
}

std::vector<std::uint8_t> Deflate(std::span<const std::uint8_t> src) {
    thread_local Deflater d;
    if (!d.ok) return {};
    z_stream& z = d.z;
    // Keeps the allocated memory and the settings but clears the stream and total_out, which gives
    // the result's size below.
    deflateReset(&z);
    std::vector<std::uint8_t> out(deflateBound(&z, uLong(src.size())));
    z.next_in = const_cast<Bytef*>(src.data());
    z.avail_in = uInt(src.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    // The bound holds the whole stream, so one call finishes it.
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) return {};
    out.resize(z.total_out);
    return out;
}

const char* InflateResultText(InflateResult r) {
    switch (r) {
    case InflateResult::Ok: return "ok";
    case InflateResult::Truncated: return "the stream ends before its last block";
    case InflateResult::Corrupt: return "the stream is not valid DEFLATE";
    case InflateResult::TooLarge: return "the stream inflates beyond the packet cap";
    }
    return "";
}

InflateResult Inflate(std::span<const std::uint8_t> src, std::size_t maxBytes, std::vector<std::uint8_t>& out) {
    thread_local Inflater inf;
    out.clear();
    // A failed zlib setup is reported as Corrupt too, so that result does not prove the input was
    // bad.
    if (!inf.ok) return InflateResult::Corrupt;
    z_stream& z = inf.z;
    inflateReset(&z);
    // One byte of room beyond the cap tells a stream of exactly the cap from a longer one. Voice
    // compresses a little: start near the input's size and grow.
    const std::size_t limit = maxBytes + 1;
    // With 10000 bytes in and a cap of 40000, the room goes 15000, 30000, 40001.
    out.resize(std::min(limit, std::max<std::size_t>(src.size() + src.size() / 2, 4096)));
    z.next_in = const_cast<Bytef*>(src.data());
    z.avail_in = uInt(src.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    InflateResult result = InflateResult::Ok;
    for (;;) {
        const int r = inflate(&z, Z_NO_FLUSH);
        if (r == Z_STREAM_END) break;
        // Z_BUF_ERROR only says that no progress was possible; the tests below find out which side
        // ran out.
        if (r != Z_OK && r != Z_BUF_ERROR) {
            result = InflateResult::Corrupt;
            break;
        }
        // Output is tested before input: zlib may have taken in the last input byte and still hold
        // output back for lack of room, which is not truncation.
        if (z.avail_out == 0) {
            if (out.size() >= limit) {
                result = InflateResult::TooLarge;
                break;
            }
            // Resizing may move the buffer, so next_out is worked out again from the bytes written
            // so far.
            const std::size_t done = z.total_out;
            out.resize(std::min(limit, out.size() * 2));
            z.next_out = out.data() + done;
            z.avail_out = uInt(out.size() - done);
            continue;
        }
        if (z.avail_in == 0) {
            result = InflateResult::Truncated;
            break;
        }
        if (r == Z_BUF_ERROR) { // room on both sides and still no progress
            result = InflateResult::Corrupt;
            break;
        }
    }
    // A stream of exactly maxBytes + 1 bytes can end in the spare byte and leave the loop as Ok.
    if (result == InflateResult::Ok && z.total_out > maxBytes) result = InflateResult::TooLarge;
    if (result == InflateResult::Ok && z.avail_in != 0) result = InflateResult::Corrupt; // bytes after the end
    if (result != InflateResult::Ok) {
        out.clear();
        return result;
    }
    out.resize(z.total_out);
    return result;
}

} // namespace propyard::voice
