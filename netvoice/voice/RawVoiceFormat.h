#pragma once
// The voice packet format of the client-server mode: raw samples from the speaker to the server, one
// raw DEFLATE stream of them from the server to the listeners.
//
//   raw samples        N samples in capture order, each an IEEE 754 single-precision float in
//                      little-endian byte order: 4 × N bytes; one channel, 20000 samples per second
//   compressed samples the raw-sample bytes as one complete raw DEFLATE stream (no zlib or gzip
//                      header or trailer), written at zlib's default level
//
// Everything here is free of engine state, so another format (a codec) can sit beside it with its own
// pair of messages while the capture and the ear stay shared.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace propyard::voice {

inline constexpr std::size_t kBytesPerSample = 4;

// Appends the samples as raw-sample bytes (4 per sample, little-endian), replacing `out`'s contents.
void SamplesToBytes(std::span<const float> samples, std::vector<std::uint8_t>& out);
// The floats of raw-sample bytes: byte count / 4 of them (a partial sample at the end is ignored).
void BytesToSamples(std::span<const std::uint8_t> bytes, std::vector<float>& out);

// Why a packet of raw samples is refused.
enum class RawCheck { Ok, Missing, NotSamples, TooShort, TooLarge };
// The refusal kind counted by the client-server layer ("voice_not_samples" ...), empty for Ok.
const char* RawCheckKind(RawCheck check);
// A packet is a whole number of samples, at least `minSamples` and at most `maxSamples` of them.
RawCheck CheckRawPacket(const std::vector<std::uint8_t>* bytes, std::size_t minSamples, std::size_t maxSamples);

// One complete raw DEFLATE stream of `src` at the default level (never empty: an empty input gives a
// stream of two bytes); empty only when zlib could not be set up. The compressor's state is kept per
// thread and reset for each call, so a packet costs the compression and one output array.
std::vector<std::uint8_t> Deflate(std::span<const std::uint8_t> src);

enum class InflateResult { Ok, Truncated, Corrupt, TooLarge };
const char* InflateResultText(InflateResult r);
// Inflates one complete raw DEFLATE stream into `out`, producing at most `maxBytes`: a stream that
// ends early (Truncated), is not DEFLATE or has bytes after its end (Corrupt), or inflates to more than
// `maxBytes` (TooLarge) leaves `out` empty.
InflateResult Inflate(std::span<const std::uint8_t> src, std::size_t maxBytes, std::vector<std::uint8_t>& out);

} // namespace propyard::voice
