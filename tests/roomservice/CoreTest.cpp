// The room server's core against hostile clients, without the network: a recording transport and a
// clock the test moves (CoreRig), so that rates and timeouts are exact. Also the two pieces of the
// network layer that need no network: the output queue and the datagram summary.
#include <gtest/gtest.h>

#include <cstring>

#include <enet/protocol.h>

#include "platform/roomservice/Datagram.h"
#include "platform/roomservice/OutputQueue.h"
#include "tests/roomservice/CoreRig.h"

using namespace propyard::roomservice;
using namespace propyard::roomservice::protocol;
using namespace propyard::roomservice::test;

namespace {

template <class T> int CountOf(const std::vector<ServerMessage>& messages) {
    return static_cast<int>(CoreRig::Only<T>(messages).size());
}

std::string ByeReason(const std::vector<ServerMessage>& messages) {
    const auto byes = CoreRig::Only<s2c::Bye>(messages);
    return byes.empty() ? "(no bye)" : byes.back().reason;
}

TEST(RoomServerCore, TheRateNoticeGoesAtMostOnceASecond) {
    ServerSettings s = CoreRig::Settings();
    s.limits.maxCallsPerSecond = 10;
    CoreRig rig(s);
    const SessionId a = rig.Ready("");
    // Three seconds of 50 requests a second against a limit of 10: refills keep letting one through
    // now and then, which must not start a new notice each time.
    for (int i = 0; i < 150; ++i) {
        rig.Receive(a, EncodeSetName("n"));
        rig.now += 20;
    }
    const auto refused = CoreRig::Only<s2c::Refused>(rig.Take(a));
    EXPECT_GE(refused.size(), 3u);
    EXPECT_LE(refused.size(), 4u);
    for (const auto& r : refused)
        EXPECT_EQ(r.code, ReturnCode::RateLimited);
    EXPECT_GE(rig.core.Stats().Refusals("rate_limited"), 100u);
}

// A client that keeps sending far past its rate limits is disconnected; one that overshoots a little,
// however long, is only refused. Poses count as much as requests.
TEST(RoomServerCore, AClientFarPastItsRateLimitIsDisconnectedAsFlooding) {
    struct Case {
        const char* what;
        std::uint32_t maxRefused; // the setting; 0 never disconnects
        int perSecond;            // requests sent per second, for three seconds
        bool poses;
        bool kicked;
    };
    const Case cases[] = {
        {"twice the limit", 50, 20, false, false},
        {"far past the limit", 50, 200, false, true},
        {"poses far past theirs", 50, 200, true, true},
        {"far past, the setting off", 0, 200, false, false},
    };
    for (const Case& c : cases) {
        ServerSettings s = CoreRig::Settings();
        s.limits.maxCallsPerSecond = 10;
        s.limits.maxPoseMessagesPerSecond = 10;
        s.limits.maxRefusedPerSecond = c.maxRefused;
        CoreRig rig(s);
        const SessionId a = rig.Ready("");
        rig.Receive(a, EncodeCreateRoom("r", {}));
        rig.Take(a);
        const std::string message = c.poses ? EncodePoses(1, {{1001, {}, {}}}) : EncodeSetName("n");
        for (int i = 0; i < 3 * c.perSecond && !rig.transport.disconnected.count(a); ++i) {
            rig.Receive(a, message);
            rig.now += 1000 / c.perSecond;
        }
        EXPECT_EQ(rig.transport.disconnected.count(a) == 1, c.kicked) << c.what;
        if (!c.kicked) continue;
        EXPECT_EQ(ByeReason(rig.Take(a)), "flooding: more than 50 requests over the rate limits in one second")
            << c.what;
        EXPECT_EQ(rig.core.Stats().Refusals("flooding"), 1u) << c.what;
        EXPECT_EQ(rig.LogCount("event=client_kicked"), 1) << c.what;
        EXPECT_EQ(rig.LogCount("kind=flooding"), 1) << c.what;
    }
}

// Reconnecting buys a flooder no fresh burst: for a while, new connections from its address start with
// empty budgets (filled at the usual rate), while other addresses keep theirs.
TEST(RoomServerCore, AFloodersNewConnectionsStartWithEmptyBudgets) {
    ServerSettings s = CoreRig::Settings();
    s.limits.maxCallsPerSecond = 10;
    s.limits.maxRefusedPerSecond = 20;
    CoreRig rig(s);
    const SessionId flooder = rig.Ready("");
    for (int i = 0; i < 100 && !rig.transport.disconnected.count(flooder); ++i)
        rig.Receive(flooder, EncodeSetName("n"));
    ASSERT_TRUE(rig.transport.disconnected.count(flooder));
    // Ten requests at once; the refusals for the rate so far.
    auto burst = [&](SessionId id) {
        rig.Take(id);
        for (int i = 0; i < 10; ++i)
            rig.Receive(id, EncodeSetName("m" + std::to_string(i)));
        return rig.core.Stats().Refusals("rate_limited");
    };
    const std::uint64_t before = rig.core.Stats().Refusals("rate_limited");
    const SessionId again = rig.Ready("");
    EXPECT_EQ(burst(again) - before, 10u) << "the same address: no burst";
    const std::uint64_t after = rig.core.Stats().Refusals("rate_limited");
    const SessionId other = rig.Ready("", 0x0200007f);
    EXPECT_EQ(burst(other) - after, 0u) << "another address: its burst";
    // Later the same address is as any other.
    rig.now += 11000;
    rig.core.Tick(rig.now);
    const std::uint64_t later = rig.core.Stats().Refusals("rate_limited");
    EXPECT_EQ(burst(rig.Ready("")) - later, 0u);
}

// Before its hello a client gets nothing decoded, and past its rate limit it gets nothing decoded
// either: what it sends is judged by its size and first byte.
TEST(RoomServerCore, NothingIsDecodedBeforeHelloOrPastTheRateLimit) {
    ServerSettings s = CoreRig::Settings();
    s.limits.maxCallsPerSecond = 3;
    CoreRig rig(s);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> early = {
        {"property write", EncodeSetProps(1, {{"k", Value(1)}})},
        {"malformed property write", std::string("\x08\x01\xdd\xff\xff\xff\xff", 7)},
        {"hello longer than a hello", EncodeHello(std::string(2000, 'x'), "1")},
        {"not a message", std::string("\xc1", 1)},
    };
    for (const Case& c : early) {
        const SessionId id = rig.Connect();
        rig.Receive(id, c.bytes);
        EXPECT_EQ(ByeReason(rig.Take(id)), "expected hello first") << c.what;
        rig.CompleteDisconnects();
    }
    EXPECT_EQ(rig.core.Stats().Refusals("protocol_violation"), early.size());
    EXPECT_EQ(rig.core.Stats().Refusals("malformed_message"), 0u);

    const SessionId a = rig.Ready("");
    for (int i = 0; i < 3; ++i)
        rig.Receive(a, EncodeSetName("n"));
    const std::string malformed("\x08\x01\x01\xa1k\xdd\xff\xff\xff\xff", 10);
    rig.Receive(a, malformed); // over the limit: dropped as it is
    EXPECT_TRUE(rig.transport.disconnected.count(a) == 0);
    EXPECT_EQ(rig.core.Stats().Refusals("rate_limited"), 1u);
    rig.now += 1000;
    rig.Receive(a, malformed);
    EXPECT_EQ(ByeReason(rig.Take(a)), "malformed message: declared size too large");
}

// Leaving is free of the rate limit so that a client can always go, but only leaving what it is in.
TEST(RoomServerCore, OnlyLeavingWhatTheClientIsInEscapesTheRateLimit) {
    ServerSettings s = CoreRig::Settings();
    s.limits.maxCallsPerSecond = 3;
    CoreRig rig(s);
    const SessionId a = rig.Ready("");
    for (int i = 0; i < 10; ++i)
        rig.Receive(a, EncodeLeaveRoom(false));
    EXPECT_EQ(rig.core.Stats().Refusals("not_in_room"), 3u);
    EXPECT_EQ(rig.core.Stats().Refusals("rate_limited"), 7u);
    rig.now += 1000;
    rig.Receive(a, EncodeJoinLobby());
    rig.Receive(a, EncodeCreateRoom("r", {}));
    rig.Receive(a, EncodeSetName("n")); // the last request of the second
    rig.Take(a);
    rig.Receive(a, EncodeLeaveRoom(false));
    rig.Receive(a, EncodeLeaveLobby());
    const auto got = rig.Take(a);
    EXPECT_EQ(CountOf<s2c::LeftRoom>(got), 1);
    EXPECT_EQ(CountOf<s2c::Refused>(got), 0);
    EXPECT_EQ(rig.core.Stats().Refusals("rate_limited"), 7u);
}

TEST(RoomServerCore, TheLobbyIsJoinedOnceAndNotTooOften) {
    CoreRig rig;
    const SessionId a = rig.Ready("a");
    rig.Receive(a, EncodeJoinLobby());
    rig.Receive(a, EncodeJoinLobby());
    auto got = rig.Take(a);
    EXPECT_EQ(CountOf<s2c::JoinedLobby>(got), 1);
    auto refused = CoreRig::Only<s2c::Refused>(got);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].code, ReturnCode::InvalidRequest);
    EXPECT_EQ(refused[0].message, "already in the lobby");

    // Leaving and joining again is fine a few times, then refused until the next second.
    for (int i = 0; i < 3; ++i) {
        rig.Receive(a, EncodeLeaveLobby());
        rig.Receive(a, EncodeJoinLobby());
    }
    got = rig.Take(a);
    EXPECT_EQ(CountOf<s2c::JoinedLobby>(got), 2);
    refused = CoreRig::Only<s2c::Refused>(got);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].code, ReturnCode::RateLimited);
    EXPECT_EQ(refused[0].message, "joining the lobby more than 2 times a second");
    rig.now += 1000;
    rig.Receive(a, EncodeJoinLobby());
    EXPECT_EQ(CountOf<s2c::JoinedLobby>(rig.Take(a)), 1);
    const ServerStats st = rig.core.Stats();
    EXPECT_EQ(st.Refusals("already_in_lobby"), 1u);
    EXPECT_EQ(st.Refusals("lobby_rate_limited"), 1u);
}

TEST(RoomServerCore, TheRoomListIsBuiltOncePerChangeAndShared) {
    CoreRig rig;
    for (int i = 0; i < 3; ++i)
        rig.Receive(rig.Ready("host"), EncodeCreateRoom("room" + std::to_string(i), {}));
    const SessionId a = rig.Ready("a"), b = rig.Ready("b"), c = rig.Ready("c");
    // The full list a client got last, as the transport was handed it.
    auto fullListTo = [&](SessionId id) -> const std::string* {
        const std::string* shared = nullptr;
        for (const auto& sent : rig.transport.sent)
            if (sent.to == id && sent.shared) shared = sent.shared.get();
        return shared;
    };
    rig.Receive(a, EncodeJoinLobby());
    rig.Receive(b, EncodeJoinLobby());
    const std::string* first = fullListTo(a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(fullListTo(b), first);
    const auto list = CoreRig::Only<s2c::RoomList>(rig.Take(b));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].full);
    EXPECT_EQ(list[0].rooms.size(), 3u);

    rig.Receive(rig.Ready("host"), EncodeCreateRoom("room3", {}));
    rig.Receive(c, EncodeJoinLobby());
    ASSERT_NE(fullListTo(c), nullptr);
    EXPECT_NE(fullListTo(c), first); // a change makes a new list
    EXPECT_EQ(CoreRig::Only<s2c::RoomList>(rig.Take(c))[0].rooms.size(), 4u);
}

// A client that keeps going from a room back to the lobby gets its full room lists at the lobby's
// rate: the list it is owed comes once the rate allows, with no changes in between.
TEST(RoomServerCore, AFullListOwedAfterLeavingARoomWaitsForTheLobbyRate) {
    CoreRig rig;
    const SessionId a = rig.Ready("a");
    rig.Receive(a, EncodeJoinLobby());
    for (int i = 0; i < 3; ++i) {
        rig.Receive(a, EncodeCreateRoom("mine", {}));
        rig.Receive(a, EncodeLeaveRoom(false));
    }
    auto got = rig.Take(a);
    EXPECT_EQ(CountOf<s2c::LeftRoom>(got), 3);
    EXPECT_EQ(CountOf<s2c::RoomList>(got), 3); // the lobby's, then two of three returns
    ASSERT_TRUE(std::holds_alternative<s2c::LeftRoom>(got.back()));

    rig.Receive(rig.Ready("other"), EncodeCreateRoom("theirs", {}));
    rig.core.Tick(rig.now);
    EXPECT_TRUE(rig.Take(a).empty());
    rig.now += 500;
    rig.core.Tick(rig.now);
    const auto lists = CoreRig::Only<s2c::RoomList>(rig.Take(a));
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(lists[0].full);
    ASSERT_EQ(lists[0].rooms.size(), 1u);
    EXPECT_EQ(lists[0].rooms[0].name, "theirs");
}

TEST(RoomServerCore, InstantiationDataIsCappedPerObjectAndPerPlayer) {
    Instantiation o;
    o.resourcePath = "Props/Crate";
    o.data = {Value(Value::Bytes(29, 7))}; // an array of one bin: 32 bytes encoded
    ServerSettings s = CoreRig::Settings();
    s.limits.maxInstantiationDataBytes = 32;
    o.viewId = 1001;
    const std::size_t objectBytes = EncodeInstantiate(o).size() + 1; // as stored: Instantiated, owner 1
    s.limits.maxObjectBytesPerPlayer = static_cast<std::uint32_t>(3 * objectBytes);
    CoreRig rig(s);
    const SessionId a = rig.Ready("a"), b = rig.Ready("b");
    rig.Receive(a, EncodeCreateRoom("r", {}));
    rig.Receive(b, EncodeJoinRoom("r"));
    rig.Take(a);
    rig.Take(b);

    auto instantiate = [&](int viewId, std::size_t dataBytes) {
        Instantiation x = o;
        x.viewId = viewId;
        x.data = {Value(Value::Bytes(dataBytes - 3, 7))};
        rig.Receive(a, EncodeInstantiate(x));
        const auto refused = CoreRig::Only<s2c::Refused>(rig.Take(a));
        return refused.empty() ? std::string("ok") : refused[0].message;
    };
    EXPECT_EQ(instantiate(1001, 33), "instantiation data of 33 bytes, at most 32");
    for (int v = 1001; v <= 1003; ++v)
        EXPECT_EQ(instantiate(v, 32), "ok") << v;
    const std::string full = "live objects of more than " + std::to_string(3 * objectBytes) + " bytes";
    EXPECT_EQ(instantiate(1004, 32), full);
    EXPECT_EQ(instantiate(1004, 4), full); // smaller ones too, once the player's room is used up
    rig.Receive(a, EncodeDestroy(1002));
    EXPECT_EQ(instantiate(1004, 32), "ok");
    rig.Receive(a, EncodeLoadScene(1)); // the scene's objects go, and with them their bytes
    for (int v = 1005; v <= 1007; ++v)
        EXPECT_EQ(instantiate(v, 32), "ok") << v;

    const auto seen = rig.Take(b);
    EXPECT_EQ(CountOf<s2c::Instantiated>(seen), 7);
    const ServerStats st = rig.core.Stats();
    EXPECT_EQ(st.Refusals("instantiation_too_large"), 1u);
    EXPECT_EQ(st.Refusals("objects_too_large"), 2u);
}

TEST(RoomServerCore, ConnectionsArePerAddressWithinTheirLimits) {
    ServerSettings s = CoreRig::Settings();
    s.limits.maxPendingPerAddress = 2;
    s.limits.maxClientsPerAddress = 3;
    s.limits.handshakeTimeoutMs = 1000;
    CoreRig rig(s);
    const std::uint32_t other = 0x0200007f; // 127.0.0.2

    // Two without a hello yet fill the address's pending connections; other addresses are unaffected.
    const SessionId a = rig.Connect(), b = rig.Connect();
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(rig.Connect(), 0u);
    EXPECT_NE(rig.Connect(other), 0u);
    EXPECT_EQ(rig.LogCount("event=connection_refused address=127.0.0.1:"), 1);
    EXPECT_EQ(rig.LogCount("kind=too_many_pending"), 1);

    // Once they introduce themselves they count as established, up to three in all.
    rig.Receive(a, EncodeHello("propyard", "1"));
    rig.Receive(b, EncodeHello("propyard", "1"));
    const SessionId c = rig.Connect();
    ASSERT_NE(c, 0u);
    EXPECT_EQ(rig.Connect(), 0u);
    EXPECT_EQ(rig.core.Stats().Refusals("too_many_from_address"), 1u);
    rig.Disconnect(a);
    EXPECT_NE(rig.Connect(), 0u);

    // A request that never completes stops counting when its handshake times out, or at the latest
    // when the core forgets it; a retransmission of an admitted request is no new request.
    const PeerAddress from{0x0300007f, 5000};
    ASSERT_TRUE(rig.core.AdmitConnection(from, 1, rig.now));
    ASSERT_TRUE(rig.core.AdmitConnection(from, 1, rig.now));
    ASSERT_TRUE(rig.core.AdmitConnection(from, 2, rig.now));
    EXPECT_FALSE(rig.core.AdmitConnection(from, 3, rig.now));
    rig.core.OnHandshakeTimeout(from, 1);
    EXPECT_TRUE(rig.core.AdmitConnection(from, 3, rig.now));
    EXPECT_FALSE(rig.core.AdmitConnection(from, 4, rig.now));
    rig.now += 2001;
    rig.core.Tick(rig.now);
    EXPECT_TRUE(rig.core.AdmitConnection(from, 4, rig.now));
    EXPECT_EQ(rig.core.Stats().Refusals("handshake_timeout"), 1u);
    EXPECT_EQ(rig.LogCount("kind=handshake_timeout detail=\"handshake not finished in 1000 ms\""), 1);
}

TEST(RoomServerCore, ATooSlowReceiverIsToldWhyAndLeavesItsRoom) {
    ServerSettings s = CoreRig::Settings();
    s.limits.maxQueuedBytesPerClient = 2048;
    CoreRig rig(s);
    const SessionId a = rig.Ready("a"), b = rig.Ready("b");
    rig.Receive(a, EncodeCreateRoom("r", {}));
    rig.Receive(b, EncodeJoinRoom("r"));
    rig.Take(a);
    rig.core.OnOutputOverflow(b, 4000, rig.now);
    EXPECT_EQ(ByeReason(rig.Take(b)), "too slow: more than 2048 bytes waiting to be sent");
    EXPECT_EQ(rig.transport.disconnected.at(b), DisconnectCause::Kicked);
    EXPECT_EQ(CountOf<s2c::PlayerLeft>(rig.Take(a)), 1);
    EXPECT_EQ(rig.core.Stats().Refusals("output_budget"), 1u);
    EXPECT_EQ(rig.LogCount("event=output_budget_exceeded client=2 queued_bytes=4000 budget=2048"), 1);
}

TEST(RoomServerOutput, WhatMayBeDroppedGoesBeforeTheQueueOverflows) {
    using Queue = OutputQueue<int>;
    struct Case {
        const char* what;
        std::vector<Queue::Item> before; // queued first
        Queue::Item item;
        Queue::Result result;
        std::vector<int> released;
        std::vector<int> left;
    };
    const std::vector<Case> cases = {
        {"fits", {{1, 40, false}}, {2, 60, false}, Queue::Result::Queued, {}, {1, 2}},
        {"the oldest droppable makes room",
         {{1, 30, true}, {2, 30, false}, {3, 30, true}},
         {4, 30, false},
         Queue::Result::Queued,
         {1},
         {2, 3, 4}},
        {"a droppable that still does not fit is dropped",
         {{1, 90, false}},
         {2, 20, true},
         Queue::Result::Dropped,
         {2},
         {1}},
        {"one that must arrive overflows",
         {{1, 30, true}, {2, 70, false}},
         {3, 40, false},
         Queue::Result::Overflow,
         {1},
         {2}},
        {"an empty queue takes anything", {}, {1, 500, false}, Queue::Result::Queued, {}, {1}},
        {"dropping every droppable empties it for a large one",
         {{1, 50, true}, {2, 50, true}},
         {3, 500, false},
         Queue::Result::Queued,
         {1, 2},
         {3}},
    };
    for (const Case& c : cases) {
        Queue q(100);
        std::vector<int> released;
        for (const auto& item : c.before)
            ASSERT_EQ(q.Push(item, released), Queue::Result::Queued) << c.what;
        EXPECT_EQ(q.Push(c.item, released), c.result) << c.what;
        EXPECT_EQ(released, c.released) << c.what;
        std::vector<int> left;
        std::size_t bytes = 0;
        for (std::size_t n = q.bytes(); !q.empty();) {
            const auto item = q.PopFront();
            left.push_back(item.handle);
            bytes += item.bytes;
            EXPECT_EQ(q.bytes(), n - bytes) << c.what;
        }
        EXPECT_EQ(left, c.left) << c.what;
    }
}

TEST(RoomServerInput, DatagramSummariesFindConnectionRequestsAndMessageLengths) {
    auto be16 = [](std::string& s, int v) {
        s.push_back(static_cast<char>(v >> 8));
        s.push_back(static_cast<char>(v));
    };
    auto be32 = [&](std::string& s, std::uint32_t v) {
        be16(s, static_cast<int>(v >> 16));
        be16(s, static_cast<int>(v & 0xffff));
    };
    auto command = [&](int kind, int channel = 0) {
        std::string s;
        s.push_back(static_cast<char>(kind | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE));
        s.push_back(static_cast<char>(channel));
        be16(s, 1);
        return s;
    };
    std::string connect = command(ENET_PROTOCOL_COMMAND_CONNECT);
    connect.resize(sizeof(ENetProtocolConnect), '\0');
    const std::uint32_t id = 0x11223344;
    std::memcpy(&connect[offsetof(ENetProtocolConnect, connectID)], &id, 4);
    std::string fragment = command(ENET_PROTOCOL_COMMAND_SEND_FRAGMENT);
    be16(fragment, 1); // start sequence number
    be16(fragment, 3); // data length
    be32(fragment, 70000);
    be32(fragment, 0);
    be32(fragment, 200000); // total length
    be32(fragment, 0);
    fragment += "abc";
    std::string reliable = command(ENET_PROTOCOL_COMMAND_SEND_RELIABLE);
    be16(reliable, 5);
    reliable += "hello";
    std::string ack = command(ENET_PROTOCOL_COMMAND_ACKNOWLEDGE);
    be16(ack, 7); // received reliable sequence number
    be16(ack, 0); // received sent time
    auto header = [&](int peer, bool sentTime = true) {
        std::string s;
        be16(s, peer | (sentTime ? ENET_PROTOCOL_HEADER_FLAG_SENT_TIME : 0));
        if (sentTime) be16(s, 0);
        return s;
    };
    struct Case {
        const char* what;
        std::string datagram;
        bool connect;
        std::uint16_t peer;
        std::uint32_t largest;
        bool acknowledges = false;
    };
    const std::vector<Case> cases = {
        {"request", header(0xfff) + connect, true, 0xfff, 0},
        {"request not first", header(0xfff) + reliable + connect, false, 0xfff, 5},
        {"request to a peer slot", header(3) + connect, false, 3, 0},
        {"fragment of a large message", header(3, false) + reliable + fragment, false, 3, 200000},
        {"fragment cut short", header(3) + fragment.substr(0, fragment.size() - 1), false, 3, 0},
        {"session bits", header(3 | 0x2000) + reliable, false, 3, 5},
        {"compressed", std::string("\x40\x03", 2) + fragment, false, 3, 0},
        {"empty", "", false, 0, 0},
        {"unknown command", header(3) + command(13) + reliable, false, 3, 0},
        {"data and an acknowledgement", header(3) + reliable + ack, false, 3, 5, true},
        {"acknowledgement cut short", header(3) + reliable + ack.substr(0, 5), false, 3, 5, false},
    };
    for (const Case& c : cases) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.datagram.data());
        const DatagramSummary d = SummariseDatagram(bytes, c.datagram.size());
        EXPECT_EQ(d.connect, c.connect) << c.what;
        EXPECT_EQ(d.peerId, c.peer) << c.what;
        EXPECT_EQ(d.largestMessage, c.largest) << c.what;
        EXPECT_EQ(d.acknowledges, c.acknowledges) << c.what;
        if (c.connect) EXPECT_EQ(d.connectId, id) << c.what;
    }
}

} // namespace
