/*
 * Converts between the bytes of a WAV file and an AudioClip of float samples. Decoding walks the
 * chunks to find the format and the sample data, checks that the two agree, then turns the samples
 * into floats and hands them to AudioClip::FromSamples. Encoding writes a fixed 44-byte header
 * followed by the samples. The file functions wrap these two, and failures come back as null or
 * false with the reason in the error string.
 */
#include "platform/engine/audio/Wav.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include "platform/engine/core/Data.h"

namespace propyard {

namespace {

// Builds the value byte by byte, lowest first, so neither the alignment of p nor the byte order of
// the machine matters: 44 AC in hex gives 0xAC44, or 44100. The caller checks that the bytes
// exist.
uint16_t U16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const unsigned char* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

void Put16(std::string& s, uint16_t v) { s.push_back(char(v & 0xff)); s.push_back(char(v >> 8)); }
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xff));
}

constexpr uint16_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;

} // namespace

std::shared_ptr<AudioClip> DecodeWav(std::string_view bytes, std::string name, std::string& error) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    if (n < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) {
        error = "not a WAV file (no RIFF/WAVE header)";
        return nullptr;
    }
    uint16_t format = 0, channels = 0, bits = 0, blockAlign = 0;
    uint32_t rate = 0;
    bool haveFormat = false;
    const unsigned char* data = nullptr;
    size_t dataSize = 0;
    size_t pos = 12;
    // A chunk is an 8-byte header (tag and size) and its body; fewer than 8 bytes left over end
    // the walk without an error.
    while (pos + 8 <= n) {
        const unsigned char* chunk = b + pos;
        size_t size = U32(chunk + 4);
        const size_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || body + size > n) {
                error = "the format chunk is cut short";
                return nullptr;
            }
            const unsigned char* f = b + body;
            format = U16(f);
            channels = U16(f + 2);
            rate = U32(f + 4);
            blockAlign = U16(f + 12);
            bits = U16(f + 14);
            if (format == kExtensible) {
                if (size < 40) {
                    error = "the extensible format chunk is cut short";
                    return nullptr;
                }
                format = U16(f + 24); // the sub-format GUID starts with the plain format code
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = b + body;
            // Writers that stream sometimes leave the size open; take what the file holds.
            dataSize = body + size > n ? n - body : size;
        }
        // Chunks start on even offsets, so an odd size is followed by a pad byte: a 5-byte body at
        // 20 puts the next header at 26, not 25.
        pos = body + size + (size & 1);
        // Checked after either kind of chunk, so the data may come before its format.
        if (data && haveFormat) break;
    }
    if (!haveFormat) {
        error = "no format chunk";
        return nullptr;
    }
    if (!data) {
        error = "no data chunk";
        return nullptr;
    }
    const bool isFloat = format == kFloat;
    if (!(format == kPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) &&
        !(isFloat && (bits == 32 || bits == 64))) {
        error = "unsupported sample format (code " + std::to_string(format) + ", " + std::to_string(bits) + " bits)";
        return nullptr;
    }
    if (channels < 1 || channels > 8 || rate < 1 || rate > 384000) {
        error = "unsupported layout (" + std::to_string(channels) + " channels at " + std::to_string(rate) + " Hz)";
        return nullptr;
    }
    const size_t bytesPerSample = bits / 8;
    // Frames are counted with blockAlign but read with bytesPerSample, so the two must agree or
    // the loop below could run past the data. It also rules out a zero divisor.
    if (blockAlign != bytesPerSample * channels) {
        error = "inconsistent block size " + std::to_string(blockAlign);
        return nullptr;
    }
    // A partial frame at the end is dropped: 10 bytes of 16-bit stereo make 2 frames.
    const size_t frames = dataSize / blockAlign;
    if (frames == 0) {
        error = "the data chunk holds no samples";
        return nullptr;
    }
    std::vector<float> samples(frames * channels);
    const unsigned char* p = data;
    for (float& s : samples) {
        switch (bits) {
        // 8-bit samples are unsigned with silence at 128, so 0 becomes -1 and 192 becomes 0.5.
        case 8: s = (float(p[0]) - 128.0f) / 128.0f; break;
        case 16: s = float(int16_t(U16(p))) / 32768.0f; break;
        case 24: {
            // The three bytes go to the top of the word so that shifting back down by 8 carries
            // the sign along: FF FF FF becomes -1, not 16777215.
            int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
            s = float(v) / 8388608.0f;
            break;
        }
        case 32:
            if (isFloat) {
                uint32_t u = U32(p);
                std::memcpy(&s, &u, 4);
            } else {
                s = float(double(int32_t(U32(p))) / 2147483648.0);
            }
            break;
        case 64: {
            // The bits are copied rather than converted, as they already are a floating point
            // number.
            uint64_t u = uint64_t(U32(p)) | (uint64_t(U32(p + 4)) << 32);
            double d;
            std::memcpy(&d, &u, 8);
            s = float(d);
            break;
        }
        }
        p += bytesPerSample;
    }
    return AudioClip::FromSamples(std::move(name), std::move(samples), channels, int(rate), &error);
}

std::shared_ptr<AudioClip> ReadWavFile(const std::string& file, std::string name, std::string& error) {
    std::string bytes;
    if (!ReadTextFile(file, bytes, error)) return nullptr;
    auto clip = DecodeWav(bytes, std::move(name), error);
    // The decoder does not know the file, so its messages get the name here; a failed read returns
    // earlier with the message ReadTextFile set.
    if (!clip) error = file + ": " + error;
    return clip;
}

std::string EncodeWav(const AudioClip& clip, WavEncoding encoding) {
    const bool f32 = encoding == WavEncoding::Float32;
    const uint16_t bytesPerSample = f32 ? 4 : 2;
    const uint32_t dataBytes = uint32_t(clip.data().size() * bytesPerSample);
    std::string s;
    s.reserve(44 + dataBytes);
    s += "RIFF";
    // The RIFF size leaves out the tag and the size field itself, 8 of the 44 header bytes. For
    // 200 bytes of samples it is 236.
    Put32(s, 36 + dataBytes);
    s += "WAVEfmt ";
    Put32(s, 16);
    Put16(s, f32 ? kFloat : kPcm);
    Put16(s, uint16_t(clip.channels()));
    Put32(s, uint32_t(clip.frequency()));
    Put32(s, uint32_t(clip.frequency()) * clip.channels() * bytesPerSample);
    Put16(s, uint16_t(clip.channels() * bytesPerSample));
    Put16(s, uint16_t(bytesPerSample * 8));
    s += "data";
    Put32(s, dataBytes);
    for (float v : clip.data()) {
        if (f32) {
            uint32_t u;
            std::memcpy(&u, &v, 4);
            Put32(s, u);
        } else {
            // NaN becomes silence. Without this, fmin would pick its other argument and write a
            // full-scale 32767.
            const float c = std::isnan(v) ? 0.0f : v;
            // Scaled by 32768 to match the decoder, so 0.5 gives 16384 and reads back as 0.5. The
            // limits keep 1.0, which scales to 32768, from wrapping to the most negative value.
            const long q = std::lround(std::fmax(-32768.0f, std::fmin(32767.0f, c * 32768.0f)));
            Put16(s, uint16_t(int16_t(q)));
        }
    }
    return s;
}

bool WriteWavFile(const AudioClip& clip, const std::string& file, std::string& error, WavEncoding encoding) {
    return WriteTextFileAtomic(file, EncodeWav(clip, encoding), error);
}

} // namespace propyard
