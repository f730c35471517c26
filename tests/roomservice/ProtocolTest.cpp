// The wire protocol on its own: boxed values and every message survive encoding and decoding, relayed
// calls and instantiations keep their payload, and malformed bytes are refused with a reason.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <limits>

#include "platform/roomservice/Protocol.h"

using namespace propyard::roomservice;
using namespace propyard::roomservice::protocol;

namespace propyard::roomservice {
// Sends messages through an encoder and the matching decoder and compares the fields, then gives
// the decoders hand-built bytes that they must refuse. DecodeClient and DecodeServer expect
// success and report the decoder's reason otherwise; As then picks the expected message type out
// of the variant. Property values take two forms here: Value objects at the clients' ends, and
// already encoded bytes in what the server receives and sends on. PrintTo gives failed comparisons
// a readable value, and has to stand in the namespace of Value for GoogleTest to find it.
void PrintTo(const Value& v, std::ostream* os) {
    *os << ValueTypeName(v.type()) << " " << v.ToString();
}
} // namespace propyard::roomservice

namespace {

// Takes ints so that bytes above 0x7f can be written without narrowing errors. Zero bytes are
// kept, which a plain string literal would cut off.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// The expectation alone does not stop the test, but std::get throws on a wrong type, which ends
// it. The result is a copy, so it may be taken from a temporary message.
template <class T> T As(const ServerMessage& m) {
    EXPECT_TRUE(std::holds_alternative<T>(m));
    return std::get<T>(m);
}

// After a failed decode the test goes on with whatever the message holds, usually to fail again in
// As.
ServerMessage DecodeServer(const std::string& bytes) {
    ServerMessage m;
    std::string error;
    EXPECT_TRUE(DecodeServerMessage(bytes, m, error)) << error;
    return m;
}

// Decoded client messages point into their bytes, which are kept here for the whole run.
ClientMessage DecodeClient(std::string bytes) {
    // A deque leaves its existing elements in place when it grows. In a vector the strings could
    // move, and views into short ones, which often keep their text inside the string object, would
    // dangle.
    static std::deque<std::string> kept;
    kept.push_back(std::move(bytes));
    ClientMessage m;
    std::string error;
    // Decodes from the kept string, not from the parameter, which has been moved from.
    EXPECT_TRUE(DecodeClientMessage(kept.back(), m, error)) << error;
    return m;
}

// Wraps the number 1 in the given number of arrays: Nested(0) is 1 and Nested(2) is [[1]].
Value Nested(int depth) {
    Value v = 1;
    for (int i = 0; i < depth; ++i)
        v = ValueArray{v};
    return v;
}

TEST(RoomProtocol, BoxedValuesRoundTrip) {
    // Chosen for the edges: both ends of the 32-bit range, empty text, bytes and array, text of
    // several bytes per character, bytes of 0 and 255, a mixed array with another inside, and
    // nesting exactly at the limit.
    const std::vector<Value> values = {
        Value(0),
        Value(std::numeric_limits<std::int32_t>::max()),
        Value(std::numeric_limits<std::int32_t>::min()),
        Value(-1),
        Value(1.5f),
        Value(-0.0f),
        Value(true),
        Value(false),
        Value(""),
        Value("Grüße, 世界"),
        Value(Float3{1.25f, -2.5f, 1e-7f}),
        Value(Value::Bytes{0, 255, 7}),
        Value(Value::Bytes{}),
        Value(ValueArray{}),
        Value(ValueArray{Value(1), Value("two"), Value(Float3{3, 3, 3}), Value(ValueArray{Value(false)})}),
        Nested(kMaxValueDepth),
    };
    for (const Value& v : values) {
        Value back;
        ASSERT_TRUE(DecodeValue(EncodeValue(v), back)) << v.ToString();
        EXPECT_EQ(back, v) << v.ToString();
        // Checked besides equality because the type is part of what must survive: empty text,
        // empty bytes and an empty array differ in nothing else.
        EXPECT_EQ(back.type(), v.type());
    }
    Value tooDeep;
    // One level more than the deepest value accepted above, so the limit itself is still allowed.
    EXPECT_FALSE(DecodeValue(EncodeValue(Nested(kMaxValueDepth + 1)), tooDeep));
}

// The text forms drop detail: whole floats show no decimals, bytes show just their count, and text
// stands without quotes, so Value(1) and Value("1") would read the same. The text is for people
// and cannot be turned back into a value.
TEST(RoomProtocol, ValueTextForms) {
    EXPECT_EQ(Value(42).ToString(), "42");
    EXPECT_EQ(Value(-7).ToString(), "-7");
    EXPECT_EQ(Value(0.5f).ToString(), "0.5");
    EXPECT_EQ(Value(true).ToString(), "true");
    EXPECT_EQ(Value("hi").ToString(), "hi");
    EXPECT_EQ(Value(Float3{1, 2, 3}).ToString(), "(1, 2, 3)");
    EXPECT_EQ(Value(Value::Bytes{1, 2}).ToString(), "bytes[2]");
    EXPECT_EQ(Value(ValueArray{Value(1), Value("a")}).ToString(), "[1, a]");
    // The argument is the fallback returned when the value is not an integer.
    EXPECT_EQ(Value("x").AsInt(5), 5); // no conversion between types
    EXPECT_EQ(Value(3).AsInt(), 3);
}

TEST(RoomProtocol, ClientMessagesDecodeToWhatWasEncoded) {
    {
        auto m = std::get<c2s::Hello>(DecodeClient(EncodeHello("app", "2")));
        // EncodeHello is not given a protocol version; it puts in the library's own.
        EXPECT_EQ(m.protocolVersion, kProtocolVersion);
        EXPECT_EQ(m.appId, "app");
        EXPECT_EQ(m.appVersion, "2");
    }
    EXPECT_EQ(std::get<c2s::SetName>(DecodeClient(EncodeSetName("Ann"))).name, "Ann");
    EXPECT_TRUE(std::holds_alternative<c2s::JoinLobby>(DecodeClient(EncodeJoinLobby())));
    EXPECT_TRUE(std::holds_alternative<c2s::LeaveLobby>(DecodeClient(EncodeLeaveLobby())));
    {
        // The two flags differ, so an encoder and decoder that disagreed about their order would
        // be noticed.
        auto m = std::get<c2s::CreateRoom>(DecodeClient(EncodeCreateRoom("lab", {4, false, true})));
        EXPECT_EQ(m.name, "lab");
        EXPECT_EQ(m.maxPlayers, 4u);
        EXPECT_FALSE(m.isOpen);
        EXPECT_TRUE(m.isVisible);
        EXPECT_FALSE(m.redirected);
        // The redirected mark is a separate last argument that is false when left out, as the
        // check before this one shows.
        EXPECT_TRUE(std::get<c2s::CreateRoom>(DecodeClient(EncodeCreateRoom("lab", {}, true))).redirected);
    }
    EXPECT_EQ(std::get<c2s::JoinRoom>(DecodeClient(EncodeJoinRoom("lab"))).name, "lab");
    EXPECT_TRUE(std::get<c2s::JoinRoom>(DecodeClient(EncodeJoinRoom("lab", true))).redirected);
    {
        // A token is raw bytes, not text, so unprintable characters have to pass unchanged.
        const std::string token(32, '\x01');
        auto m = std::get<c2s::RejoinRoom>(DecodeClient(EncodeRejoinRoom("lab", 3, token)));
        EXPECT_EQ(m.room, "lab");
        EXPECT_EQ(m.actor, 3);
        EXPECT_EQ(m.token, token);
    }
    EXPECT_TRUE(std::get<c2s::LeaveRoom>(DecodeClient(EncodeLeaveRoom(true))).becomeInactive);
    {
        auto m = std::get<c2s::SetProps>(
            DecodeClient(EncodeSetProps(3, {{"kills", Value(2)}, {"tag", Value("x")}})));
        EXPECT_EQ(m.targetActor, 3);
        // Properties arrive as a list in the order of the map's keys, "kills" before "tag", and
        // the index checks below rely on that.
        ASSERT_EQ(m.properties.size(), 2u);
        EXPECT_EQ(m.properties[0].key, "kills");
        // The value is still in encoded form at this point: the server gets the bytes, not a
        // Value, and can pass them on as they are.
        EXPECT_EQ(m.properties[0].value, EncodeValue(Value(2)));
    }
    EXPECT_EQ(std::get<c2s::Destroy>(DecodeClient(EncodeDestroy(1001))).viewId, 1001);
    EXPECT_EQ(std::get<c2s::LoadScene>(DecodeClient(EncodeLoadScene(1))).buildIndex, 1);
    EXPECT_FALSE(std::get<c2s::SetRoomFlags>(DecodeClient(EncodeSetRoomFlags(false, false))).isOpen);
}

// Follows a payload over both legs: a client encodes it, the server decodes it and wraps the
// undecoded tail in its own message, and the receiving client decodes that. The arguments and data
// must come out equal although no Value is built on the way through.
TEST(RoomProtocol, RelayedCallAndInstantiationKeepTheirPayload) {
    const ValueArray args = {Value(Float3{1, 2, 3}), Value(Float3{0, 1, 0}), Value(25.0f),
                             Value(Value::Bytes{9})};
    const std::string call = EncodeCall(CallTarget::ToPlayer(2), 1001, "RPC_Shoot", args);
    auto c = std::get<c2s::Call>(DecodeClient(call));
    EXPECT_EQ(c.target, CallTarget::Kind::Player);
    EXPECT_EQ(c.targetActor, 2);
    EXPECT_EQ(c.viewId, 1001);
    EXPECT_EQ(c.method, "RPC_Shoot");
    // The view, method and arguments all come out of relayTail, as the sender number is the one
    // thing added here. The tail refers to bytes that DecodeClient keeps, so it is still valid
    // after the decode.
    const auto event = As<s2c::CallEvent>(DecodeServer(EncodeCallEvent(5, c.relayTail)));
    EXPECT_EQ(event.sender, 5);
    EXPECT_EQ(event.viewId, 1001);
    EXPECT_EQ(event.method, "RPC_Shoot");
    EXPECT_EQ(event.args, args);

    Instantiation o;
    o.viewId = 2003;
    o.ownerActor = 2;
    o.resourcePath = "Spawnables/PlayerController";
    o.position = {1, 2, 3};
    o.rotation = {0, 0.7071f, 0, 0.7071f};
    o.group = 4;
    // Besides the fixed fields an instantiation carries a free list of values, which has to
    // survive the relay like the arguments of a call.
    o.data = {Value(1001)};
    auto inst = std::get<c2s::Instantiate>(DecodeClient(EncodeInstantiate(o)));
    EXPECT_EQ(inst.viewId, 2003);
    EXPECT_EQ(inst.resourcePath, o.resourcePath);
    // The owner is given beside the tail, as the sender is for a call, so the server states whose
    // object it is.
    const auto back = As<s2c::Instantiated>(DecodeServer(EncodeInstantiated(2, inst.relayTail))).object;
    EXPECT_EQ(back.viewId, o.viewId);
    EXPECT_EQ(back.ownerActor, 2);
    EXPECT_EQ(back.resourcePath, o.resourcePath);
    EXPECT_EQ(back.position, o.position);
    EXPECT_EQ(back.rotation, o.rotation);
    EXPECT_EQ(back.group, 4);
    EXPECT_EQ(back.data, o.data);
}

TEST(RoomProtocol, ServerMessagesDecodeToWhatWasEncoded) {
    {
        // All eight numbers differ, so a limit read from a neighbour's place would show in the
        // checks below.
        ServerLimitsInfo l{1000, 64, 32, 8, 512, 20, 10, 30000};
        const auto m = As<s2c::Welcome>(DecodeServer(EncodeWelcome(l)));
        EXPECT_EQ(m.limits.maxMessageBytes, 1000u);
        EXPECT_EQ(m.limits.reconnectWindowMs, 30000u);
        EXPECT_EQ(m.limits.maxPlayersPerRoom, 10u);
        EXPECT_EQ(m.limits.maxCallsPerSecond, 20u);
    }
    {
        const auto m = As<s2c::Bye>(DecodeServer(EncodeBye(DisconnectCause::ServerShutdown, "bye now")));
        EXPECT_EQ(m.cause, DisconnectCause::ServerShutdown);
        EXPECT_EQ(m.reason, "bye now");
    }
    {
        // The entries differ in every field but the two middle flags, and the list is marked as
        // not full, so both the rooms and the kind of list are checked.
        std::vector<RoomInfo> rooms = {{"a", 1, 10, true, true, false}, {"b", 0, 0, true, true, true}};
        const auto m = As<s2c::RoomList>(DecodeServer(EncodeRoomList(false, rooms)));
        EXPECT_FALSE(m.full);
        EXPECT_EQ(m.rooms, rooms);
    }
    {
        const std::string kills = EncodeValue(Value(3));
        const std::string token(32, '\xa5');
        // The second player leaves out its last field and must come back as not inactive. The open
        // and visible flags differ, and so do the local actor 2 and the master actor 1, to expose
        // an exchange of fields.
        RawJoinedRoom j{"lab", 10, true, false, 1, 2, 1, true, token, {{1, "Ann", {{"kills", kills}}, true}, {2, "", {}}},
                        {1001, 2002}};
        const auto m = As<s2c::JoinedRoom>(DecodeServer(EncodeJoinedRoom(j)));
        EXPECT_EQ(m.room, "lab");
        EXPECT_TRUE(m.rejoined);
        EXPECT_EQ(m.token, token);
        EXPECT_EQ(m.liveViews, (std::vector<std::int32_t>{1001, 2002}));
        EXPECT_TRUE(m.players[0].inactive);
        EXPECT_FALSE(m.players[1].inactive);
        EXPECT_EQ(m.maxPlayers, 10u);
        EXPECT_FALSE(m.isVisible);
        EXPECT_EQ(m.sceneIndex, 1);
        EXPECT_EQ(m.localActor, 2);
        EXPECT_EQ(m.masterActor, 1);
        ASSERT_EQ(m.players.size(), 2u);
        EXPECT_EQ(m.players[0].name, "Ann");
        // The property went in as encoded bytes and comes out as a Value: decoding it is left to
        // the receiving client.
        EXPECT_EQ(m.players[0].properties.at("kills"), Value(3));
        EXPECT_TRUE(m.players[1].properties.empty());
    }
    {
        const auto m =
            As<s2c::CreateFailed>(DecodeServer(EncodeCreateFailed(ReturnCode::RoomNameTaken, "taken")));
        EXPECT_EQ(m.code, ReturnCode::RoomNameTaken);
        EXPECT_EQ(m.message, "taken");
    }
    // The code is given as a plain number here, which also shows that its sign survives.
    EXPECT_EQ(As<s2c::JoinFailed>(DecodeServer(EncodeJoinFailed(-2, "x"))).code, -2);
    EXPECT_EQ(As<s2c::PlayerLeft>(DecodeServer(EncodePlayerLeft(4))).actor, 4);
    EXPECT_EQ(As<s2c::MasterSwitched>(DecodeServer(EncodeMasterSwitched(2))).actor, 2);
    EXPECT_EQ(As<s2c::PlayerInactive>(DecodeServer(EncodePlayerInactive(3))).actor, 3);
    EXPECT_EQ(As<s2c::PlayerReturned>(DecodeServer(EncodePlayerReturned(3))).actor, 3);
    {
        const auto m = As<s2c::Redirect>(DecodeServer(EncodeRedirect("10.0.0.2", 5057, "lab")));
        EXPECT_EQ(m.host, "10.0.0.2");
        EXPECT_EQ(m.port, 5057);
        EXPECT_EQ(m.room, "lab");
    }
    EXPECT_EQ(As<s2c::Bye>(DecodeServer(EncodeBye(DisconnectCause::Replaced, "newer"))).cause,
              DisconnectCause::Replaced);
    EXPECT_EQ(As<s2c::NameChanged>(DecodeServer(EncodeNameChanged(2, "Bo"))).name, "Bo");
    {
        // As with joined rooms, the encoder takes values already encoded and the client gets them
        // as Value objects.
        const auto m =
            As<s2c::PropsChanged>(DecodeServer(EncodePropsChanged(2, {{"deaths", EncodeValue(Value(1))}})));
        EXPECT_EQ(m.actor, 2);
        EXPECT_EQ(m.changed.at("deaths"), Value(1));
    }
    {
        // Actor 0 is no player. The rejoin tests meet it on objects that go because their owner's
        // place has ended.
        const auto m = As<s2c::Destroyed>(DecodeServer(EncodeDestroyed(0, 1002)));
        EXPECT_EQ(m.byActor, 0);
        EXPECT_EQ(m.viewId, 1002);
    }
    EXPECT_EQ(As<s2c::SceneLoad>(DecodeServer(EncodeSceneLoad(1))).buildIndex, 1);
    EXPECT_FALSE(As<s2c::RoomFlags>(DecodeServer(EncodeRoomFlags(false, true))).isOpen);
    EXPECT_EQ(As<s2c::Refused>(DecodeServer(EncodeRefused(ReturnCode::NotOwner, "no"))).code,
              ReturnCode::NotOwner);
}

// SetProps for actor 1 with one property "k" whose value is `value`.
std::string PropWith(const std::string& value) {
    // Everything before the value is well formed, so a refusal of the whole can be put down to the
    // value alone.
    return Bytes({0x08, 0x01, 0x01, 0xa1, 'k'}) + value;
}

TEST(RoomProtocol, MalformedClientMessagesAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Twelve bytes is the size of three floats, so the case that appends them is wrong in its
    // extension type and not in its length. The count constructor is needed, as a literal would
    // end at its first zero.
    std::string twelve(12, '\0');
    // The cases go from the frame of a message (type, missing fields, extra bytes) over lengths
    // and counts larger than the data that follows to values the protocol has no type for. The
    // last one is a valid message sent in the wrong direction.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"unknown type", Bytes({0x20})},
        {"type not an integer", Bytes({0xa1, 'x'})},
        {"string shorter than declared", Bytes({0x01, 0x01, 0xa3, 'a'})},
        {"missing field", Bytes({0x01, 0x01, 0xa1, 'a'})},
        {"trailing byte", Bytes({0x03, 0x00})},
        {"wrong field type", Bytes({0x06, 0x01})},
        {"negative unsigned", Bytes({0x05, 0xa1, 'r', 0xff, 0xc3, 0xc3})},
        {"call target out of range", Bytes({0x09, 0x03, 0x00, 0x01, 0xa1, 'm', 0x90})},
        {"call args not an array", Bytes({0x09, 0x02, 0x00, 0x01, 0xa1, 'm', 0x01})},
        {"huge declared array", Bytes({0x09, 0x02, 0x00, 0x01, 0xa1, 'm', 0xdd, 0xff, 0xff, 0xff, 0xff})},
        {"huge declared string", Bytes({0x02, 0xdb, 0x7f, 0xff, 0xff, 0xff, 'a'})},
        {"integer beyond 32 bits", PropWith(Bytes({0xce, 0x80, 0x00, 0x00, 0x00}))},
        {"negative beyond 32 bits", PropWith(Bytes({0xd3, 0xff, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff}))},
        {"64-bit float", PropWith(Bytes({0xcb, 0, 0, 0, 0, 0, 0, 0, 0}))},
        {"nil value", PropWith(Bytes({0xc0}))},
        {"map value", PropWith(Bytes({0x80}))},
        {"unknown extension", PropWith(Bytes({0xc7, 0x0c, 0x02}) + twelve)},
        {"short vector extension", PropWith(Bytes({0xd7, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}))},
        {"too deep", PropWith(Bytes({0x91, 0x91, 0x91, 0x91, 0x91, 0x91, 0x91, 0x91, 0x91, 0x01}))},
        {"duplicate key", Bytes({0x08, 0x01, 0x02, 0xa1, 'k', 0x01, 0xa1, 'k', 0x02})},
        {"count beyond the message", Bytes({0x08, 0x01, 0xce, 0x00, 0x01, 0x00, 0x00, 0xa1, 'k', 0x01})},
        {"property key not a string", Bytes({0x08, 0x01, 0x01, 0x01, 0x01})},
        {"server message to the server", EncodeJoinedLobby()},
    };
    for (const Case& c : cases) {
        ClientMessage m;
        std::string error;
        EXPECT_FALSE(DecodeClientMessage(c.bytes, m, error)) << c.what;
        // A refusal must always come with a reason; its wording is not fixed here, so the texts
        // may change freely.
        EXPECT_FALSE(error.empty()) << c.what;
    }
    ServerMessage sm;
    std::string error;
    // A number outside the known causes is refused rather than handed on as an enum value nobody
    // handles.
    EXPECT_FALSE(DecodeServerMessage(Bytes({0x41, 0xcc, 200, 0xa0}), sm, error))
        << "unknown disconnect cause";
    // The two directions do not share message types, so each decoder turns down what was meant for
    // the other.
    EXPECT_FALSE(DecodeServerMessage(EncodeJoinLobby(), sm, error)) << "client message to the client";
}

// Many keys go through the duplicate check's table rather than pairwise: every key is still compared,
// with a decode scratch reused between messages or without one.
TEST(RoomProtocol, AWriteOfManyKeysIsCheckedForDuplicatesAnywhere) {
    // The map sorts its keys as text, not by number: key0, key1, key10, key100 and so on up to
    // key999. That makes key100 the fourth key written and key999 the last.
    Properties many;
    for (int i = 0; i < 1000; ++i)
        many["key" + std::to_string(i)] = Value(i);
    const std::string distinct = EncodeSetProps(1, many);
    // The same write with its last key renamed to its fourth: a duplicate far from its first.
    std::string twice = distinct;
    // Both names have six characters, so swapping one for the other leaves the string's declared
    // length right and the message otherwise valid.
    const std::string last = "key999", fourth = "key100"; // keys are written in their map's order
    // Searches from the back, where the last key stands.
    const auto at = twice.rfind(last);
    ASSERT_NE(at, std::string::npos);
    twice.replace(at, last.size(), fourth);
    DecodeScratch scratch;
    // The first two rounds share one scratch. The second would report false duplicates if keys
    // from an earlier message were still in it, and the third does without a scratch altogether.
    for (DecodeScratch* sc : {&scratch, &scratch, static_cast<DecodeScratch*>(nullptr)}) {
        ClientMessage m;
        std::string error;
        ASSERT_TRUE(DecodeClientMessage(distinct, m, error, sc)) << error;
        EXPECT_EQ(std::get<c2s::SetProps>(m).properties.size(), 1000u);
        EXPECT_FALSE(DecodeClientMessage(twice, m, error, sc));
        // The exact text matters here: it shows that the write failed for its duplicate and not
        // because the edited bytes were broken.
        EXPECT_EQ(error, "duplicate property key");
    }
}

TEST(RoomProtocol, CleanTextRules) {
    struct Case {
        std::string text;
        bool clean;
    };
    // The rule covers control characters and invalid UTF-8 alike. The case with a zero byte gives
    // its length of 5 explicitly, since the string would otherwise end after three characters.
    const std::vector<Case> cases = {
        {"lab", true},
        {"   ", true}, // spaces are characters
        {"Grüße 世界 🙂", true},
        {"tab\there", false},
        {"new\nline", false},
        {std::string("nul\0x", 5), false},
        {"del\x7f", false},
        {"\xc2\x85", false},         // U+0085, a C1 control
        {"\xc3", false},             // truncated sequence
        {"\xc0\xaf", false},         // overlong
        {"\xed\xa0\x80", false},     // surrogate
        {"\xf4\x90\x80\x80", false}, // beyond U+10FFFF
        {"\xff", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsCleanText(c.text, 0, 64), c.clean) << c.text;
    // Both bounds are inclusive: a text of four fits a range of 1 to 4, one of five does not, and
    // an empty text passes just when the minimum is 0.
    EXPECT_FALSE(IsCleanText("", 1, 64));
    EXPECT_TRUE(IsCleanText("", 0, 64));
    EXPECT_TRUE(IsCleanText("abcd", 1, 4));
    EXPECT_FALSE(IsCleanText("abcde", 1, 4));
}

} // namespace
