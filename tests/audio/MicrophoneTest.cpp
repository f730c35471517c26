#include <gtest/gtest.h>
#include <cmath>
#include "platform/engine/audio/Audio.h"
#include "platform/engine/audio/Resampler.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

namespace {

AudioConfig ToneConfig(std::vector<std::string> devices = {"Test Tone Microphone"}, int nativeRate = 0) {
    AudioConfig c;
    c.backend = AudioBackend::Null;
    c.capture = CaptureBackend::TestTone;
    c.testTone.devices = std::move(devices);
    c.testTone.nativeRate = nativeRate;
    return c;
}

double Ideal(double freq, double amplitude, double t) { return amplitude * std::sin(2 * M_PI * freq * t); }

} // namespace

TEST(Microphone, TestDevicePositionAdvancesWithTimeWrapsAndHoldsTheTone) {
    TestEngine e;
    AudioConfig config = ToneConfig();
    Microphone& mic = InstallAudio(e, config).microphone();
    const int rate = 20000, length = rate; // a one-second loop
    auto clip = mic.Start("", true, 1, rate);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->samples(), length);
    EXPECT_EQ(clip->frequency(), rate);
    EXPECT_EQ(mic.GetPosition(""), 0); // recording at once: a caller waiting for 0 or more goes on
    EXPECT_TRUE(mic.IsRecording(""));
    EXPECT_EQ(e.Count(LogLevel::Info, "Microphone: recording from 'Test Tone Microphone' at 20000 Hz"), 1);

    e.StepFrames(30, 1.0f / 60);
    EXPECT_NEAR(mic.GetPosition(""), 10000, 1);
    e.StepFrames(40, 1.0f / 60); // 1.1667 s: past the end, so the position wrapped
    const int p = mic.GetPosition("");
    EXPECT_NEAR(p, 3333, 1);

    // The clip holds the newest second of the tone: sample k of the capture sits at frame k mod length.
    const long long delivered = length + p;
    std::vector<float> samples(length);
    ASSERT_TRUE(clip->GetData(samples, 0));
    for (int i = 0; i < length; ++i) {
        const long long k = i < p ? length + i : i;
        ASSERT_LT(k, delivered);
        ASSERT_EQ(samples[i], TestToneCapture::Sample(config.testTone, k, rate)) << "frame " << i;
    }
    ASSERT_NE(samples[1], 0.0f);

    // Reading across the loop point, as a sender that follows the position does.
    std::vector<float> across(200);
    ASSERT_TRUE(clip->GetData(across, length - 100));
    EXPECT_EQ(across[99], samples[length - 1]);
    EXPECT_EQ(across[100], samples[0]);
}

TEST(Microphone, AMissingDeviceNameFallsBackToTheDefaultWithAWarning) {
    TestEngine e;
    Microphone& mic = InstallAudio(e, ToneConfig({"Built-in Microphone", "Headset"})).microphone();
    EXPECT_EQ(mic.devices(), (std::vector<std::string>{"Built-in Microphone", "Headset"}));
    auto clip = mic.Start("USB MICROPHONE", true, 120, 20000);
    ASSERT_TRUE(clip);
    EXPECT_EQ(e.Claim(LogLevel::Warning,
                      "no capture device named 'USB MICROPHONE'; recording from the default device 'Built-in Microphone'"),
              1);
    EXPECT_EQ(clip->samples(), 120 * 20000);
    e.StepFrames(6, 0.05f);
    // The running capture answers by the name it was started with, by its device and as the default.
    EXPECT_EQ(mic.GetPosition("USB MICROPHONE"), 6000);
    EXPECT_EQ(mic.GetPosition("Built-in Microphone"), 6000);
    EXPECT_EQ(mic.GetPosition(""), 6000);
    EXPECT_EQ(mic.GetPosition("Headset"), -1);

    // A named device that exists records without a warning; the empty name then has two captures to
    // choose from and takes the default device's.
    mic.Start("Headset", true, 1, 8000);
    e.Frame(0.05f);
    EXPECT_EQ(mic.GetPosition("Headset"), 400);
    EXPECT_EQ(mic.GetPosition(""), 7000);
    mic.End("USB MICROPHONE");
    EXPECT_EQ(mic.GetPosition("USB MICROPHONE"), -1);
    EXPECT_FALSE(mic.IsRecording("Built-in Microphone"));
    EXPECT_EQ(mic.GetPosition(""), 400); // the only capture left
    EXPECT_NE(clip->data()[5999], 0.0f); // an ended capture's clip keeps its samples
}

TEST(Microphone, WithoutAnyDeviceThePositionStaysAtMinusOneAndTheClipSilent) {
    for (CaptureBackend kind : {CaptureBackend::TestTone, CaptureBackend::None}) {
        TestEngine e;
        AudioConfig config = ToneConfig({});
        config.capture = kind;
        Microphone& mic = InstallAudio(e, config).microphone();
        EXPECT_TRUE(mic.devices().empty());
        auto clip = mic.Start("USB MICROPHONE", true, 120, 20000);
        ASSERT_TRUE(clip); // callers can hand it to a source without checking
        EXPECT_EQ(e.Claim(LogLevel::Warning, "there is no capture device; the microphone stays silent"), 1);
        // A caller that waits for the capture to begin gives up on -1 instead of spinning forever.
        int spins = 0;
        while (mic.GetPosition("") < 0 && mic.IsRecording("") && ++spins < 1000) {}
        EXPECT_EQ(spins, 0);
        e.StepFrames(10, 0.1f);
        EXPECT_EQ(mic.GetPosition(""), -1);
        EXPECT_EQ(mic.GetPosition("USB MICROPHONE"), -1);
        for (float v : clip->data()) ASSERT_EQ(v, 0.0f);
    }
}

TEST(Microphone, ADeviceThatCannotRecordAtTheRateIsResampled) {
    TestEngine e;
    AudioConfig config = ToneConfig({"Webcam"}, 48000);
    Microphone& mic = InstallAudio(e, config).microphone();
    int lo = 0, hi = 0;
    mic.GetDeviceCaps("", lo, hi);
    EXPECT_EQ(lo, 48000);
    EXPECT_EQ(hi, 48000);
    auto clip = mic.Start("Webcam", true, 2, 20000);
    ASSERT_TRUE(clip);
    EXPECT_EQ(e.Count(LogLevel::Info, "at 48000 Hz, resampled to 20000 Hz"), 1);
    e.StepFrames(25, 0.02f); // 0.5 s
    const int p = mic.GetPosition("Webcam");
    // The filter holds back 16 input samples (under 7 output samples) until it has seen what follows.
    EXPECT_GE(p, 9990);
    EXPECT_LE(p, 10000);
    double worst = 0;
    for (int j = 40; j < p; ++j)
        worst = std::max(worst, std::fabs(clip->data()[j] - Ideal(440, 0.5, double(j) / 20000)));
    EXPECT_LT(worst, 2e-3);
}

TEST(Microphone, CapturesEndRestartAndStopWhenNotLooping) {
    TestEngine e;
    AudioConfig config = ToneConfig();
    Microphone& mic = InstallAudio(e, config).microphone();
    auto once = mic.Start("", false, 1, 1000);
    e.StepFrames(15, 0.1f); // 1.5 s into a one-second clip
    EXPECT_FALSE(mic.IsRecording(""));
    EXPECT_EQ(mic.GetPosition(""), -1);
    EXPECT_EQ(once->data()[999], TestToneCapture::Sample(config.testTone, 999, 1000));

    auto again = mic.Start("", true, 1, 1000); // replaces the ended capture
    EXPECT_NE(again, once);
    e.StepFrames(2, 0.1f);
    EXPECT_EQ(mic.GetPosition(""), 200);
    auto third = mic.Start("", true, 1, 1000);
    EXPECT_EQ(mic.GetPosition(""), 0);
    mic.End("");
    EXPECT_EQ(mic.GetPosition(""), -1);

    EXPECT_FALSE(mic.Start("", true, 0, 20000));
    EXPECT_FALSE(mic.Start("", true, 10, 0));
    EXPECT_EQ(e.Claim(LogLevel::Error, "Microphone.Start"), 2);
}

TEST(Resampler, KeepsTonesBelowTheOutputsNyquistFrequencyAndRemovesThoseAbove) {
    struct Case {
        int in, out;
        double freq;
        bool kept;
    };
    for (Case c : {Case{48000, 20000, 1000, true}, Case{44100, 20000, 6000, true}, Case{20000, 48000, 440, true},
                   Case{48000, 20000, 15000, false}, Case{44100, 20000, 12000, false}}) {
        SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out << " at " << c.freq << " Hz");
        Resampler r(c.in, c.out);
        std::vector<float> in(size_t(c.in) / 4), out;
        for (size_t i = 0; i < in.size(); ++i) in[i] = float(Ideal(c.freq, 0.5, double(i) / c.in));
        // Fed in uneven pieces, as frames deliver them.
        for (size_t at = 0, piece = 1; at < in.size(); at += piece, piece = piece * 3 % 997 + 1)
            r.Process(std::span<const float>(in).subspan(at, std::min(piece, in.size() - at)), out);
        // Every input sample comes out, less the 16 the filter holds back for what follows.
        const double expected = in.size() * double(c.out) / c.in;
        EXPECT_LE(double(out.size()), expected + 1);
        EXPECT_GE(double(out.size()), expected - Resampler::kHalfTaps * double(c.out) / c.in - 1);
        double worst = 0, energy = 0;
        const size_t skip = 60; // the start, where the filter still sees silence before the tone
        for (size_t j = skip; j < out.size(); ++j) {
            worst = std::max(worst, std::fabs(out[j] - Ideal(c.freq, 0.5, double(j) / c.out)));
            energy += double(out[j]) * out[j];
        }
        const double rms = std::sqrt(energy / double(out.size() - skip));
        if (c.kept) {
            EXPECT_LT(worst, 5e-3);
        } else {
            EXPECT_LT(rms, 0.005); // a tone at 0.35 rms folded back would be plainly audible
        }
    }
}
