// Plays through OpenAL Soft itself, with its wave-file output driver standing in for a sound card. The
// driver is chosen by the environment before OpenAL Soft first starts, so the playing half runs in a
// child process of this test executable.
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "platform/engine/audio/Audio.h"
#include "platform/engine/audio/Wav.h"
#include "tests/support/TestEngine.h"

#ifdef __linux__
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

using namespace propyard;
using namespace propyard::test;

namespace {

const char* const kChild = "PROPYARD_WAVE_TEST_CHILD";
const char* const kTestName = "OpenALSoft.PlaysAPositionalSoundIntoTheWaveFile";
constexpr double kTone = 440;

// The child: a listener at the origin looking along +Z, a 3D source two metres to its right (within
// its minimum distance, so at full volume) playing 0.3 s of a tone as a one-shot.
void PlayThroughOpenAL() {
    TestEngine e;
    AudioConfig config;
    config.backend = AudioBackend::OpenAL;
    config.capture = CaptureBackend::None;
    AudioModule& audio = InstallAudio(e, config);
    ASSERT_EQ(audio.backend(), AudioBackend::OpenAL);
    EXPECT_STREQ(audio.backendName(), "OpenAL Soft");
    e.scene().CreateObject("Camera").AddComponent<AudioListener>();
    auto& source = e.scene().CreateObject("Speaker").AddComponent<AudioSource>();
    source.transform().SetPosition({2, 0, 0});
    source.spatialBlend = 1;
    source.minDistance = 5;
    std::vector<float> tone(44100 * 3 / 10);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = float(0.5 * std::sin(2 * M_PI * kTone * double(i) / 44100));
    source.PlayOneShot(AudioClip::FromSamples("tone", std::move(tone), 1, 44100));
    EXPECT_TRUE(source.isPlaying());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (source.isPlaying() && std::chrono::steady_clock::now() < deadline) {
        e.Frame(0.01f);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(source.isPlaying()) << "the one-shot never ended";
    // The driver writes in real time: give it what follows the tone, then close the device.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

struct ChannelStats {
    double rms = 0;
    int crossings = 0;
    double loudSeconds = 0;
};

ChannelStats Measure(const AudioClip& clip, int channel) {
    ChannelStats s;
    double energy = 0;
    int loud = 0;
    float last = 0;
    const int ch = clip.channels();
    for (int f = 0; f < clip.samples(); ++f) {
        const float v = clip.data()[size_t(f) * ch + size_t(channel)];
        energy += double(v) * v;
        if (std::fabs(v) > 0.02f) ++loud;
        if ((last < 0) != (v < 0) && std::fabs(v - last) > 1e-3f) ++s.crossings;
        last = v;
    }
    s.rms = std::sqrt(energy / clip.samples());
    s.loudSeconds = double(loud) / clip.frequency();
    return s;
}

} // namespace

TEST(OpenALSoft, PlaysAPositionalSoundIntoTheWaveFile) {
    if (std::getenv(kChild)) {
        PlayThroughOpenAL();
        return;
    }
#ifndef __linux__
    GTEST_SKIP() << "runs the child through /proc/self/exe";
#else
    TempDir dir;
    const std::string out = dir.path() + "/out.wav";
    const std::string conf = dir.Write("alsoft.conf", "[general]\nchannels = stereo\nfrequency = 44100\nhrtf = false\n"
                                                      "[wave]\nfile = " + out + "\n");
    std::vector<std::string> env;
    for (char** v = environ; *v; ++v)
        if (std::strncmp(*v, "ALSOFT_", 7) != 0 && std::strncmp(*v, kChild, std::strlen(kChild)) != 0) env.emplace_back(*v);
    env.push_back("ALSOFT_DRIVERS=wave");
    env.push_back("ALSOFT_CONF=" + conf);
    env.push_back(std::string(kChild) + "=1");
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe", filter = std::string("--gtest_filter=") + kTestName;
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the playing child did not finish";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the playing child failed (its output is above)";

    std::string error;
    auto clip = ReadWavFile(out, "out", error);
    ASSERT_TRUE(clip) << error;
    ASSERT_EQ(clip->channels(), 2);
    const ChannelStats left = Measure(*clip, 0), right = Measure(*clip, 1);
    // The tone is there, about as long as it was played, at its own pitch...
    EXPECT_GT(right.rms, 0.05);
    EXPECT_NEAR(right.loudSeconds, 0.3, 0.05);
    EXPECT_NEAR(right.crossings / right.loudSeconds, 2 * kTone, 2 * kTone * 0.05);
    // ...and it came from the right.
    EXPECT_LT(left.rms, right.rms * 0.5) << "left " << left.rms << ", right " << right.rms;
#endif
}
