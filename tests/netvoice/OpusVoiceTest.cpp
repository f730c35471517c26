// The compact voice format: its packets and codec, the jitter buffer under a link that reorders,
// delays, duplicates and loses frames, the voice detector, and whole games on loopback in every mix of
// games that speak both formats and games that speak the raw one alone; mute and push-to-talk.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "netvoice/hud/VoiceHud.h"
#include "netvoice/panel/VoicePanel.h"
#include "netvoice/voice/JitterBuffer.h"
#include "netvoice/voice/OpusVoiceFormat.h"
#include "netvoice/voice/VoiceGate.h"
#include "platform/engine/audio/null/NullAudio.h"
#include "platform/engine/prefs/Preferences.h"
#include "platform/engine/ui/Text.h"
#include "platform/engine/ui/Toggle.h"
#include "platform/engine/ui/UiImage.h"
#include "tests/netvoice/YardSession.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// The tone's pitch (from its upward zero crossings) and level (RMS) over `s` at `rate`, skipping the
// first `skipSeconds` (the codec's and the buffer's start).
struct ToneStats {
    double frequency = 0, rms = 0;
};
ToneStats Measure(std::span<const float> s, int rate, double skipSeconds = 0.3) {
    const std::size_t skip = std::min(s.size(), std::size_t(skipSeconds * rate));
    s = s.subspan(skip);
    ToneStats t;
    if (s.size() < 2) return t;
    double energy = 0;
    int crossings = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        energy += double(s[i]) * s[i];
        if (i > 0 && s[i - 1] < 0 && s[i] >= 0) ++crossings;
    }
    t.rms = std::sqrt(energy / double(s.size()));
    t.frequency = crossings / (double(s.size()) / rate);
    return t;
}
// The test tone: 440 Hz at amplitude 0.5 (RMS 0.354), through a lossy codec: pitch within 2 %, level
// within 15 %.
::testing::AssertionResult IsTheTone(std::span<const float> s, int rate, double skipSeconds = 0.3) {
    const ToneStats t = Measure(s, rate, skipSeconds);
    if (std::fabs(t.frequency - 440) > 440 * 0.02 || std::fabs(t.rms - 0.5 / std::sqrt(2.0)) > 0.354 * 0.15)
        return ::testing::AssertionFailure() << t.frequency << " Hz at RMS " << t.rms << " over " << s.size() << " samples";
    return ::testing::AssertionSuccess();
}

std::vector<float> Tone24k(long long first, long long count) {
    std::vector<float> out;
    for (long long k = first; k < first + count; ++k) out.push_back(TestToneCapture::Sample(TestToneSettings{}, k, voice::kOpusRate));
    return out;
}

} // namespace

TEST(OpusFormat, PacketsCarryTheToneAtItsPitchAndLevelInAFewKilobytesASecond) {
    voice::VoiceEncoder enc;
    voice::VoiceDecoder dec;
    ASSERT_TRUE(enc.ok() && dec.ok()) << enc.error();
    const std::vector<float> tone = Tone24k(0, voice::kOpusRate * 2);
    std::vector<float> heard(voice::kOpusFrameSamples), all;
    std::vector<std::uint8_t> frame, packet;
    std::size_t bytes = 0;
    for (int f = 0; f + 1 < 100; f += 2) { // two seconds, two frames a packet
        voice::BeginOpusPacket(packet, std::uint16_t(65530 + f)); // the numbers wrap on the way
        for (int k = 0; k < 2; ++k) {
            const std::span<const float> in(tone.data() + (f + k) * voice::kOpusFrameSamples, voice::kOpusFrameSamples);
            ASSERT_TRUE(enc.Encode(in, frame));
            ASSERT_GE(frame.size(), 1u);
            ASSERT_LE(frame.size(), voice::kMaxOpusFrameBytes);
            voice::AppendOpusFrame(packet, frame);
        }
        bytes += packet.size();
        voice::OpusPacketView view;
        ASSERT_EQ(voice::ParseOpusPacket(&packet, view), voice::OpusCheck::Ok);
        ASSERT_EQ(view.frameCount, 2);
        EXPECT_EQ(view.firstFrame, std::uint16_t(65530 + f));
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(dec.Decode(view.frames[std::size_t(k)], heard));
            all.insert(all.end(), heard.begin(), heard.end());
        }
    }
    EXPECT_TRUE(IsTheTone(all, voice::kOpusRate));
    EXPECT_LE(bytes / 2, 3400u) << "about 24 kbit/s, framing included";
    // A lost frame is filled in from what came before: still the tone, fading, no hole.
    dec.Conceal(heard);
    const ToneStats concealed = Measure(heard, voice::kOpusRate, 0);
    EXPECT_NEAR(concealed.frequency, 440, 440 * 0.05);
    EXPECT_GT(concealed.rms, 0.1);
}

TEST(OpusFormat, PacketsThatAreNotWhole20msFramesAreRefused) {
    voice::VoiceEncoder enc;
    std::vector<std::uint8_t> good;
    ASSERT_TRUE(enc.Encode(Tone24k(0, voice::kOpusFrameSamples), good));
    auto packet = [&](std::vector<std::vector<std::uint8_t>> frames) {
        std::vector<std::uint8_t> p;
        voice::BeginOpusPacket(p, 7);
        for (auto& f : frames) voice::AppendOpusFrame(p, f);
        return p;
    };
    std::vector<std::uint8_t> truncated = packet({good});
    truncated.pop_back();
    std::vector<std::uint8_t> emptyFrame = packet({good});
    emptyFrame.push_back(0);
    const std::vector<std::uint8_t> fortyMs = packet({{0x10, 0xaa, 0xbb}}); // a 40 ms SILK frame
    struct Case {
        const char* what;
        std::optional<std::vector<std::uint8_t>> bytes;
        voice::OpusCheck expected;
    } cases[] = {
        {"one frame", packet({good}), voice::OpusCheck::Ok},
        {"eight frames", packet(std::vector<std::vector<std::uint8_t>>(8, good)), voice::OpusCheck::Ok},
        {"nine frames", packet(std::vector<std::vector<std::uint8_t>>(9, good)), voice::OpusCheck::TooManyFrames},
        {"no array", std::nullopt, voice::OpusCheck::Missing},
        {"only the number", std::vector<std::uint8_t>{1, 0}, voice::OpusCheck::TooShort},
        {"a frame cut short", truncated, voice::OpusCheck::TooShort},
        {"a frame of no bytes", emptyFrame, voice::OpusCheck::BadFrame},
        {"a 40 ms frame", fortyMs, voice::OpusCheck::BadFrame},
    };
    for (const Case& c : cases) {
        voice::OpusPacketView view;
        EXPECT_EQ(voice::ParseOpusPacket(c.bytes ? &*c.bytes : nullptr, view), c.expected) << c.what;
    }
}

namespace {

// A link that delays each frame by a base plus random jitter, drops some, sends one twice and holds
// one back far too long; and a listener's output that takes frames as its queue runs low, once every
// 1/60 s, like the game does.
struct FaultyLink {
    struct InFlight {
        double at;
        std::uint16_t number;
    };
    std::vector<InFlight> flight;
    std::mt19937 rng{7};
    double jitter = 0.06;
    void Send(std::uint16_t number, double now, double extra = 0) {
        std::uniform_real_distribution<double> d(0, jitter);
        flight.push_back({now + 0.01 + d(rng) + extra, number});
    }
};

struct Listener {
    voice::JitterBuffer jb;
    double now = 0, queued = 0;
    double lead = 0.03;
    std::vector<int> order;  // frame numbers played, in order
    int conceals = 0, starvedWhilePlaying = 0;
    std::vector<std::uint8_t> bytes;

    void Tick(FaultyLink& link) {
        const double dt = 1.0 / 60;
        now += dt;
        const bool wasPlaying = jb.playing();
        if (queued < dt && wasPlaying) ++starvedWhilePlaying;
        queued = std::max(0.0, queued - dt);
        std::erase_if(link.flight, [&](const FaultyLink::InFlight& f) {
            if (f.at > now) return false;
            const std::uint8_t payload[2] = {std::uint8_t(f.number & 0xff), std::uint8_t(f.number >> 8)};
            jb.Put(f.number, payload, now);
            return true;
        });
        jb.SetOutputLead(lead);
        while (queued < lead) {
            const auto next = jb.Pop(now, queued, bytes);
            if (next == voice::JitterBuffer::Next::Idle) break;
            if (next == voice::JitterBuffer::Next::Frame) order.push_back(bytes[0] | (bytes[1] << 8));
            else ++conceals;
            queued += 0.02;
        }
    }
};

} // namespace

TEST(JitterBuffer, ReorderedLateDuplicatedAndLostFramesPlayInOrderAtAnEvenPaceAndTheDepthFollowsTheJitter) {
    FaultyLink link;
    Listener l;
    double sendTime = 0;
    int number = 0;
    std::vector<int> lost;
    // Talks for `seconds`, frames every 20 ms, then falls silent for `silence` (numbers go on).
    auto talk = [&](double seconds, double silence, double jitter, int lossEvery) {
        link.jitter = jitter;
        const double end = sendTime + seconds;
        while (sendTime < end) {
            if (lossEvery && number % lossEvery == lossEvery / 2) lost.push_back(number);
            else link.Send(std::uint16_t(number), sendTime);
            ++number;
            sendTime += 0.02;
            while (l.now + 1.0 / 60 <= sendTime) l.Tick(link);
        }
        const double quiet = sendTime + silence;
        number += int(std::lround(silence / 0.02));
        while (l.now < quiet) l.Tick(link);
        sendTime = quiet;
    };

    // 4 s with up to 60 ms of jitter (three frames: they arrive out of order), one frame in 25 lost,
    // one sent twice and one held back half a second.
    link.Send(40, 40 * 0.02);             // an early duplicate of frame 40
    link.Send(60, 60 * 0.02, 0.5);        // frame 60 also comes again, half a second late
    talk(4, 0.5, 0.06, 25);
    const voice::JitterBuffer::Stats a = l.jb.stats();
    EXPECT_FALSE(l.jb.playing()) << "the silence ended the spurt";
    EXPECT_TRUE(std::is_sorted(l.order.begin(), l.order.end()));
    EXPECT_EQ(std::adjacent_find(l.order.begin(), l.order.end()), l.order.end()) << "each frame once";
    EXPECT_EQ(a.duplicates, 1);
    EXPECT_GE(a.late, 1) << "the frame held back";
    // Every frame not lost was played, but for a few while the depth first grew to the jitter.
    const int sent = int(200 - lost.size());
    EXPECT_GE(int(l.order.size()), sent - 3);
    for (int n : lost) EXPECT_EQ(std::count(l.order.begin(), l.order.end(), n), 0);
    EXPECT_GE(a.concealed, long(lost.size())) << "each lost frame is concealed";
    EXPECT_LE(a.concealed, long(lost.size()) + 3);
    EXPECT_EQ(l.starvedWhilePlaying, 0) << "an even pace: the output never ran dry within the spurt";
    EXPECT_GT(l.jb.delay(), 0.06) << "deep enough for 60 ms of jitter";
    EXPECT_EQ(a.spurts, 1);

    // Calm: the next spurt starts at once at the delay measured, and the depth comes down.
    const std::size_t before = l.order.size();
    talk(6, 0.5, 0.004, 0);
    const voice::JitterBuffer::Stats b = l.jb.stats();
    EXPECT_EQ(b.spurts, 2);
    EXPECT_EQ(b.inserted, a.inserted) << "the new spurt needs no frame inserted";
    EXPECT_GE(int(l.order.size() - before), 298) << "all of the calm spurt plays, but a frame skipped to come down";
    EXPECT_LT(l.jb.targetDelay(), 0.065) << "the output's lead (30 ms) and half a frame on top of 4 ms of jitter";
    EXPECT_TRUE(std::is_sorted(l.order.begin(), l.order.end()));

    // Stormy: 150 ms of jitter in the middle of a spurt deepens the buffer at once.
    talk(1, 0, 0.004, 0);
    talk(3, 0.5, 0.15, 0);
    const voice::JitterBuffer::Stats c = l.jb.stats();
    EXPECT_GT(c.inserted, b.inserted);
    EXPECT_GT(l.jb.targetDelay(), 0.14);
    EXPECT_EQ(l.starvedWhilePlaying, 0);
    EXPECT_TRUE(std::is_sorted(l.order.begin(), l.order.end()));
}

TEST(VoiceGateTest, SpeechPassesWithItsHangOverAndSteadyNoiseDoesNot) {
    voice::VoiceGate gate(voice::kOpusFrameSamples, voice::kOpusRate, 10);
    ASSERT_TRUE(gate.ok());
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0, 0.003f);
    std::vector<float> frame(voice::kOpusFrameSamples);
    long long k = 0;
    auto run = [&](int frames, bool speech) {
        int passed = 0;
        for (int f = 0; f < frames; ++f) {
            for (float& v : frame) {
                const double t = double(k++) / voice::kOpusRate;
                // Speech-like: a voice at 140 Hz with its harmonics, its loudness changing 4 times a second.
                double s = 0;
                if (speech)
                    for (int h = 1; h <= 8; ++h) s += std::sin(2 * M_PI * 140 * h * t) * 0.25 / h;
                v = float(s * (0.6 + 0.4 * std::sin(2 * M_PI * 4 * t))) + noise(rng);
            }
            passed += gate.Process(frame) ? 1 : 0;
        }
        return passed;
    };
    run(100, false); // the suppressor learns the room (two seconds)
    EXPECT_LE(run(100, false), 5) << "steady noise is not sent";
    EXPECT_GE(run(50, true), 45) << "speech is";
    EXPECT_EQ(run(10, false), 10) << "the hang-over keeps the end of the word";
    EXPECT_LE(run(50, false), 5);
}

// ---- whole games ----------------------------------------------------------------------------------

namespace {

void Name(Yard& y, const char* name) { Prefs(*y.e).SetString("username", name); }

} // namespace

// A dedicated server with two games that speak both formats and one that speaks the raw one alone:
// Opus to Opus, raw to Opus and Opus to raw, each checked on what the listener plays.
TEST(VoiceMix, EveryMixOfOldAndNewGamesHearsTheOthersTone) {
    Yard server, ann, bea, old(Speaks::RawOnly);
    Name(ann, "Ann");
    Name(bea, "Bea");
    Name(old, "Old");
    ASSERT_TRUE(StartSession(server, false, {&ann, &bea, &old}));
    const int ca = ann->connectionId(), cb = bea->connectionId(), co = old->connectionId();
    Heard atAnn, atBea, atOld;
    atAnn.Listen(ann);
    atBea.Listen(bea);
    atOld.Listen(old);
    const std::vector<Yard*> all{&server, &ann, &bea, &old};
    const std::size_t second = voice::kOpusRate;
    ASSERT_TRUE(RunUntil(all, [&] {
        return atBea.Streamed(ca) >= 2 * second && atAnn.Streamed(co) >= 2 * second && atOld.Of(ca) >= 2 * 20000;
    }, 600));
    EXPECT_EQ(ann.Voice(ca)->sendFormat(), kVoiceOpus);
    EXPECT_EQ(old.Voice(co)->sendFormat(), kVoiceRaw);
    EXPECT_TRUE(IsTheTone(atBea.streamed[ca], voice::kOpusRate)) << "Opus to Opus";
    EXPECT_TRUE(IsTheTone(atAnn.streamed[co], voice::kOpusRate)) << "raw to Opus, encoded by the server";
    EXPECT_TRUE(IsTheTone(atOld.samples[ca], 20000)) << "Opus to raw, decoded by the server";
    // The raw-only game gets the raw format only, by its rules: clips named "ear", mono, at 20000 a
    // second, none shorter than the minimum.
    EXPECT_TRUE(atOld.wrongFormat.empty());
    EXPECT_EQ(atOld.Streamed(ca), 0u);
    for (int n : atOld.clips[ca]) EXPECT_GE(n, 8350);
    EXPECT_GT(old.Count(LogLevel::Info, "RpcSend "), 0);
    EXPECT_TRUE(atAnn.clips.empty() && atBea.clips.empty()) << "games of both formats get Opus only";
    // Nobody hears itself; names go between the games that said hello.
    EXPECT_EQ(atAnn.Streamed(ca) + atBea.Streamed(cb) + atOld.Of(co), 0u);
    EXPECT_EQ(bea.Voice(ca)->playerName(), "Ann");
    EXPECT_EQ(ann.Voice(cb)->playerName(), "Bea");
    EXPECT_EQ(ann.Voice(co)->playerName(), "Player " + std::to_string(co));
    EXPECT_EQ(old.Voice(ca)->playerName(), "Player " + std::to_string(ca));
    // On loopback nothing is lost, and a voice plays without a hole.
    const voice::JitterBuffer& jb = bea.Voice(ca)->jitterBuffer();
    EXPECT_EQ(jb.stats().concealed, 0);
    EXPECT_EQ(jb.stats().spurts, 1);
    EXPECT_TRUE(bea.Voice(ca)->heard());
    const StreamRecord* r = nullptr;
    for (const StreamRecord& s : bea.e->module<AudioModule>()->nullAudio()->streams())
        if (s.source.find("Head") != std::string::npos && !s.ended) r = &s;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->frequency, voice::kOpusRate);
    EXPECT_EQ(r->starvations, 0) << "the ear's stream never ran dry";
}

// A host speaks both formats and plays for its own player; a raw-only client of it.
TEST(VoiceMix, AHostAndARawOnlyClientHearEachOther) {
    Yard host, old(Speaks::RawOnly);
    ASSERT_TRUE(StartSession(host, true, {&old}));
    const int co = old->connectionId();
    Heard atHost, atOld;
    atHost.Listen(host);
    atOld.Listen(old);
    ASSERT_TRUE(RunUntil({&host, &old}, [&] {
        return atHost.Streamed(co) >= 2 * voice::kOpusRate && atOld.Of(kLocalConnection) >= 2 * 20000;
    }, 600));
    EXPECT_EQ(host.Voice(kLocalConnection)->sendFormat(), kVoiceOpus);
    EXPECT_TRUE(IsTheTone(atHost.streamed[co], voice::kOpusRate));
    EXPECT_TRUE(IsTheTone(atOld.samples[kLocalConnection], 20000));
    EXPECT_EQ(atHost.Streamed(kLocalConnection), 0u);
}

// Muting a player on the panel stops that player's voice here and nowhere else, and is remembered.
TEST(VoiceMute, MutingOnThePanelStopsThatPlayerOnlyAndIsRemembered) {
    Yard server, ann, bea, lee;
    Name(ann, "Ann");
    Name(bea, "Bea");
    ASSERT_TRUE(StartSession(server, false, {&ann, &bea, &lee}));
    const int ca = ann->connectionId(), cb = bea->connectionId();
    Heard atLee, atBea;
    atLee.Listen(lee);
    atBea.Listen(bea);
    const std::vector<Yard*> all{&server, &ann, &bea, &lee};
    ASSERT_TRUE(RunUntil(all, [&] { return atLee.Streamed(ca) > 0 && atLee.Streamed(cb) > 0 && lee.Voice(ca)->playerName() == "Ann"; }));

    VoicePanel* panel = lee.e->scene().FindObjectOfType<VoicePanel>();
    ASSERT_NE(panel, nullptr);
    RunFor(all, 2);
    ASSERT_EQ(panel->listed().size(), 2u);
    SceneObject* row = nullptr;
    for (int i = 1; i <= 2; ++i)
        if (SceneObject* o = lee.e->scene().Find("Voice Panel/Voice/Player " + std::to_string(i));
            o && o->GetComponentInChildren<Text>()->text == "Mute Ann")
            row = o;
    ASSERT_NE(row, nullptr) << "a row for Ann";
    row->GetComponent<Toggle>()->SetIsOn(true); // a tap on it
    EXPECT_TRUE(lee.Voice(ca)->muted());
    RunFor(all, 3);
    const std::size_t annBefore = atLee.Streamed(ca), beaBefore = atLee.Streamed(cb), atBeaBefore = atBea.Streamed(ca);
    RunFor(all, 60);
    EXPECT_EQ(atLee.Streamed(ca), annBefore) << "Ann is not played for Lee";
    EXPECT_FALSE(lee.Voice(ca)->heard());
    EXPECT_FALSE(lee.Voice(ca)->audioSourceEar->isPlaying());
    EXPECT_GT(atLee.Streamed(cb), beaBefore + voice::kOpusRate / 2) << "Bea still is";
    EXPECT_GT(atBea.Streamed(ca), atBeaBefore + voice::kOpusRate / 2) << "and Bea still hears Ann";
    EXPECT_EQ(Prefs(*lee.e).GetInt("voiceMute:Ann"), 1);
    EXPECT_TRUE(VoiceChat::Of(*lee.e).IsMuted("Ann"));
    EXPECT_FALSE(VoiceChat::Of(*lee.e).IsMuted("Bea"));

    // Unmuted, Ann is heard again and the store forgets her.
    row->GetComponent<Toggle>()->SetIsOn(false);
    RunFor(all, 30);
    EXPECT_GT(atLee.Streamed(ca), annBefore);
    EXPECT_FALSE(Prefs(*lee.e).HasKey("voiceMute:Ann"));
}

// With push-to-talk on, nothing leaves while the talk button is up; in either format.
TEST(VoicePushToTalk, NothingIsSentWhileTheTalkButtonIsUp) {
    Yard server, talker, old(Speaks::RawOnly), lee;
    VoiceChat::Of(*talker.e).SetPushToTalk(true);
    VoiceChat::Of(*old.e).SetPushToTalk(true);
    ASSERT_TRUE(StartSession(server, false, {&talker, &old, &lee}));
    const int ct = talker->connectionId(), co = old->connectionId();
    Heard atLee;
    atLee.Listen(lee);
    const std::vector<Yard*> all{&server, &talker, &old, &lee};
    RunFor(all, 90);
    EXPECT_EQ(atLee.Streamed(ct) + atLee.Streamed(co), 0u);
    EXPECT_EQ(server->stats().Refusals("voice_too_short"), 0u);
    EXPECT_EQ(server.Count(LogLevel::Info, "CmdSend:src "), 0);
    EXPECT_FALSE(talker.Voice(ct)->speaking());
    SceneObject* talk = talker.e->scene().Find("Touch Overlay/Talk");
    ASSERT_NE(talk, nullptr);
    EXPECT_TRUE(talk->activeSelf()) << "the on-screen talk button shows with push-to-talk";
    bool shownAtLee = true;
    for (Transform* child : lee.e->scene().Find("Touch Overlay")->transform().children())
        if (child->object().name() == "Talk") shownAtLee = child->object().activeSelf();
    EXPECT_FALSE(shownAtLee) << "and only then";

    // Held for half a second: the talker is heard for about that long, and its meter shows.
    talker.Script("0 button Talk down\n30 button Talk up");
    old.Script("0 button Talk down\n12 button Talk up"); // 0.2 s: less than one raw packet
    RunFor(all, 15);
    EXPECT_TRUE(talker.Voice(ct)->speaking());
    VoiceHud* hud = talker.Of<VoiceHud>(ct);
    ASSERT_NE(hud, nullptr);
    EXPECT_TRUE(hud->meter->activeSelf()) << "the meter shows while the player speaks";
    EXPECT_GT(hud->meterFill->fillAmount(), 0.5f) << "the tone is loud";
    RunFor(all, 75);
    const double heard = double(atLee.Streamed(ct)) / voice::kOpusRate;
    EXPECT_NEAR(heard, 0.5, 0.12);
    // The raw-only game's push ends with one packet filled up with silence to the minimum.
    ASSERT_EQ(atLee.Streamed(co) > 0 || atLee.Of(co) > 0, true);
    EXPECT_EQ(server.Count(LogLevel::Info, "CmdSend:src 33400"), 1);
    const std::size_t after = atLee.Streamed(ct) + atLee.Streamed(co);
    RunFor(all, 60);
    EXPECT_EQ(atLee.Streamed(ct) + atLee.Streamed(co), after) << "released: nothing more";
    EXPECT_FALSE(talker.Voice(ct)->speaking());
    EXPECT_FALSE(hud->meter->activeSelf());
}

// The talk key is the player's: chosen on the panel (a click, then the key), it replaces the scene's
// key and is remembered; the gamepad's binding stays; a key that already means something is refused;
// and with latching a tap of TALK starts talking and the next stops it.
TEST(VoicePushToTalk, TheTalkKeyIsChosenOnThePanelAndRememberedAndTheButtonCanLatch) {
    Yard server, talker, lee;
    VoiceChat& chat = VoiceChat::Of(*talker.e);
    chat.SetPushToTalk(true);
    ASSERT_TRUE(StartSession(server, false, {&talker, &lee}));
    const int ct = talker->connectionId();
    Heard atLee;
    atLee.Listen(lee);
    const std::vector<Yard*> all{&server, &talker, &lee};
    VoicePanel* panel = talker.e->scene().FindObjectOfType<VoicePanel>();
    ASSERT_NE(panel, nullptr);
    RunFor(all, 2);
    EXPECT_EQ(panel->talkKeyLabel->text, "Talk key: T (click to change)");
    // The touch overlay's help line names the key in force too.
    auto hint = [](Yard& y) {
        SceneObject* o = y.e->scene().Find("Touch Overlay/Hint");
        Text* t = o ? o->GetComponent<Text>() : nullptr;
        return t ? t->text : std::string("(no hint)");
    };
    EXPECT_NE(hint(talker).find("TALK, T or LB: talk"), std::string::npos) << hint(talker);
    // Heard for how long in `rounds` frames of `script`.
    auto heardDuring = [&](const std::string& script, int rounds) {
        const std::size_t before = atLee.Streamed(ct);
        if (!script.empty()) talker.Script(script);
        RunFor(all, rounds);
        return double(atLee.Streamed(ct) - before) / voice::kOpusRate;
    };

    talker.Script("0 click \"Voice Panel/Voice/Talk Key\"\n3 key W down\n4 key W up");
    RunFor(all, 6);
    EXPECT_FALSE(panel->choosingKey());
    EXPECT_NE(panel->talkKeyLabel->text.find("W cannot be the talk key"), std::string::npos) << panel->talkKeyLabel->text;
    EXPECT_TRUE(chat.talkKey().empty()) << "a refused key is not remembered";
    talker.Script("0 click \"Voice Panel/Voice/Talk Key\"\n3 key B down\n4 key B up");
    RunFor(all, 6);
    EXPECT_EQ(chat.talkKey(), "B");
    EXPECT_EQ(Prefs(*talker.e).GetString("voiceTalkKey"), "B");
    EXPECT_EQ(panel->talkKeyLabel->text, "Talk key: B (click to change)");
    EXPECT_NE(hint(talker).find("TALK, B or LB: talk"), std::string::npos) << hint(talker);
    EXPECT_NE(hint(lee).find("TALK, T or LB: talk"), std::string::npos) << "another game keeps its own\n" << hint(lee);
    RunFor(all, 30);

    EXPECT_LT(heardDuring("0 key T down\n30 key T up", 75), 0.05) << "the scene's key no longer talks";
    EXPECT_NEAR(heardDuring("0 key B down\n30 key B up", 75), 0.5, 0.12);
    EXPECT_NEAR(heardDuring("0 pad LeftShoulder down\n30 pad LeftShoulder up", 75), 0.5, 0.12) << "nor the gamepad's";
    EXPECT_NEAR(heardDuring("0 button Talk down\n30 button Talk up", 75), 0.5, 0.12) << "nor the touch button's";

    // Latching: a tap starts, the next tap a second later stops.
    chat.SetTalkLatch(true);
    EXPECT_EQ(Prefs(*talker.e).GetInt("voiceTalkLatch"), 1);
    EXPECT_NEAR(heardDuring("0 button Talk down\n2 button Talk up\n60 button Talk down\n62 button Talk up", 120), 1.0, 0.15);
    EXPECT_FALSE(talker.Voice(ct)->talking());
    EXPECT_LT(heardDuring("", 60), 0.05) << "stopped";

    // The next session of this game (the store as it was left) talks with B from its start.
    Yard again;
    Prefs(*again.e).SetString("voiceTalkKey", Prefs(*talker.e).GetString("voiceTalkKey"));
    VoiceChat::Of(*again.e).SetPushToTalk(true);
    again.ConnectTo(server);
    const std::vector<Yard*> withAgain{&server, &talker, &lee, &again};
    ASSERT_TRUE(RunUntil(withAgain, [&] { return again.PlayerCount() == 3; }));
    RunFor(withAgain, 2);
    EXPECT_EQ(VoiceChat::Of(*again.e).TalkKeyText("Talk"), "B");
    EXPECT_NE(hint(again).find("TALK, B or LB: talk"), std::string::npos) << hint(again);
}

// A client that joins from the menu loads the yard already connected: its voice panel shows from
// the yard's first frame on.
TEST(VoicePanelShown, InAYardLoadedWhileConnected) {
    Yard server, ann;
    ASSERT_TRUE(ann.e->scenes().LoadSceneNow("menu"));
    ASSERT_TRUE(server->StartServer());
    ann.ConnectTo(server);
    ASSERT_TRUE(RunUntil({&server, &ann}, [&] { return ann.e->scene().name() == kYardScene && ann.PlayerCount() == 1; }));
    RunFor({&server, &ann}, 3);
    VoicePanel* panel = ann.e->scene().FindObjectOfType<VoicePanel>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->panel);
    EXPECT_TRUE(panel->panel->activeSelf());
}
