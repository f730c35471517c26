/*
 * Exercises audio sources, listeners and voices against the null backend, which plays nothing
 * audible but exposes its live voices, play records and streams. Sound moves on only when a test
 * steps frames, so positions and end times can be worked out exactly. Play calls act at once with
 * the source's current values, while later changes to a source reach its running voices during the
 * next frame; hence the single frames before many checks. A play record keeps the starting values,
 * and a voice shows the current ones. The last tests cover scene files, templates, a failed output
 * device and streaming.
 */
#include <gtest/gtest.h>
#include <cmath>
#include "platform/engine/audio/Audio.h"
#include "platform/engine/audio/null/NullAudio.h"
#include "platform/engine/core/SceneFile.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// A clip of `seconds` at 1000 frames per second: positions in frames read as milliseconds.
std::shared_ptr<AudioClip> Clip(const char* name, double seconds) {
    // The conversion truncates, so durations should come to whole milliseconds. The tests use
    // these clips for their length and identity and write no samples into them.
    return AudioClip::Create(name, int(seconds * 1000), 1, 1000, false);
}

// GoogleTest builds a new fixture for each test, so each one starts with its own engine, an empty
// scene and no voices.
struct AudioFixture : ::testing::Test {
    TestEngine e;
    // Both pointers are borrowed from the installed module and are set in SetUp, not in the
    // constructor.
    AudioModule* audio = nullptr;
    NullAudio* null = nullptr;

    void SetUp() override {
        // Tests below that only add sources in code do without this call; those that read
        // components from scene or template files make it first.
        RegisterAudioTypes(e.types());
        audio = &InstallAudio(e, AudioBackend::Null);
        null = audio->nullAudio();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // pointer unchecked.
        ASSERT_TRUE(null);
    }
    // Adds a source on an object of its own, at the origin unless told otherwise. The scene owns
    // both; the reference is good until the object is destroyed.
    AudioSource& Source(const char* name, Vector3 at = {}) {
        SceneObject& o = e.scene().CreateObject(name);
        o.transform().SetPosition(at);
        auto& s = o.AddComponent<AudioSource>();
        return s;
    }
    // Frames of 0.025 s until the source falls silent; -1 if it is still playing after `limit`.
    int FramesUntilSilent(const AudioSource& s, int limit = 400) {
        // The frame in which the sound ends counts as a whole one, even if the sound stops halfway
        // through it.
        for (int i = 1; i <= limit; ++i) {
            e.Frame(0.025f);
            if (!s.isPlaying()) return i;
        }
        return -1;
    }
};

} // namespace

TEST_F(AudioFixture, OverlappingOneShotsOnOneSourceAreBothHeard) {
    AudioSource& s = Source("Gun");
    auto shot = Clip("shot", 0.45), shell = Clip("shell", 0.2);
    s.PlayOneShot(shot);
    e.Frame(0.1f);
    s.PlayOneShot(shell);
    s.PlayOneShot(shot); // the same clip twice overlaps as well
    // Asserted before the indexing below, which would be out of bounds if a play had replaced an
    // earlier one.
    ASSERT_EQ(null->voices().size(), 3u);
    EXPECT_EQ(s.oneShotCount(), 3);
    ASSERT_EQ(null->played().size(), 3u);
    EXPECT_EQ(null->played()[0].clipName, "shot");
    EXPECT_EQ(null->played()[1].clipName, "shell");
    // The start is stamped with the backend's clock at the call, here after the 0.1 s frame,
    // without waiting for the next one.
    EXPECT_DOUBLE_EQ(null->played()[1].startTime, null->time());
    EXPECT_TRUE(null->played()[2].oneShot);

    e.StepFrames(3, 0.1f); // 0.4 s after the first shot, 0.3 s after the others: the shell is done
    EXPECT_EQ(s.oneShotCount(), 2);
    EXPECT_TRUE(s.isPlaying());
    e.Frame(0.1f); // the first shot ends, the second has 50 ms to go
    EXPECT_EQ(s.oneShotCount(), 1);
    // The remaining 50 ms fit in the first of these frames; the second only adds margin.
    e.StepFrames(2, 0.1f);
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(null->voices().size(), 0u);
}

TEST_F(AudioFixture, PitchSetAfterAOneShotStartedAppliesToIt) {
    AudioSource& s = Source("Feet");
    auto step = Clip("step", 1.0);
    s.PlayOneShot(step);
    // The id is kept instead of the pointer so that the voice can be looked up again after the
    // frames, with a null result if it had ended.
    const VoiceId voice = null->voices().front()->id;
    e.StepFrames(10, 0.025f); // 250 ms played at pitch 1
    s.pitch = 2;
    s.volume = 0.5f;
    // This frame still plays at the old pitch and adds 25 ms. Were the pitch applied first, 300 ms
    // would be done and the other 700 ms would take exactly 14 frames, so the count of 15 below
    // tells the two orders apart.
    e.Frame(0.025f); // the new values are taken over at the end of this frame
    const NullVoice* v = null->voice(voice);
    ASSERT_TRUE(v);
    EXPECT_FLOAT_EQ(v->params.pitch, 2);
    EXPECT_FLOAT_EQ(v->params.gain, 0.5f);
    EXPECT_FLOAT_EQ(null->played().front().pitch, 1); // the record keeps the values it started with
    // 275 ms done; the other 725 ms go at double speed: 14.5 frames of 25 ms.
    EXPECT_EQ(FramesUntilSilent(s), 15);
}

TEST_F(AudioFixture, PlaybackFollowsUnscaledTimeAndReportsItsPosition) {
    e.time().SetTimeScale(0); // a paused world does not stop sounds
    AudioSource& s = Source("Radio");
    s.SetClip(Clip("song", 0.3));
    s.Play();
    EXPECT_TRUE(s.isPlaying());
    e.StepFrames(2, 0.1f);
    EXPECT_TRUE(s.isPlaying());
    EXPECT_EQ(s.timeSamples(), 200);
    EXPECT_NEAR(s.time(), 0.2f, 1e-4);
    e.StepFrames(2, 0.1f);
    EXPECT_FALSE(s.isPlaying());
    // At 0.4 s the 0.3 s clip has run out, and a finished source reports position 0 instead of the
    // clip's end.
    EXPECT_EQ(s.timeSamples(), 0);

    s.loop = true;
    s.Play();
    e.StepFrames(25, 0.1f); // 2.5 s of a 0.3 s loop
    EXPECT_TRUE(s.isPlaying());
    // Eight full loops take 2.4 s, which leaves 0.1 s into the ninth.
    EXPECT_NEAR(s.time(), 0.1f, 1e-3);
}

TEST_F(AudioFixture, PlayRestartsTheClipAndANewClipStopsIt) {
    AudioSource& s = Source("Speaker");
    auto music = Clip("music", 2.0), ping = Clip("ping", 1.0);
    s.SetClip(music);
    s.Play();
    s.PlayOneShot(ping);
    e.StepFrames(4, 0.1f);
    EXPECT_EQ(s.timeSamples(), 400);
    s.Play(); // restarts the clip; the one-shot goes on
    EXPECT_EQ(s.timeSamples(), 0);
    EXPECT_EQ(s.oneShotCount(), 1);
    EXPECT_EQ(null->voices().size(), 2u);

    s.SetClip(ping); // the clip playing is stopped and released
    EXPECT_EQ(null->voices().size(), 1u);
    EXPECT_TRUE(s.isPlaying()); // the one-shot still is
    // Only the local pointer is left, so the source, the stopped voice and the play record all
    // hold no reference to the clip.
    EXPECT_EQ(music.use_count(), 1);
    s.SetClip(ping); // the same clip again changes nothing
    s.Play();
    // The one-shot and the source's own clip are separate voices, although both play the same
    // samples.
    EXPECT_EQ(null->voices().size(), 2u);
    // Stop ends the one-shots too, unlike SetClip and Play above, which touched only the clip's
    // voice.
    s.Stop();
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(null->voices().size(), 0u);

    s.Play();
    s.Pause();
    // A paused source counts as not playing, although its voice still exists and can go on later.
    EXPECT_FALSE(s.isPlaying());
    e.StepFrames(3, 0.1f);
    EXPECT_EQ(s.timeSamples(), 0); // paused voices keep their place
    s.UnPause();
    e.StepFrames(3, 0.1f);
    EXPECT_TRUE(s.isPlaying());
    EXPECT_EQ(s.timeSamples(), 300);
}

TEST_F(AudioFixture, VoicesFollowTheObjectAndAreHeardFromTheListener) {
    SceneObject& ear = e.scene().CreateObject("Camera");
    ear.AddComponent<AudioListener>();
    AudioSource& s = Source("Bee", {4, 0, 0});
    s.spatialBlend = 1;
    s.PlayOneShot(Clip("buzz", 5));
    // The pointer is read across several frames, which works because the 5 s clip far outlasts the
    // 0.08 s stepped here.
    const NullVoice* v = null->voices().front();
    EXPECT_EQ(v->params.position, Vector3(4, 0, 0));
    // Directions are relative to the listener: x is to its right and z straight ahead. At 4 m the
    // logarithmic rolloff gives a gain of 1/4.
    EXPECT_NEAR(v->params.direction.x, 1, 1e-5);
    EXPECT_NEAR(v->params.gain, 0.25f, 1e-5);

    s.transform().SetPosition({0, 0, 2});
    e.Frame(0.02f);
    EXPECT_EQ(v->params.position, Vector3(0, 0, 2));
    EXPECT_NEAR(v->params.direction.z, 1, 1e-5); // straight ahead
    EXPECT_NEAR(v->params.gain, 0.5f, 1e-5);

    // Only the direction changes; the distance is still 2 m, so the gain would stay at 0.5.
    ear.transform().SetRotation(Quaternion::Euler(0, 90, 0)); // the listener turns right, towards +X
    e.Frame(0.02f);
    EXPECT_NEAR(v->params.direction.x, -1, 1e-5); // so the bee is on its left
    EXPECT_EQ(audio->listener(), ear.GetComponent<AudioListener>());

    audio->SetVolume(0.5f);
    e.Frame(0.02f);
    // The module's volume multiplies the distance gain: 0.5 * 0.5 = 0.25.
    EXPECT_NEAR(v->params.gain, 0.25f, 1e-5);
    ear.SetActive(false); // without a listener sounds are heard from the origin
    e.Frame(0.02f);
    EXPECT_EQ(audio->listener(), nullptr);
    // The listener's rotation is dropped along with it, so the bee at +Z is straight ahead again.
    EXPECT_NEAR(v->params.direction.z, 1, 1e-5);
}

TEST_F(AudioFixture, DistanceAttenuatesBySpatialBlendAndRolloff) {
    // The gain is what distance and blend leave before the 0.8 volume scale is applied.
    struct Case {
        AudioRolloffMode mode;
        float blend, distance, maxDistance, gain;
    };
    const AudioRolloffMode Log = AudioRolloffMode::Logarithmic, Lin = AudioRolloffMode::Linear;
    // With a minimum distance of 1, logarithmic gain is 1 / distance, held at 1 when nearer and at
    // 1/500 beyond the maximum. Linear gain falls to zero at the maximum: 1 - (6 - 1) / (11 - 1) =
    // 0.5. The blend mixes that with full volume: at 0.5 and 4 m, 0.5 + 0.5 * 0.25 = 0.625.
    const Case cases[] = {
        {Log, 1, 0.5f, 500, 1},        {Log, 1, 4, 500, 0.25f},      {Log, 1, 1000, 500, 1.0f / 500},
        {Log, 0.5f, 4, 500, 0.625f},   {Log, 0, 100, 500, 1},        {Lin, 1, 6, 11, 0.5f},
        {Lin, 1, 20, 11, 0},           {Lin, 0.25f, 20, 11, 0.75f},
    };
    // Ten seconds outlast all the cases, so the empty voice list at the end can't be due to clips
    // running out.
    auto clip = Clip("hum", 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "blend " << c.blend << " distance " << c.distance);
        // There is no listener in this test, so the distance is measured from the origin.
        AudioSource& s = Source("Hum", {0, c.distance, 0});
        s.rolloffMode = c.mode;
        s.spatialBlend = c.blend;
        s.maxDistance = c.maxDistance;
        s.PlayOneShot(clip, 0.8f);
        EXPECT_NEAR(null->voices().back()->params.gain, 0.8f * c.gain, 1e-5);
        // The record's volume leaves out the distance, which appears only in the gain.
        EXPECT_NEAR(null->played().back().volume, 0.8f, 1e-6);
        s.mute = true;
        e.Frame(0.01f);
        // Muting brings the gain to zero but keeps the voice running.
        EXPECT_EQ(null->voices().back()->params.gain, 0);
        e.scene().Destroy(s.object());
        e.Frame(0.01f);
    }
    EXPECT_EQ(null->voices().size(), 0u); // destroyed sources stop their voices
}

TEST_F(AudioFixture, DisabledSourcesStopAndPlayOnAwakeWhenEnabled) {
    AudioSource& s = Source("Alarm");
    s.SetClip(Clip("alarm", 1));
    s.loop = true;
    s.PlayOneShot(Clip("beep", 1));
    s.Play();
    // Deactivating the object silences the clip and the one-shot at once, with no frame in
    // between.
    s.object().SetActive(false);
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(null->voices().size(), 0u);
    s.PlayOneShot(Clip("beep", 1)); // refused, with one warning however often it is tried
    s.Play();
    EXPECT_EQ(e.Claim(LogLevel::Warning, "cannot play a disabled audio source"), 1);
    // The test has not touched playOnAwake yet, so this relies on its being on by default.
    s.object().SetActive(true); // playOnAwake
    EXPECT_TRUE(s.isPlaying());
    EXPECT_EQ(null->played().back().clipName, "alarm");
    // Cleared before the component is switched off and on, since enabling would otherwise start
    // the alarm again. This round toggles the component, the one above the whole object.
    s.playOnAwake = false;
    s.SetEnabled(false);
    s.SetEnabled(true);
    EXPECT_FALSE(s.isPlaying());
    s.PlayOneShot(nullptr); // no clip: nothing, quietly
    s.SetClip(nullptr);
    s.Play();
    EXPECT_FALSE(s.isPlaying());
}

TEST_F(AudioFixture, PausingTheModuleHoldsEveryVoice) {
    AudioSource& s = Source("Box");
    s.PlayOneShot(Clip("a", 1));
    audio->SetPaused(true);
    s.PlayOneShot(Clip("b", 1)); // starts paused
    e.StepFrames(5, 0.1f);
    // Neither voice moves: one was halted by the pause, the other created during it.
    for (const NullVoice* v : null->voices()) EXPECT_EQ(v->frame, 0);
    audio->SetPaused(false);
    e.StepFrames(5, 0.1f);
    ASSERT_EQ(null->voices().size(), 2u);
    // 0.5 s at 1000 frames per second is frame 500 for both, so no time from the pause is made up.
    for (const NullVoice* v : null->voices()) EXPECT_NEAR(v->frame, 500, 1e-3);
}

TEST(AudioVoices, TheOldestOneShotMakesRoomWhenAllVoicesAreTaken) {
    TestEngine e;
    AudioConfig config;
    config.backend = AudioBackend::Null;
    // The looping music takes one voice, which leaves three for the gun.
    config.maxVoices = 4;
    AudioModule& audio = InstallAudio(e, config);
    auto& music = e.scene().CreateObject("Music").AddComponent<AudioSource>();
    music.SetClip(AudioClip::Create("music", 1000, 1, 100, false));
    music.loop = true;
    // Started first, the music is the oldest voice, so a choice by age alone would cut it instead
    // of a shot.
    music.Play();
    auto& gun = e.scene().CreateObject("Gun").AddComponent<AudioSource>();
    // Each shot lasts 1 s and the loop only 0.05 s, so shots can go missing only by being cut.
    auto shot = AudioClip::Create("shot", 100, 1, 100, false);
    for (int i = 0; i < 5; ++i) {
        gun.PlayOneShot(shot);
        e.Frame(0.01f);
    }
    EXPECT_EQ(audio.voiceCount(), 4);
    EXPECT_EQ(gun.oneShotCount(), 3);  // the first two shots were cut
    EXPECT_TRUE(music.isPlaying());    // the music was not
    // The count is of plays started, one for the music and five shots, and doesn't drop when a
    // voice is cut.
    EXPECT_EQ(audio.nullAudio()->playCount(), 6u);
}

TEST(AudioEngines, EachEngineHasItsOwnAudio) {
    TestEngine a, b;
    AudioModule& ma = InstallAudio(a, AudioBackend::Null);
    AudioModule& mb = InstallAudio(b, AudioBackend::Null);
    EXPECT_EQ(a.module<AudioModule>(), &ma);
    EXPECT_EQ(b.module<AudioModule>(), &mb);
    auto& s = a.scene().CreateObject("Voice").AddComponent<AudioSource>();
    s.PlayOneShot(AudioClip::Create("hello", 100, 1, 100, false));
    EXPECT_EQ(ma.nullAudio()->playCount(), 1u);
    EXPECT_EQ(mb.nullAudio()->playCount(), 0u);
    // The pointers differ because each engine loads its own copy; clips are not shared between
    // engines.
    EXPECT_NE(a.assets().Load<AudioClip>("sounds/click"), b.assets().Load<AudioClip>("sounds/click"));

    TestEngine silent; // no audio module: sources play nothing and say so by isPlaying
    auto& quiet = silent.scene().CreateObject("Quiet").AddComponent<AudioSource>();
    quiet.PlayOneShot(AudioClip::Create("hello", 100, 1, 100, false));
    EXPECT_FALSE(quiet.isPlaying());
}

TEST(AudioScenes, SourcesAndListenersComeFromSceneFiles) {
    TempDir dir;
    dir.Write("scenes/room.json", R"({"name": "room", "objects": [
        {"id": 1, "name": "Camera", "components": [{"type": "AudioListener"}]},
        {"id": 2, "name": "Fan", "position": [0, 0, 3], "components": [{"type": "AudioSource",
            "clip": {"asset": "sounds/click"}, "loop": true, "volume": 0.5, "pitch": 1.5, "spatialBlend": 1,
            "minDistance": 1, "maxDistance": 10, "rolloffMode": "Linear"}]},
        {"id": 3, "name": "Quiet", "components": [{"type": "AudioSource", "playOnAwake": false,
            "clip": {"asset": "sounds/button"}}]}]})");
    dir.Write("scenes/bad.json", R"({"name": "bad", "objects": [
        {"id": 1, "name": "Fan", "components": [{"type": "AudioSource", "rolloffMode": "Cubic"}]}]})");
    TestEngine e(TestConfig(dir.path()));
    RegisterAudioTypes(e.types());
    AudioModule& audio = InstallAudio(e, AudioBackend::Null);
    ASSERT_TRUE(e.scenes().LoadSceneNow("scenes/room"));
    const NullAudio& null = *audio.nullAudio();
    // Only the fan starts on load, as the other source has playOnAwake turned off.
    ASSERT_EQ(null.played().size(), 1u);
    const PlayRecord& r = null.played().front();
    EXPECT_EQ(r.clipName, "click");
    EXPECT_EQ(r.source, "Fan");
    EXPECT_FLOAT_EQ(r.pitch, 1.5f);
    EXPECT_FLOAT_EQ(r.volume, 0.5f);
    // The fan is 3 m from the camera with a range of 1 to 10, so it loses (3 - 1) / 9 of its gain:
    // 0.5 * 7/9, about 0.389.
    EXPECT_NEAR(r.gain, 0.5f * (1 - 2.0f / 9), 1e-5);
    EXPECT_TRUE(null.voices().front()->params.loop);
    SceneObject* quiet = e.scene().Find("Quiet");
    ASSERT_TRUE(quiet);
    // The clip is resolved during loading even though this source never plays.
    EXPECT_EQ(quiet->GetComponent<AudioSource>()->clip()->name(), "button");

    // One unknown enum value fails the whole scene, and the error names the component and the
    // field.
    EXPECT_FALSE(e.scenes().LoadSceneNow("scenes/bad"));
    EXPECT_EQ(e.Claim(LogLevel::Error, "AudioSource.rolloffMode"), 1);
}

TEST(AudioScenes, TemplateCopiesCarryTheSourceAndPlayWhereTheyAre) {
    TempDir dir;
    dir.Write("resources/WorldSFX.json", R"({"object": {"name": "WorldSFX", "components": [{"type": "AudioSource",
        "playOnAwake": false, "spatialBlend": 1, "maxDistance": 40, "clip": {"asset": "sounds/impact_wood"}}]}})");
    TestEngine e(TestConfig(dir.path()));
    RegisterAudioTypes(e.types());
    AudioModule& audio = InstallAudio(e, AudioBackend::Null);
    auto t = e.assets().Resource<Template>("WorldSFX");
    ASSERT_TRUE(t);
    std::vector<AudioSource*> pool;
    for (int i = 0; i < 3; ++i)
        pool.push_back(e.scene().Instantiate(*t, {float(i), 0, 0}, Quaternion::identity()).GetComponent<AudioSource>());
    EXPECT_EQ(audio.nullAudio()->playCount(), 0u); // not played on creation
    AudioSource& s = *pool[2];
    EXPECT_FLOAT_EQ(s.spatialBlend, 1);
    EXPECT_FLOAT_EQ(s.maxDistance, 40);
    ASSERT_TRUE(s.clip());
    // Compares pointers: the copies refer to the same clip and don't duplicate its samples.
    EXPECT_EQ(s.clip(), pool[0]->clip()); // one shared asset
    s.transform().SetPosition({0, 0, 8});
    // No frame is stepped between these changes and the play, so PlayOneShot has to read the
    // position and pitch itself.
    s.pitch = 0.9f;
    s.PlayOneShot(s.clip());
    const PlayRecord& r = audio.nullAudio()->played().back();
    EXPECT_EQ(r.clipName, "impact_wood");
    EXPECT_EQ(r.position, Vector3(0, 0, 8));
    EXPECT_FLOAT_EQ(r.pitch, 0.9f);
    // The template sets no rolloff mode, so the default logarithmic curve gives 1/8 at 8 m.
    EXPECT_NEAR(r.gain, 1.0f / 8, 1e-6);
}

TEST(AudioBackends, OpenALWithoutADeviceFallsBackToNullWithAWarning) {
    TestEngine e;
    AudioConfig config;
    config.backend = AudioBackend::OpenAL;
    // A name no device should have makes opening fail even on a machine with working sound.
    config.outputDevice = "Propyard: no such output device";
    config.capture = CaptureBackend::None;
    AudioModule& audio = InstallAudio(e, config);
    EXPECT_EQ(e.Claim(LogLevel::Warning, "could not be opened; running without sound"), 1);
    EXPECT_EQ(audio.backend(), AudioBackend::Null);
    ASSERT_TRUE(audio.nullAudio());
    auto& s = e.scene().CreateObject("Still works").AddComponent<AudioSource>();
    s.PlayOneShot(e.assets().Load<AudioClip>("sounds/click"));
    EXPECT_TRUE(s.isPlaying());
}

// A stream plays what is queued in order and without gaps while the queue is kept ahead of it; run
// dry, it waits in silence and plays on from the next samples at once.
TEST_F(AudioFixture, StreamsPlayQueuedPiecesBackToBackAndWaitWhenDry) {
    AudioSource& s = Source("Ear");
    std::vector<float> piece(20); // 20 ms at 1000 frames a second
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = float(i) / 20;
    // Three floats are one and a half stereo frames. Neither this refusal nor the zero rate below
    // may leave a stream behind.
    EXPECT_FALSE(s.QueueSamples(std::span<const float>(piece).first(3), 2, 1000)) << "a partial frame";
    EXPECT_FALSE(s.QueueSamples(piece, 1, 0));
    EXPECT_FALSE(s.isStreaming());
    ASSERT_TRUE(s.QueueSamples(piece, 1, 1000));
    ASSERT_TRUE(s.QueueSamples(piece, 1, 1000));
    EXPECT_TRUE(s.isStreaming());
    EXPECT_TRUE(s.isPlaying());
    EXPECT_EQ(s.queuedSamples(), 40);
    const double start = null->time();
    // Topped up to two pieces every 10 ms frame: it never runs dry.
    for (int i = 0; i < 20; ++i) {
        // Each frame uses 10 of the queued samples, so the queue goes from 40 to 30, is topped up
        // to 50, drops to 40, and so on without running dry.
        e.Frame(0.01f);
        while (s.queuedSamples() < 40) ASSERT_TRUE(s.QueueSamples(piece, 1, 1000));
    }
    ASSERT_EQ(null->streams().size(), 1u);
    // The reference is still read after a second stream has been added, so the backend must keep
    // existing records in place.
    const StreamRecord& r = null->streams().back();
    EXPECT_EQ(r.source, "Ear");
    EXPECT_EQ(r.frequency, 1000);
    EXPECT_EQ(r.starvations, 0);
    ASSERT_GE(r.pieces.size(), 10u);
    // A negative playedAt marks a piece that hasn't started. Piece i is due 20 ms * i after the
    // first, so piece 3 starts at 60 ms.
    for (size_t i = 0; i + 1 < r.pieces.size() && r.pieces[i + 1].playedAt >= 0; ++i)
        EXPECT_NEAR(r.pieces[i].playedAt, start + 0.02 * double(i), 1e-9) << "piece " << i << " follows the one before";
    EXPECT_EQ(r.samples.size(), size_t(r.framesQueued));
    EXPECT_EQ(std::vector<float>(r.samples.begin(), r.samples.begin() + 20), piece);

    // Left alone it plays out and waits, silent, still streaming.
    e.StepFrames(10, 0.01f);
    EXPECT_FALSE(s.isPlaying());
    EXPECT_TRUE(s.isStreaming());
    EXPECT_EQ(s.queuedSamples(), 0);
    // One dry spell counts once, however many frames it lasts.
    EXPECT_EQ(r.starvations, 1);
    // The 40 samples left cover 40 of the 100 ms stepped, which leaves about 60 ms of waiting.
    EXPECT_GT(r.starvedSeconds, 0.05);
    const double late = null->time();
    ASSERT_TRUE(s.QueueSamples(piece, 1, 1000));
    EXPECT_DOUBLE_EQ(r.pieces.back().playedAt, late) << "a waiting stream plays new samples at once";
    EXPECT_EQ(null->streams().size(), 1u) << "the same stream goes on";

    // Pausing holds it; a clip played stops it; another rate starts a new stream.
    s.Pause();
    e.StepFrames(5, 0.01f);
    EXPECT_EQ(s.queuedSamples(), 20);
    s.UnPause();
    // 48 samples at 2400 per second are again 20 ms, but a stream has one fixed rate, so the old
    // one ends and a new one begins.
    ASSERT_TRUE(s.QueueSamples(std::vector<float>(48, 0.1f), 1, 2400));
    EXPECT_EQ(null->streams().size(), 2u);
    EXPECT_TRUE(r.ended);
    s.SetClip(Clip("beep", 0.1));
    s.Play();
    // The clip takes the stream's place, so the source is still playing but no longer streaming.
    EXPECT_FALSE(s.isStreaming());
    EXPECT_TRUE(null->streams().back().ended);
    EXPECT_TRUE(s.isPlaying());
}
