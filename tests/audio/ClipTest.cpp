/*
 * Tests clip storage, the WAV encoder and decoder, clip loading through the engine's assets, and
 * the synthesised sound bank. The clip and float WAV tests push awkward bit patterns through and
 * compare raw bits, so a single altered sample shows up. Data is interleaved, while offsets and
 * lengths count frames, and many of the expected indexes rest on that difference. Failures are
 * checked by a null or false result, usually together with a fragment of the error text.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include "platform/engine/audio/Audio.h"
#include "platform/engine/audio/SoundBank.h"
#include "platform/engine/audio/Wav.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// Comparing bits rather than floats matters because a NaN never equals itself, while -0 equals +0.
// memcpy reads the representation without breaking the aliasing rules.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float FromBits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Awkward floats: signed zero, denormals, extremes, infinities and NaNs with payloads.
std::vector<float> AwkwardSamples(size_t n) {
    std::vector<float> v(n);
    const uint32_t specials[] = {0x80000000u, 0x00000001u, 0x807fffffu, 0x7f7fffffu, 0x7f800000u,
                                 0xff800000u, 0x7fc00001u, 0xffa5a5a5u, 0x3f800000u, 0xbf800000u};
    // The first ten samples take the special patterns. The rest are a sine scaled by 0.999, so
    // they stay inside full scale.
    for (size_t i = 0; i < n; ++i)
        v[i] = i < std::size(specials) ? FromBits(specials[i]) : std::sin(float(i) * 0.37f) * 0.999f;
    return v;
}

} // namespace

TEST(AudioClip, CreatedClipReturnsTheSameFloatsBitForBit) {
    const int n = 8350;
    auto clip = AudioClip::Create("ear", n, 1, 20000, false);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->name(), "ear");
    EXPECT_EQ(clip->samples(), n);
    EXPECT_EQ(clip->channels(), 1);
    EXPECT_EQ(clip->frequency(), 20000);
    EXPECT_FALSE(clip->isStreamed());
    // 8350 frames / 20000 per second = 0.4175 s.
    EXPECT_FLOAT_EQ(clip->length(), 0.4175f);

    const std::vector<float> in = AwkwardSamples(n);
    ASSERT_TRUE(clip->SetData(in, 0));
    // Prefilled with a value the input never contains, so a frame that GetData left untouched
    // would fail the comparison.
    std::vector<float> out(n, 42.0f);
    ASSERT_TRUE(clip->GetData(out, 0));
    for (int i = 0; i < n; ++i) ASSERT_EQ(Bits(out[i]), Bits(in[i])) << "sample " << i;
}

TEST(AudioClip, OffsetsWrapAroundTheEnd) {
    auto clip = AudioClip::Create("loop", 10, 2, 100, true);
    ASSERT_TRUE(clip);
    EXPECT_TRUE(clip->isStreamed());
    // Three frames written at frame 8 land on frames 8, 9 and 0.
    const std::vector<float> in = {1, -1, 2, -2, 3, -3};
    ASSERT_TRUE(clip->SetData(in, 8));
    // Frame f, channel c sits at index f * 2 + c: frame 8 starts at 16, the right side of frame 9
    // is 19, and the wrapped third frame fills 0 and 1.
    EXPECT_EQ(clip->data()[16], 1);
    EXPECT_EQ(clip->data()[19], -2);
    EXPECT_EQ(clip->data()[0], 3);
    EXPECT_EQ(clip->data()[1], -3);
    std::vector<float> out(6);
    ASSERT_TRUE(clip->GetData(out, 18)); // 18 wraps to 8
    EXPECT_EQ(out, in);
    ASSERT_TRUE(clip->GetData(out, -2)); // two frames before the end
    EXPECT_EQ(out, in);
}

TEST(AudioClip, RefusesSizesThatDoNotFit) {
    auto clip = AudioClip::Create("c", 4, 2, 100, false);
    ASSERT_TRUE(clip);
    const uint64_t version = clip->version();
    // With two channels these are 1.5, 5 and 4 frames, against a clip of 4.
    std::vector<float> odd(3), tooMany(10), whole(8);
    EXPECT_FALSE(clip->SetData(odd, 0));     // not a whole number of stereo frames
    EXPECT_FALSE(clip->SetData(tooMany, 0)); // more than the clip holds
    EXPECT_FALSE(clip->GetData(tooMany, 0));
    // A refused write must leave the version alone; only the successful write below moves it on.
    EXPECT_EQ(clip->version(), version);
    // A full-length write is accepted at any frame, here covering frames 3, 0, 1 and 2 in that
    // order.
    EXPECT_TRUE(clip->SetData(whole, 3));
    EXPECT_GT(clip->version(), version);

    struct Case {
        int length, channels, rate;
    };
    // Each case spoils one argument and keeps the others usable, so a refusal can be traced to
    // that argument.
    for (Case c : {Case{0, 1, 20000}, Case{-5, 1, 20000}, Case{10, 0, 20000}, Case{10, 9, 20000}, Case{10, 1, 0}}) {
        std::string error;
        EXPECT_FALSE(AudioClip::Create("bad", c.length, c.channels, c.rate, false, &error))
            << c.length << " " << c.channels << " " << c.rate;
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    EXPECT_FALSE(AudioClip::FromSamples("bad", {1, 2, 3}, 2, 100, &error));
    EXPECT_NE(error.find("whole"), std::string::npos);
}

TEST(Wav, FloatFilesKeepEverySampleAndPcmFilesQuantise) {
    // 200 interleaved samples make 100 stereo frames. The NaN payloads among them survive only if
    // the float encoding copies bits instead of converting values.
    auto clip = AudioClip::FromSamples("stereo", AwkwardSamples(200), 2, 22050);
    ASSERT_TRUE(clip);
    std::string error;
    auto back = DecodeWav(EncodeWav(*clip), "back", error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->channels(), 2);
    EXPECT_EQ(back->frequency(), 22050);
    ASSERT_EQ(back->data().size(), clip->data().size());
    for (size_t i = 0; i < clip->data().size(); ++i) ASSERT_EQ(Bits(back->data()[i]), Bits(clip->data()[i]));

    std::vector<float> smooth(300);
    for (size_t i = 0; i < smooth.size(); ++i) smooth[i] = 0.9f * std::sin(float(i) * 0.1f);
    smooth[0] = 2.0f; // clipped to full scale
    auto mono = AudioClip::FromSamples("mono", smooth, 1, 8000);
    auto pcm = DecodeWav(EncodeWav(*mono, WavEncoding::Pcm16), "pcm", error);
    ASSERT_TRUE(pcm) << error;
    // 16-bit samples reach 32767 at most and are scaled by 32768 on reading, so 2.0 comes back
    // just under 1 instead of wrapping to a negative value.
    EXPECT_NEAR(pcm->data()[0], 32767.0f / 32768.0f, 1e-6);
    // The tolerance is one 16-bit step. Sample 0 is left out because it was clipped.
    for (size_t i = 1; i < smooth.size(); ++i) ASSERT_NEAR(pcm->data()[i], smooth[i], 1.0 / 32768);
}

TEST(Wav, ReadsOtherLayoutsAndRejectsBadFiles) {
    // A hand-made 24-bit file with an extra chunk before the data and an odd-sized chunk.
    auto le = [](std::string& s, uint32_t v, int n) {
        // WAV numbers are little-endian, so the lowest byte goes first; n = 3 writes a 24-bit
        // sample.
        for (int i = 0; i < n; ++i) s.push_back(char((v >> (8 * i)) & 0xff));
    };
    std::string f = "RIFF";
    // The RIFF size stays 0, so decoding must not depend on it.
    le(f, 0, 4);
    f += "WAVEfmt ";
    le(f, 16, 4);
    // The fields in order: integer PCM, one channel, frame rate, bytes per second, bytes per frame
    // and bits per sample.
    le(f, 1, 2);
    le(f, 1, 2);
    le(f, 48000, 4);
    le(f, 48000 * 3, 4);
    le(f, 3, 2);
    le(f, 24, 2);
    f += "LIST";
    // The size counts the three letters but not the pad byte. Chunks start at even offsets, so a
    // reader that ignored the padding would look for "data" one byte too early.
    le(f, 3, 4);
    f += "abc";
    f.push_back('\0'); // pad byte
    f += "data";
    le(f, 6, 4);
    // Full scale is 0x800000, so 0x400000 / 0x800000 = 0.5. 0xC00000 has the sign bit set and
    // reads as -0x400000, giving -0.5.
    le(f, 0x400000, 3); // +0.5
    le(f, 0xC00000, 3); // -0.5
    std::string error;
    auto clip = DecodeWav(f, "deep", error);
    ASSERT_TRUE(clip) << error;
    EXPECT_EQ(clip->frequency(), 48000);
    ASSERT_EQ(clip->samples(), 2);
    EXPECT_EQ(clip->data()[0], 0.5f);
    EXPECT_EQ(clip->data()[1], -0.5f);

    auto good = EncodeWav(*AudioClip::FromSamples("x", {0.1f, 0.2f}, 1, 100));
    std::string badFormat = good;
    // Byte 20 is the low byte of the format tag, after the 12-byte RIFF header and the 8-byte
    // chunk header.
    badFormat[20] = 2; // ADPCM
    struct Case {
        std::string bytes;
        const char* says;
    };
    // The explicit length 12 keeps the embedded zero bytes, which would otherwise end the string.
    // The cuts at 30, 36 and 44 fall inside the format chunk, right after it, and right after the
    // data chunk's header.
    for (const Case& c : {Case{"", "not a WAV"}, Case{std::string("RIFF\0\0\0\0WAVX", 12), "not a WAV"}, Case{good.substr(0, 30), "format chunk"},
                          Case{good.substr(0, 36), "no data chunk"}, Case{badFormat, "unsupported sample format"},
                          Case{good.substr(0, 44), "no samples"}}) {
        std::string err;
        EXPECT_FALSE(DecodeWav(c.bytes, "bad", err));
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
}

TEST(AudioAssets, ClipsLoadFromDataFilesThenFromTheSoundBank) {
    TempDir dir;
    auto mine = AudioClip::FromSamples("mine", {0.25f, -0.25f, 0.5f}, 1, 8000);
    dir.Write("sounds/click.wav", EncodeWav(*mine));
    dir.Write("sounds/broken.wav", "RIFF");
    TestEngine e(TestConfig(dir.path()));
    InstallAudio(e, AudioBackend::Null);

    // A file takes precedence over the bank's sound of the same name.
    auto click = e.assets().Load<AudioClip>("sounds/click");
    ASSERT_TRUE(click);
    // The name comes from the last part of the asset path, not from the name the clip had when it
    // was encoded.
    EXPECT_EQ(click->name(), "click");
    EXPECT_EQ(click->data(), mine->data());
    EXPECT_EQ(e.assets().Load<AudioClip>("sounds/click"), click); // cached

    // No reload.wav was written, so this one can only come from the sound bank.
    auto reload = e.assets().Load<AudioClip>("sounds/reload");
    ASSERT_TRUE(reload);
    EXPECT_EQ(reload->name(), "reload");
    EXPECT_EQ(reload->frequency(), 44100);

    std::string error;
    EXPECT_FALSE(e.assets().Load<AudioClip>("sounds/nothing", &error));
    EXPECT_NE(error.find("sounds/nothing.wav"), std::string::npos) << error;
    EXPECT_FALSE(e.assets().Load<AudioClip>("sounds/broken", &error));
    EXPECT_NE(error.find("broken.wav: not a WAV file"), std::string::npos) << error;
}

TEST(SoundBank, EverySoundIsRealRepeatableAndWithinRange) {
    for (const std::string& name : SoundBankNames()) {
        SCOPED_TRACE(name);
        auto clip = SynthesizeSound(name);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->name(), name);
        EXPECT_EQ(clip->channels(), 1);
        EXPECT_GT(clip->length(), 0.03f);
        EXPECT_LT(clip->length(), 3.1f);
        // Summed in double so that thousands of small squares don't lose precision.
        double energy = 0;
        float peak = 0;
        for (float v : clip->data()) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
            energy += double(v) * v;
        }
        EXPECT_LE(peak, 1.0f);
        EXPECT_GT(peak, 0.4f);
        EXPECT_GT(std::sqrt(energy / clip->data().size()), 0.01); // not a lone click in silence
        EXPECT_LT(std::fabs(clip->data().back()), 1e-3f);         // faded out, no click at the end
    }
    // Two separate syntheses must agree sample for sample, so any noise in a sound has to be the
    // same on each call.
    EXPECT_EQ(SynthesizeSound("footstep_2")->data(), SynthesizeSound("footstep_2")->data());
    EXPECT_NE(SynthesizeSound("footstep_1")->data(), SynthesizeSound("footstep_2")->data());
    // An unknown name gives null, even when its prefix resembles a known family of sounds.
    EXPECT_FALSE(SynthesizeSound("footstep_9"));
    EXPECT_FALSE(SynthesizeSound("impact_cheese"));
}
