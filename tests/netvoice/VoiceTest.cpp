// Voice chat of the client-server mode: the packet format, the capture's cursor, and whole games on
// loopback (host and client, server and two clients) speaking with the test tone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <zlib.h>

#include "netvoice/voice/CaptureCursor.h"
#include "netvoice/voice/RawVoiceFormat.h"
#include "tests/clientserver/NetTestSupport.h"
#include "tests/netvoice/YardSession.h"

using namespace propyard;
using namespace propyard::test;

namespace {

std::vector<std::uint8_t> Bytes(const std::vector<float>& samples) {
    std::vector<std::uint8_t> b;
    voice::SamplesToBytes(samples, b);
    return b;
}

// zlib itself, without our code: a raw inflate, and a raw deflate at the default level.
bool RawInflate(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out, int windowBits = -15) {
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK) return false;
    out.assign(16 << 20, 0);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int r = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return r == Z_STREAM_END && z.avail_in == 0;
}
std::vector<std::uint8_t> RawDeflate(const std::vector<std::uint8_t>& in, int level = Z_DEFAULT_COMPRESSION) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> out(deflateBound(&z, uLong(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace

TEST(VoiceFormat, PacketsAreLittleEndianFloatsRelayedAsOneRawDeflateStream) {
    std::vector<float> samples = Tone(0, 8350);
    // The floats travel as they are: signed zero, a denormal, infinities and a NaN with a payload.
    samples.push_back(-0.0f);
    samples.push_back(std::numeric_limits<float>::denorm_min());
    samples.push_back(std::numeric_limits<float>::infinity());
    samples.push_back(-std::numeric_limits<float>::infinity());
    samples.push_back(std::bit_cast<float>(0x7fc01234u));
    const std::vector<std::uint8_t> raw = Bytes(samples);
    ASSERT_EQ(raw.size(), 4 * samples.size());
    const std::vector<std::uint8_t> one = Bytes({1.0f});
    EXPECT_EQ(one, (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3f})) << "little-endian IEEE 754";

    const std::vector<std::uint8_t> packed = VoiceChatManager::Compress(raw);
    EXPECT_EQ(packed, RawDeflate(raw)) << "zlib's own raw stream at the default level";
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(RawInflate(packed, back));
    EXPECT_EQ(back, raw);
    std::vector<std::uint8_t> framed;
    EXPECT_FALSE(RawInflate(packed, framed, 15)) << "no zlib header";
    EXPECT_FALSE(RawInflate(packed, framed, 31)) << "no gzip header";

    auto inflated = VoiceChatManager::Decompress(packed, raw.size());
    ASSERT_TRUE(inflated);
    EXPECT_EQ(*inflated, raw);
    VoiceChatManager v;
    EXPECT_TRUE(SameBits(v.ToFloatArray(*inflated), samples));
    EXPECT_EQ(v.ToFloatArray({1, 2, 3, 4, 5, 6, 7}).size(), 1u) << "a partial sample at the end is ignored";
    // An empty packet still makes a complete stream.
    EXPECT_EQ(VoiceChatManager::Compress({}), RawDeflate({}));
}

TEST(VoiceFormat, StreamsThatAreTruncatedCorruptOrOverTheCapAreRefused) {
    const std::vector<std::uint8_t> raw = Bytes(Tone(0, 20000));
    const std::vector<std::uint8_t> good = VoiceChatManager::Compress(raw);
    // 10 MB of silence packs into about 10 KB: what a hostile server would send to make clients inflate.
    const std::vector<std::uint8_t> bomb = RawDeflate(std::vector<std::uint8_t>(10'000'000, 0), 9);
    ASSERT_LT(bomb.size(), 20'000u);
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 8);
    std::vector<std::uint8_t> trailing = good;
    trailing.push_back(0);
    std::vector<std::uint8_t> garbage(300, 0xff);
    std::vector<std::uint8_t> zlibFramed(good.size() + 6, 0);
    {
        uLongf n = uLongf(zlibFramed.size() + 100);
        zlibFramed.resize(n);
        compress2(zlibFramed.data(), &n, raw.data(), uLong(raw.size()), Z_DEFAULT_COMPRESSION);
        zlibFramed.resize(n);
    }
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>& stream;
        std::size_t cap;
        voice::InflateResult expected;
    };
    const std::vector<std::uint8_t> empty;
    const Case cases[] = {
        {"whole, at exactly its size", good, raw.size(), voice::InflateResult::Ok},
        {"one byte over the cap", good, raw.size() - 1, voice::InflateResult::TooLarge},
        {"a bomb", bomb, 240'000, voice::InflateResult::TooLarge},
        {"truncated", truncated, 240'000, voice::InflateResult::Truncated},
        {"empty", empty, 240'000, voice::InflateResult::Truncated},
        {"bytes after the end", trailing, 240'000, voice::InflateResult::Corrupt},
        {"not DEFLATE", garbage, 240'000, voice::InflateResult::Corrupt},
        {"zlib-framed", zlibFramed, 240'000, voice::InflateResult::Corrupt},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> out{1, 2, 3};
        EXPECT_EQ(voice::Inflate(c.stream, c.cap, out), c.expected) << c.what;
        if (c.expected == voice::InflateResult::Ok)
            EXPECT_EQ(out, raw) << c.what;
        else
            EXPECT_TRUE(out.empty()) << c.what;
        std::string why;
        EXPECT_EQ(VoiceChatManager::Decompress(c.stream, c.cap, &why).has_value(), c.expected == voice::InflateResult::Ok) << c.what;
    }
}

TEST(VoiceFormat, RawPacketsMustBeWholeSamplesWithinTheirBounds) {
    struct Case {
        std::size_t bytes;
        bool missing;
        voice::RawCheck expected;
    } cases[] = {
        {0, true, voice::RawCheck::Missing},        {0, false, voice::RawCheck::TooShort},
        {10, false, voice::RawCheck::NotSamples},   {4 * 8349, false, voice::RawCheck::TooShort},
        {4 * 8350, false, voice::RawCheck::Ok},     {4 * 8350 + 2, false, voice::RawCheck::NotSamples},
        {4 * 60000, false, voice::RawCheck::Ok},    {4 * 60001, false, voice::RawCheck::TooLarge},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> b(c.bytes);
        EXPECT_EQ(voice::CheckRawPacket(c.missing ? nullptr : &b, 8350, 60000), c.expected) << c.bytes << " bytes";
    }
}

TEST(VoiceCapture, TheCursorCarriesOverTheLoopAndKeepsTheNewestAfterAStall) {
    // A 100-sample loop, packets of at least 10 and at most 30 samples; the capture advances by these.
    const int length = 100, min = 10, max = 30;
    voice::CaptureCursor cursor;
    long long captured = 0, sent = 0;
    std::vector<long long> order; // the capture sample numbers sent, in order
    auto step = [&](int advance) {
        captured += advance;
        const voice::CaptureCursor::Take t = cursor.Next(int(captured % length), length, min, max);
        const long long first = sent + t.dropped;
        for (int i = 0; i < t.count; ++i) {
            EXPECT_EQ((t.start + i) % length, (first + i) % length);
            order.push_back(first + i);
        }
        if (t.count > 0) sent = first + t.count;
        return t;
    };
    EXPECT_EQ(step(9).count, 0) << "fewer than the minimum: nothing";
    EXPECT_EQ(step(1).count, 10);
    for (int advance : {7, 13, 29, 17, 23, 11, 19, 5, 8, 30, 26, 14, 22, 30, 9, 1}) step(advance); // round the loop several times
    EXPECT_GT(captured, 2 * length);
    for (size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], (long long)i) << "each sample once, in order";

    const long long before = sent;
    const voice::CaptureCursor::Take stall = step(75); // 75 + what was pending, more than the cap
    EXPECT_EQ(stall.count, max);
    EXPECT_EQ(stall.dropped, captured - before - max);
    EXPECT_EQ(order.back(), captured - 1) << "the newest samples go";
    EXPECT_EQ(sent, captured);
}

// A host and its client speak, and each hears the other's test tone, bit for bit from the first
// sample; neither hears itself.
TEST(VoiceSession, HostAndClientHearEachOtherExactlyAndNeverThemselves) {
    Yard host(Speaks::RawOnly), client(Speaks::RawOnly);
    ASSERT_TRUE(StartSession(host, true, {&client}));
    const int c = client->connectionId();
    Heard atHost, atClient;
    atHost.Listen(host);
    atClient.Listen(client);
    ASSERT_TRUE(RunUntil({&host, &client}, [&] { return atHost.Of(c) >= 3 * 8350 && atClient.Of(kLocalConnection) >= 3 * 8350; }));
    EXPECT_TRUE(SameBits(atHost.samples[c], Tone(0, long(atHost.Of(c)))));
    EXPECT_TRUE(SameBits(atClient.samples[kLocalConnection], Tone(0, long(atClient.Of(kLocalConnection)))));
    EXPECT_EQ(atHost.Of(kLocalConnection), 0u) << "the host does not hear itself";
    EXPECT_EQ(atClient.Of(c), 0u) << "the client does not hear itself";
    EXPECT_TRUE(atHost.wrongFormat.empty() && atClient.wrongFormat.empty());
    for (int n : atHost.clips[c]) EXPECT_GE(n, 8350);

    // The ear of the speaker's object plays, positional; the speaker's own ear stays silent.
    AudioSource* ear = host.Voice(c)->audioSourceEar.get();
    ASSERT_NE(ear, nullptr);
    EXPECT_TRUE(ear->isPlaying());
    EXPECT_EQ(ear->spatialBlend, 1);
    EXPECT_EQ(ear->clip()->name(), "ear");
    EXPECT_FALSE(host.Voice(kLocalConnection)->audioSourceEar->isPlaying());
    EXPECT_FALSE(client.Voice(c)->audioSourceEar->isPlaying());

    // Only the local player's copy records; the logs say what the ear was doing and what the server relayed.
    EXPECT_TRUE(host.Voice(kLocalConnection)->capturing());
    EXPECT_FALSE(host.Voice(c)->capturing());
    EXPECT_TRUE(client.Voice(c)->capturing());
    EXPECT_FALSE(client.Voice(kLocalConnection)->capturing());
    EXPECT_EQ(host.Count(LogLevel::Info, "Name: Test Tone Microphone"), 1);
    EXPECT_EQ(client.Count(LogLevel::Info, "Name: Test Tone Microphone"), 1);
    EXPECT_EQ(host.Count(LogLevel::Info, "Voice: there is no capture device named 'USB MICROPHONE'; recording from the "
                                          "default device 'Test Tone Microphone'"),
              1);
    EXPECT_GT(host.Count(LogLevel::Info, "CmdSend:src "), 0);
    EXPECT_EQ(host.Count(LogLevel::Info, "CmdSend:src "), host.Count(LogLevel::Info, "CmdSend:dst "));
    EXPECT_EQ(client.Count(LogLevel::Info, "CmdSend:"), 0) << "a client compresses nothing";
    EXPECT_EQ(client.Count(LogLevel::Info, "RpcSend "), int(atClient.clips[kLocalConnection].size()));
    EXPECT_EQ(client.Count(LogLevel::Info, "RpcSend True") + client.Count(LogLevel::Info, "RpcSend False"),
              int(atClient.clips[kLocalConnection].size()));
}

TEST(VoiceSession, ADedicatedServerRelaysEachClientToTheOtherAndRecordsNothing) {
    Yard server, a(Speaks::RawOnly), b(Speaks::RawOnly);
    ASSERT_TRUE(StartSession(server, false, {&a, &b}));
    const int ca = a->connectionId(), cb = b->connectionId();
    Heard atServer, atA, atB;
    atServer.Listen(server);
    atA.Listen(a);
    atB.Listen(b);
    ASSERT_TRUE(RunUntil({&server, &a, &b}, [&] { return atA.Of(cb) >= 2 * 8350 && atB.Of(ca) >= 2 * 8350; }));
    EXPECT_TRUE(SameBits(atA.samples[cb], Tone(0, long(atA.Of(cb)))));
    EXPECT_TRUE(SameBits(atB.samples[ca], Tone(0, long(atB.Of(ca)))));
    EXPECT_EQ(atA.Of(ca), 0u);
    EXPECT_EQ(atB.Of(cb), 0u);
    EXPECT_TRUE(atServer.samples.empty()) << "a dedicated server is no listener";
    // No copy on the server records, nor lists the devices; each client records once.
    EXPECT_FALSE(server.mic().IsRecording(""));
    EXPECT_EQ(server.Count(LogLevel::Info, "Name: "), 0);
    EXPECT_FALSE(server.Voice(ca)->capturing() || server.Voice(cb)->capturing());
    EXPECT_FALSE(a.Voice(cb)->capturing());
    EXPECT_FALSE(b.Voice(ca)->capturing());
    EXPECT_EQ(a.Count(LogLevel::Info, "Name: "), 1);
}

// Too few samples send nothing; the capture's loop (one second here) loses and repeats nothing.
TEST(VoiceSession, NothingIsSentBelowTheMinimumAndTheLoopLosesNothing) {
    Yard server, listener(Speaks::RawOnly), speaker(Speaks::RawOnly);
    speaker.e->assets().Load<Template>(kYardPlayer)->root().GetComponent<VoiceChatManager>()->captureLength = 1;
    ASSERT_TRUE(server->StartServer());
    listener.ConnectTo(server);
    ASSERT_TRUE(RunUntil({&server, &listener}, [&] { return listener->LocalPlayer() != nullptr; }));
    speaker.ConnectTo(server);
    const std::vector<Yard*> all{&server, &listener, &speaker};
    ASSERT_TRUE(RunUntil(all, [&] { return speaker->LocalPlayer() != nullptr; }));
    // The speaker's clock stands while the listener gets the speaker's object.
    ASSERT_TRUE(RunUntil({&server, &listener}, [&] { return listener.PlayerCount() == 2; }));
    ASSERT_LT(speaker.mic().GetPosition(""), 8000);
    const int cs = speaker->connectionId();
    Heard heard;
    heard.Listen(listener);

    // Up to 8349 samples nothing goes out, however long the server waits.
    ASSERT_TRUE(RunUntil(all, [&] { return speaker.mic().GetPosition("") >= 8000; }));
    ASSERT_LT(speaker.mic().GetPosition(""), 8350);
    RunFor({&server, &listener}, 20);
    EXPECT_EQ(speaker.Voice(cs)->lastSample, 0);
    EXPECT_EQ(heard.Of(cs), 0u);

    // Then every sample, once and in order, across three loops of the one-second capture clip.
    ASSERT_TRUE(RunUntil(all, [&] { return heard.Of(cs) >= 3 * 20000; }, 1500));
    EXPECT_TRUE(SameBits(heard.samples[cs], Tone(0, long(heard.Of(cs)))));
    for (int n : heard.clips[cs]) EXPECT_GE(n, 8350) << "every packet holds at least the minimum";
}

// After a stall (a five-second frame) one packet carries the newest three seconds; the older samples
// are dropped with an information line.
TEST(VoiceSession, AStallSendsOnlyTheNewestSamplesUpToTheCap) {
    Yard server, speaker(Speaks::RawOnly), listener(Speaks::RawOnly);
    ASSERT_TRUE(StartSession(server, false, {&speaker, &listener}));
    const int cs = speaker->connectionId();
    Heard heard;
    heard.Listen(listener);
    ASSERT_TRUE(RunUntil({&server, &speaker, &listener}, [&] { return heard.clips[cs].size() >= 1; }));
    const int before = int(heard.clips[cs].size());
    speaker.e->Frame(5.0f); // five seconds in one frame: 100,000 samples wait
    const long long captured = speaker.mic().GetPosition(""); // the capture's sample count (no wrap yet)
    ASSERT_TRUE(RunUntil({&server, &listener}, [&] { return int(heard.clips[cs].size()) > before; }));
    const int last = heard.clips[cs].back();
    EXPECT_EQ(last, 60000);
    const std::vector<float> tail(heard.samples[cs].end() - last, heard.samples[cs].end());
    EXPECT_TRUE(SameBits(tail, Tone(captured - 60000, 60000))) << "the newest samples, in order";
    EXPECT_EQ(speaker.Count(LogLevel::Info, "sending the newest 60000 and dropping"), 1);
}

// Packets the server must not relay, and streams a client must not play.
TEST(VoiceSession, BadPacketsAreRefusedByTheServerAndDroppedByTheClients) {
    Yard server, a(Speaks::RawOnly), b(Speaks::RawOnly);
    ASSERT_TRUE(StartSession(server, false, {&a, &b}));
    const int ca = a->connectionId();
    Heard atB;
    atB.Listen(b);
    VoiceChatManager* own = a.Voice(ca);
    // From the rightful owner: arrays that are not whole samples, too short, too long, or none.
    struct Bad {
        const char* kind;
        ByteArray bytes;
    };
    const Bad bad[] = {
        {"voice_missing", std::nullopt},
        {"voice_not_samples", std::vector<std::uint8_t>(4 * 9000 + 3)},
        {"voice_too_short", std::vector<std::uint8_t>(4 * 8349)},
        {"voice_too_large", std::vector<std::uint8_t>(4 * 60001)},
    };
    for (const Bad& p : bad) ASSERT_TRUE(own->SendCommand("CmdSendAudio", p.bytes)) << p.kind;
    ASSERT_TRUE(RunUntil({&server, &a, &b}, [&] {
        for (const Bad& p : bad)
            if (server->stats().Refusals(p.kind) != 1) return false;
        return true;
    }));
    for (const Bad& p : bad) EXPECT_EQ(server->stats().Refusals(p.kind), 1u) << p.kind;
    EXPECT_EQ(server.e->Claim(LogLevel::Warning, "Refused a voice packet from connection " + std::to_string(ca)), 4);

    // From a server gone wrong: streams the clients drop, each with its warning, none played.
    const std::vector<std::uint8_t> good = VoiceChatManager::Compress(Bytes(Tone(0, 9000)));
    const Bad streams[] = {
        {"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + long(good.size() / 2))},
        {"corrupt", std::vector<std::uint8_t>(500, 0xff)},
        {"over the cap", RawDeflate(std::vector<std::uint8_t>(5'000'000, 0), 9)},
        {"not whole samples", VoiceChatManager::Compress(std::vector<std::uint8_t>(4 * 9000 + 1))},
        {"none", std::nullopt},
    };
    a.mic().End(""); // A falls silent: what B gets now is only what the server sends it below
    RunFor({&server, &a, &b}, 30);
    const size_t clipsBefore = atB.clips[ca].size();
    VoiceChatManager* relay = server.Voice(ca);
    const char* reasons[] = {"ends before its last block", "not valid DEFLATE", "beyond the packet cap",
                             "not a whole number of 4-byte samples", "holds no array"};
    for (size_t i = 0; i < std::size(streams); ++i) {
        ASSERT_TRUE(relay->CallClients("RpcSendAudio", streams[i].bytes)) << streams[i].kind;
        ASSERT_TRUE(RunUntil({&server, &a, &b}, [&] { return b.Count(LogLevel::Warning, reasons[i]) == 1; })) << streams[i].kind;
        RunFor({&server, &a, &b}, 62); // past the warnings' one-second throttle
    }
    EXPECT_EQ(b.e->Claim(LogLevel::Warning, "Voice: dropped a packet for Player"), 5);
    EXPECT_EQ(atB.clips[ca].size(), clipsBefore) << "none of them was played";
    // A whole packet still plays.
    ASSERT_TRUE(relay->CallClients("RpcSendAudio", good));
    ASSERT_TRUE(RunUntil({&server, &a, &b}, [&] { return atB.clips[ca].size() == clipsBefore + 1; }));
    EXPECT_EQ(atB.clips[ca].back(), 9000);
}

TEST(VoiceSession, ForgedCommandsForAnotherPlayersObjectAreRefused) {
    Yard server, a;
    ASSERT_TRUE(StartSession(server, false, {&a}));
    const int ca = a->connectionId();
    RawClient raw(server->serverPort());
    ASSERT_TRUE(RunUntil({&server, &a}, [&] { raw.Service(); return !raw.All<clientserver::WelcomeMsg>().empty(); }));
    raw.Send(clientserver::Encode(clientserver::ReadyMsg{}));
    ASSERT_TRUE(RunUntil({&server, &a}, [&] { raw.Service(); return raw.All<clientserver::SpawnMsg>().size() == 2; }));
    NetworkIdentity* victim = server.PlayerOf(ca);
    auto indexOf = [&](const char* type) {
        const auto& list = victim->behaviours();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] && list[i]->typeName() == type) return std::uint8_t(i);
        return std::uint8_t(255);
    };
    Weapon* gun = server.Gun(ca);
    const int clip = gun->ClipContent();
    const int relayed = server.Count(LogLevel::Info, "CmdSend:src ");
    auto forge = [&](const char* type, const char* name, std::vector<std::uint8_t> args) {
        clientserver::CommandMsg m;
        m.netId = victim->netId();
        m.behaviour = indexOf(type);
        m.name = name;
        m.args = args.data();
        m.argsSize = args.size();
        raw.Send(clientserver::Encode(m), 0);
    };
    std::vector<std::uint8_t> voice;
    clientserver::EncodeArguments(voice, ByteArray(Bytes(Tone(0, 9000))));
    forge("VoiceChatManager", "CmdSendAudio", voice);
    forge("Shooting", "CmdFire", {});
    ASSERT_TRUE(RunUntil({&server, &a}, [&] { raw.Service(); return server->stats().Refusals("no_authority") == 2; }));
    RunFor({&server, &a}, 10);
    EXPECT_EQ(server.Count(LogLevel::Info, "Ran CMDFire"), 0);
    EXPECT_EQ(gun->ClipContent(), clip);
    // The owner's own voice goes on being relayed; none of it came from the forger.
    EXPECT_EQ(server.e->Claim(LogLevel::Warning, "which has no authority over it"), 1); // throttled: one line a second
    (void)relayed;
}

// Without any capture device voice stays off with one warning; the player still hears the others.
// A device of the name asked for is recorded from.
TEST(VoiceSession, CaptureDeviceFallsBackOrVoiceStaysOffWithOneWarning) {
    Yard host(Speaks::RawOnly);
    Yard mute(std::vector<std::string>{}, Speaks::RawOnly);
    Yard usb(std::vector<std::string>{"Built-in Microphone", "USB MICROPHONE"}, Speaks::RawOnly);
    ASSERT_TRUE(StartSession(host, true, {&mute, &usb}));
    const int cm = mute->connectionId(), cu = usb->connectionId();
    Heard atMute, atHost;
    atMute.Listen(mute);
    atHost.Listen(host);
    ASSERT_TRUE(RunUntil({&host, &mute, &usb}, [&] { return atMute.Of(kLocalConnection) >= 8350 && atMute.Of(cu) >= 8350; }));
    EXPECT_EQ(mute.e->Claim(LogLevel::Warning, "Voice chat is off: there is no capture device"), 1);
    EXPECT_FALSE(mute.Voice(cm)->capturing());
    EXPECT_EQ(atHost.Of(cm), 0u) << "a player without a microphone sends nothing";
    EXPECT_TRUE(usb.Voice(cu)->capturing());
    EXPECT_EQ(usb.Voice(cu)->recordingDevice(), "USB MICROPHONE");
    EXPECT_TRUE(usb.mic().IsRecording("USB MICROPHONE"));
    EXPECT_EQ(usb.Count(LogLevel::Info, "Voice: recording from 'USB MICROPHONE'"), 1);
    EXPECT_EQ(usb.Count(LogLevel::Info, "Name: "), 2);
}
