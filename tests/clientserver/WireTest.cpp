// The client-server protocol's bytes: the byte-array format, a command's layout, what the decoders
// refuse, and what a hostile client's messages do to a running server.
#include "tests/clientserver/NetTestSupport.h"

#include <random>

using namespace propyard;
using namespace propyard::clientserver;
using namespace propyard::test;

using Bytes = std::vector<std::uint8_t>;

// The count is stored one higher than the real length, which leaves 0 free to mean no array at all
// and 1 to mean an array without bytes. The test holds both directions to that, so a null argument
// and an empty one stay different after a trip over the wire.
TEST(ClientServerWire, ByteArraysAreTheirCountPlusOneThenTheBytes) {
    EXPECT_EQ(EncodeByteArray(std::nullopt), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(EncodeByteArray(Bytes{}), (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(EncodeByteArray(Bytes{0xAB, 0xCD, 0xEF}), (Bytes{4, 0, 0, 0, 0xAB, 0xCD, 0xEF}));
    // 0x1234 bytes are announced as 0x1235, so the first four bytes read 35 12 00 00. Two
    // different non-zero bytes in the count make a swapped byte order show up.
    Bytes big(0x1234, 0x5A);
    Bytes encoded = EncodeByteArray(big);
    EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + 4), (Bytes{0x35, 0x12, 0, 0})) << "little-endian";
    EXPECT_EQ(Bytes(encoded.begin() + 4, encoded.end()), big);

    // Back: none, empty and bytes stay apart; a count over the cap or past the end is refused.
    struct Case { Bytes wire; std::optional<ByteArray> expect; };
    // The expected value is an optional inside an optional: the outer one is empty when the read
    // must be refused, the inner one when the read succeeds and yields no array. The first row
    // therefore expects ByteArray(), not std::nullopt.
    for (const Case& c : {Case{{0, 0, 0, 0}, ByteArray()},
                          Case{{1, 0, 0, 0}, ByteArray(Bytes{})},
                          Case{{3, 0, 0, 0, 9, 8}, ByteArray(Bytes{9, 8})},
                          Case{{4, 0, 0, 0, 9, 8}, std::nullopt},           // ends early
                          Case{{0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},     // over any cap
                          Case{{0, 0, 0}, std::nullopt}}) {
        WireReader r(c.wire.data(), c.wire.size());
        ByteArray got;
        // The second argument is the cap on the length. FF FF FF FF stands for a length of
        // 0xFFFFFFFE, far above 1000, while 04 00 00 00 announces three bytes and only two follow.
        const bool ok = r.Bytes(got, 1000) && r.End("test");
        EXPECT_EQ(ok, c.expect.has_value());
        if (ok && c.expect) EXPECT_EQ(got, *c.expect);
    }
}

// Pins the exact layout, so that a change in field order or width fails here and not between two
// peers. The name's length is written as it is, 12 for CmdSendAudio, unlike a byte array's, which
// is one higher.
TEST(ClientServerWire, ACommandIsItsFieldsThenTheTaggedArguments) {
    CommandMsg m;
    m.netId = 0x01020304;
    m.behaviour = 2;
    m.name = "CmdSendAudio";
    Bytes args;
    EncodeArguments(args, Bytes{0x11, 0x22});
    // The message holds only a pointer and a size, so args must stay alive and unchanged until the
    // last Encode. The copy made for longName points to the same bytes.
    m.args = args.data();
    m.argsSize = args.size();
    // After a leading byte come netId 0x01020304 with its low byte first, the behaviour index 2 in
    // a single byte, and the name's length in four bytes.
    Bytes expected = {2, 4, 3, 2, 1, 2, 12, 0, 0, 0};
    for (char ch : std::string("CmdSendAudio")) expected.push_back(std::uint8_t(ch));
    // One argument: the byte-array tag, then the array as its own format has it.
    for (std::uint8_t b : {1, 7, 3, 0, 0, 0, 0x11, 0x22}) expected.push_back(b);
    EXPECT_EQ(Encode(m), expected);

    CommandMsg back;
    std::string error;
    Bytes wire = Encode(m);
    ASSERT_TRUE(Decode(wire.data(), wire.size(), back, ProtocolCaps{}, error)) << error;
    EXPECT_EQ(back.netId, m.netId);
    EXPECT_EQ(back.name, "CmdSendAudio");
    EXPECT_EQ(Bytes(back.args, back.args + back.argsSize), args);
    // Nothing but the arguments may follow, and a name over its cap is refused.
    CommandMsg longName = m;
    // 65 characters are one more than the cap, so the refusal comes from the limit itself. Encode
    // does not stop such a name; the check sits on the receiving side.
    longName.name = std::string(65, 'x');
    Bytes wire2 = Encode(longName);
    EXPECT_FALSE(Decode(wire2.data(), wire2.size(), back, ProtocolCaps{}, error));
    EXPECT_NE(error.find("over the cap of 64"), std::string::npos) << error;
}

// The tuple is the declared signature: its element types and their number decide what is accepted,
// and the tags on the wire are only compared with them. No conversion takes place, so a float sent
// for an int is an error.
TEST(ClientServerWire, ArgumentsDecodeOnlyToTheDeclaredTypes) {
    using Sig = std::tuple<std::int32_t, ByteArray>;
    // Caps of 8 bytes let a nine-byte array go over the limit. The reader's error is copied out on
    // success too, so a later case does not see the text of an earlier one.
    auto decode = [](const Bytes& wire, std::string& error) {
        WireCaps caps;
        caps.maxByteArrayBytes = 8;
        caps.maxStringBytes = 8;
        ArgReader r(wire.data(), wire.size(), caps);
        Sig out;
        const bool ok = DecodeArguments(r, out);
        error = r.error();
        return ok;
    };
    Bytes good;
    EncodeArguments(good, 5, Bytes{1, 2});
    std::string error;
    EXPECT_TRUE(decode(good, error)) << error;
    struct Case { const char* what; Bytes wire; const char* expect; };
    Bytes floatFirst, extra = good, stringArgs, oneArg, overCap;
    EncodeArguments(floatFirst, 5.0f, Bytes{1});
    extra.push_back(0);
    EncodeArguments(oneArg, 5);
    EncodeArguments(overCap, 5, Bytes(9, 1));
    // Each row spoils one thing, and its message must name that thing. The row with tag 99 still
    // announces two arguments, since a wrong count would be refused for that reason and the tag
    // would not be the cause reported.
    for (const Case& c : {Case{"another type", floatFirst, "argument 1 is float, declared int"},
                          Case{"bytes left over", extra, "1 bytes after the end"},
                          Case{"another count", oneArg, "1 arguments where 2 are declared"},
                          Case{"an unknown tag", Bytes{2, 99, 0, 0, 0, 0}, "unknown type 99"},
                          Case{"over the cap", overCap, "over the cap of 8"},
                          Case{"cut short", Bytes(good.begin(), good.end() - 1), "ends early"},
                          Case{"empty", Bytes{}, "ends early"}}) {
        EXPECT_FALSE(decode(c.wire, error)) << c.what;
        EXPECT_NE(error.find(c.expect), std::string::npos) << c.what << ": " << error;
    }
    // Values that are not what their type holds.
    std::tuple<bool> b;
    std::tuple<float> f;
    // One argument with the bool tag and the value 2, which is neither false nor true. The float
    // below has the bits 0x7FC00000, a NaN, and is refused so that it cannot get into game state.
    Bytes badBool = {1, 1, 2};
    Bytes nan = {1, 3, 0, 0, 0xC0, 0x7F};
    WireCaps caps;
    ArgReader rb(badBool.data(), badBool.size(), caps), rf(nan.data(), nan.size(), caps);
    EXPECT_FALSE(DecodeArguments(rb, b));
    EXPECT_FALSE(DecodeArguments(rf, f));
    EXPECT_NE(rf.error().find("not finite"), std::string::npos);
}

TEST(ClientServerWire, MutatedMessagesNeverCrashTheDecoders) {
    SpawnMsg spawn;
    spawn.netId = 7;
    spawn.owner = 2;
    spawn.flags = SpawnMsg::kPlayerObject;
    spawn.templatePath = "resources/Net/Player";
    spawn.position = {1, 2, 3};
    CallMsg call;
    call.netId = 7;
    call.name = "RpcSendAudio";
    Bytes args;
    EncodeArguments(args, Bytes(300, 9), std::string("x"), Vector3{1, 2, 3}, true);
    call.args = args.data();
    call.argsSize = args.size();
    WelcomeMsg welcome;
    welcome.sceneName = "yard";
    // The fixed seed gives the same sequence of random numbers in each run, so a failing round can
    // be repeated.
    std::mt19937 rng(7);
    const std::vector<Bytes> seeds = {Encode(spawn), Encode(call), Encode(welcome), Encode(DespawnMsg{})};
    int decoded = 0;
    for (int round = 0; round < 4000; ++round) {
        Bytes m = seeds[rng() % seeds.size()];
        const int edits = 1 + int(rng() % 4);
        // Shortening can leave nothing, and the next edit would then take a remainder by zero,
        // hence the check for an empty message. The insert position is drawn from size + 1 values
        // so that a byte can also land at the very end.
        for (int i = 0; i < edits && !m.empty(); ++i) {
            switch (rng() % 3) {
            case 0: m[rng() % m.size()] = std::uint8_t(rng()); break;
            case 1: m.resize(rng() % m.size()); break;
            default: m.insert(m.begin() + long(rng() % (m.size() + 1)), std::uint8_t(rng())); break;
            }
        }
        std::string error;
        SpawnMsg s;
        CallMsg c;
        WelcomeMsg w;
        DespawnMsg d;
        // The results are added and not joined with ||, because || would stop at the first success
        // and leave the other decoders untried on this message.
        decoded += Decode(m.data(), m.size(), s, ProtocolCaps{}, error) + Decode(m.data(), m.size(), w, ProtocolCaps{}, error) +
                   Decode(m.data(), m.size(), d, ProtocolCaps{}, error);
        // Decoding a call leaves its arguments as raw bytes, so they get a second pass against the
        // seed's own signature. Its result is ignored: refusing is as good as reading, as long as
        // nothing crashes.
        if (Decode(m.data(), m.size(), c, ProtocolCaps{}, error)) {
            ++decoded;
            std::tuple<ByteArray, std::string, Vector3, bool> out;
            ArgReader r(c.args, c.argsSize, WireCaps{});
            DecodeArguments(r, out);
        }
    }
    // Some messages must survive their edits, or the loop would only have tried the refusing
    // paths.
    EXPECT_GT(decoded, 0);
}

TEST(ClientServerWire, AHostileClientsMessagesAreRefusedAndCounted) {
    Peer server, honest;
    ASSERT_TRUE(Session(server, false, {&honest}));
    RawClient raw(server->serverPort());
    // The raw client is not one of the peers that Pump drives, so the condition itself services it
    // on each pass.
    ASSERT_TRUE(Pump({&server, &honest}, [&] { raw.Service(); return raw.connected; }));
    // Before it is ready, commands are refused.
    auto command = [&](std::uint32_t netId, std::uint8_t behaviour, std::string name, const Bytes& args) {
        CommandMsg m;
        m.netId = netId;
        m.behaviour = behaviour;
        m.name = std::move(name);
        m.args = args.data();
        m.argsSize = args.size();
        return Encode(m);
    };
    raw.Send(command(1, 0, "CmdCount", {}));
    ASSERT_TRUE(Pump({&server}, [&] { raw.Service(); return server->stats().Refusals("not_ready") == 1; }));
    raw.Send(Encode(ReadyMsg{}));
    ASSERT_TRUE(Pump({&server, &honest}, [&] { raw.Service(); return raw.All<SpawnMsg>().size() == 2; }));
    std::uint32_t own = 0;
    // Two spawns arrive, one for the honest client's player object and one for the raw client's.
    // The one that is not the honest player's is its own; own stays 0 if none is found.
    for (const SpawnMsg& s : raw.All<SpawnMsg>())
        if (s.netId != server->PlayerObject(honest->connectionId())->netId()) own = s.netId;
    ASSERT_NE(own, 0u);
    Bytes count5, asFloat, tooMany;
    EncodeArguments(count5, 5);
    EncodeArguments(asFloat, 5.0f);
    EncodeArguments(tooMany, 5, 6);
    struct Case { const char* kind; Bytes message; };
    // A missing method, an Rpc name sent as a command and a behaviour index of 7 are all counted
    // as unknown_name. A correctly encoded despawn message counts as malformed when it comes from
    // a client.
    for (const Case& c : {Case{"unknown_object", command(9999, 0, "CmdCount", count5)},
                          Case{"unknown_name", command(own, 0, "CmdMissing", count5)},
                          Case{"unknown_name", command(own, 0, "RpcHello", count5)},
                          Case{"unknown_name", command(own, 7, "CmdCount", count5)},
                          Case{"bad_arguments", command(own, 0, "CmdCount", asFloat)},
                          Case{"bad_arguments", command(own, 0, "CmdCount", tooMany)},
                          Case{"malformed", Bytes{2, 1, 0}},
                          Case{"malformed", Encode(DespawnMsg{})},
                          Case{"malformed", Bytes{}}}) {
        // Several rows share a kind, so each compares with the count just before its own message
        // and expects exactly one more.
        const std::uint64_t before = server->stats().Refusals(c.kind);
        raw.Send(c.message);
        EXPECT_TRUE(Pump({&server}, [&] { raw.Service(); return server->stats().Refusals(c.kind) == before + 1; }, 200)) << c.kind;
    }
    Probe* own0 = dynamic_cast<Probe*>(server->FindIdentity(own)->behaviours()[0].get());
    EXPECT_TRUE(own0->counts.empty());
    // The same command with the right argument now runs once, which shows that the refusals before
    // it left the connection usable.
    raw.Send(command(own, 0, "CmdCount", count5));
    ASSERT_TRUE(Pump({&server}, [&] { raw.Service(); return own0->counts.size() == 1; }));
    // Refusals are logged, at most one line a second per kind.
    server.e->Claim(LogLevel::Warning, "Refused");
    server.e->Claim(LogLevel::Warning, "Server:");
    EXPECT_FALSE(raw.disconnected);
    EXPECT_TRUE(honest->IsClientConnected());
}
