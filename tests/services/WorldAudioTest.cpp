/*
 * These tests run world sound effects and random clip playback on the null audio backend, whose
 * played() records show what was started. World sources come from a PoolSystem, so the first test
 * needs both a pool object and a prefab before WorldAudioPool starts. The World fixture sets up
 * the engine and audio for both tests.
 */
#include <gtest/gtest.h>
#include <set>
#include "platform/engine/audio/Audio.h"
#include "platform/engine/audio/null/NullAudio.h"
#include "services/ServicesTypes.h"
#include "services/audio/WorldAudioPool.h"
#include "services/pool/PoolSystem.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

namespace {
struct World {
    TestEngine e;
    AudioModule& audio;
    // The comma expression registers both sets of types before InstallAudio runs, and binds the
    // reference to its result. The engine is declared first, so it already exists here.
    World() : audio((RegisterAudioTypes(e.types()), RegisterServicesTypes(e.types()), InstallAudio(e, AudioBackend::Null))) {}
    std::shared_ptr<AudioClip> Clip(const char* name) {
        auto c = AudioClip::Create(name, 4410, 1, 44100, false);
        std::vector<float> s(4410, 0.5f);
        c->SetData(s, 0);
        return c;
    }
};
} // namespace

TEST(WorldAudio, ThirtyThreeRequestsReuseTheFirstSource) {
    World w;
    w.e.scene().CreateObject("Pools").AddComponent<PoolSystem>();
    auto prefab = MakeTemplate(w.e, "WorldSFX");
    prefab->root().AddComponent<AudioSource>().spatialBlend = 1;
    auto& wap = w.e.scene().CreateObject("WorldAudio").AddComponent<WorldAudioPool>();
    wap.WorldSFXSourcePrefab = prefab;
    EXPECT_EQ(WorldAudioPool::GetWorldSFXSource(w.e), nullptr) << "before Init ran";
    EXPECT_EQ(w.e.Claim(LogLevel::Error, "No pool was init with this prefab"), 1);
    w.e.Frame(0.02f); // starts: Init makes the 32 sources
    std::vector<AudioSource*> got;
    // Requests 0 to 31 use up the 32 sources; request 32 wraps round to the first.
    for (int i = 0; i < 33; ++i) got.push_back(WorldAudioPool::GetWorldSFXSource(w.e));
    EXPECT_EQ(got[32], got[0]);
    EXPECT_NE(got[31], got[0]);
}

TEST(WorldAudio, RandomPlayerVariesClipsAndPitch) {
    World w;
    SceneObject& o = w.e.scene().CreateObject("Feet");
    auto& src = o.AddComponent<AudioSource>();
    auto& rp = o.AddComponent<RandomPlayer>();
    rp.Clips = {w.Clip("step1"), w.Clip("step2"), w.Clip("step3")};
    // With even picks among three clips, the chance that 60 plays miss one is below one in a
    // billion.
    for (int i = 0; i < 60; ++i) rp.PlayRandom();
    w.e.Frame(0.02f);
    std::set<std::string> heard;
    for (auto& r : w.audio.nullAudio()->played()) {
        heard.insert(r.clipName);
        EXPECT_FLOAT_EQ(r.pitch, 1.0f) << "PitchMin = PitchMax = 1";
    }
    EXPECT_EQ(heard.size(), 3u);
    rp.PlayClip(w.Clip("jump"), 0.8f, 1.1f);
    EXPECT_GE(src.pitch, 0.8f);
    EXPECT_LE(src.pitch, 1.1f);
    rp.Clips.clear();
    EXPECT_EQ(rp.GetRandomClip(), nullptr);
    rp.PlayRandom(); // nothing
}
