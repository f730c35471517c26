// Hostile clients against a server in this process, over ENet on loopback, with its limits set low: a
// receiver too slow for its output budget, half-open connection requests from one address, and
// messages over the size limit.
#include "tests/roomservice/RoomTestSupport.h"

using namespace propyard::roomservice;
using namespace propyard::roomservice::test;
using namespace propyard::roomservice::protocol;

namespace {

// ENet hosts that ask to connect and then never look at their socket again: each request stays
// half-open on the server, as a flood of forged requests would.
class HalfOpenRequests {
public:
    HalfOpenRequests(std::uint16_t port, const char* from, int count) {
        ENetAddress local{};
        enet_address_set_host_ip(&local, from);
        m_host = enet_host_create(&local, static_cast<std::size_t>(count), 1, 0, 0);
        ENetAddress server{};
        enet_address_set_host_ip(&server, "127.0.0.1");
        server.port = port;
        for (int i = 0; i < count; ++i)
            enet_host_connect(m_host, &server, 1, 0);
        enet_host_flush(m_host);
    }
    ~HalfOpenRequests() { enet_host_destroy(m_host); }

private:
    propyard::EnetLibrary m_enet;
    ENetHost* m_host = nullptr;
};

TEST(RoomServerHostile, AReceiverTooSlowForItsBudgetIsDisconnectedAndTheOthersCarryOn) {
    Harness h;
    ServerSettings s = Harness::TestSettings();
    s.limits.maxQueuedBytesPerClient = 32 * 1024;
    s.limits.maxReceivedBytesPerSecond = 16 * 1024 * 1024; // the sender is not what this is about
    h.Start(s);
    auto& sender = h.Add("S");
    auto& fast = h.Add("F");
    h.Room("r", {&sender, &fast});

    // A client that joins and then stops reading (serviced here by hand, not by the harness).
    RawClient slow(h.server->port());
    ASSERT_TRUE(h.Pump([&] {
        slow.Service();
        return slow.connected;
    }));
    slow.Send(EncodeHello("propyard", "1"));
    slow.Send(EncodeJoinRoom("r"));
    ASSERT_TRUE(h.Pump([&] {
        slow.Service();
        return fast.rec.HasPrefix("entered 3");
    }));

    // Far more than ENet's window, one batch and the budget together, at a pace the others keep up with.
    constexpr int kCalls = 80;
    for (int i = 0; i < kCalls; ++i) {
        ASSERT_TRUE(sender.client.Call(CallTarget::All(), 1001, "Big", {Value(Value::Bytes(4000, 1))}));
        h.Settle(2);
    }
    ASSERT_TRUE(h.Pump([&] {
        return h.server->Stats().Refusals("output_budget") == 1 && fast.rec.Count("call") == kCalls &&
               fast.rec.Has("player_left 3");
    }));
    EXPECT_EQ(sender.rec.Count("call"), kCalls);
    EXPECT_EQ(h.LogCount("event=output_budget_exceeded"), 1);
    EXPECT_EQ(h.LogCount("kind=output_budget reason=\"too slow: more than 32768 bytes waiting to be sent\""), 1);

    // When it reads again, what ENet already held comes first, then why it was disconnected.
    ASSERT_TRUE(h.Pump([&] {
        slow.Service();
        return slow.disconnected;
    }));
    const auto* bye = slow.Last<s2c::Bye>();
    ASSERT_NE(bye, nullptr);
    EXPECT_EQ(bye->cause, DisconnectCause::Kicked);
    EXPECT_EQ(bye->reason, "too slow: more than 32768 bytes waiting to be sent");
    int calls = 0;
    for (const auto& m : slow.received)
        calls += std::holds_alternative<s2c::CallEvent>(m);
    EXPECT_GT(calls, 0);
    EXPECT_LT(calls, kCalls);
    EXPECT_EQ(h.server->Stats().messagesDropped, 0u); // nothing of this protocol may be dropped
}

// Poses may be dropped, calls may not: for a receiver that does not read, the poses waiting behind
// the calls make room for them, and only then is it disconnected.
TEST(RoomServerHostile, PosesGiveWayBeforeASlowReceiverIsDisconnected) {
    Harness h;
    ServerSettings s = Harness::TestSettings();
    s.limits.maxQueuedBytesPerClient = 32 * 1024;
    s.limits.maxReceivedBytesPerSecond = 16 * 1024 * 1024; // the sender is not what this is about
    s.limits.maxPoseMessagesPerSecond = 1000;
    h.Start(s);
    auto& sender = h.Add("S");
    h.Room("r", {&sender});
    RawClient slow(h.server->port());
    ASSERT_TRUE(h.Pump([&] {
        slow.Service();
        return slow.connected;
    }));
    slow.Send(EncodeHello("propyard", "1"));
    slow.Send(EncodeJoinRoom("r"));
    ASSERT_TRUE(h.Pump([&] {
        slow.Service();
        return sender.rec.HasPrefix("entered 2");
    }));

    const std::vector<ViewPose> poses(100, ViewPose{1001, {1, 2, 3}, {0, 0, 0, 1}}); // 2.3 KB a message
    for (int i = 0; i < 80 && h.server->Stats().Refusals("output_budget") == 0; ++i) {
        ASSERT_TRUE(sender.client.Call(CallTarget::Others(), 1001, "Big", {Value(Value::Bytes(4000, 1))}));
        ASSERT_TRUE(sender.client.SendPoses(static_cast<std::uint32_t>(i), poses));
        h.Settle(2);
    }
    ASSERT_TRUE(h.Pump([&] { return h.server->Stats().Refusals("output_budget") == 1; }));
    EXPECT_GT(h.server->Stats().messagesDropped, 0u);
    ASSERT_TRUE(h.Pump([&] {
        slow.Service();
        return slow.disconnected;
    }));
    ASSERT_NE(slow.Last<s2c::Bye>(), nullptr);
    EXPECT_EQ(slow.Last<s2c::Bye>()->reason, "too slow: more than 32768 bytes waiting to be sent");
}

// A client sending more bytes a second than it may is refused (and told, at most once a second); the
// others of its room are not.
TEST(RoomServerHostile, AClientPastItsBytesPerSecondIsRefusedAndTheOthersAreNot) {
    Harness h;
    ServerSettings s = Harness::TestSettings();
    s.limits.maxMessageBytes = 16 * 1024;
    s.limits.maxReceivedBytesPerSecond = 16 * 1024;
    h.Start(s);
    auto& heavy = h.Add("H");
    auto& light = h.Add("L");
    h.Room("r", {&heavy, &light});
    h.Settle(1100); // the budgets full again after joining
    // Twenty calls of 4 KB at once: the budget holds four, and refills at 16 bytes a millisecond.
    constexpr int kCalls = 20;
    for (int i = 0; i < kCalls; ++i)
        ASSERT_TRUE(heavy.client.Call(CallTarget::Others(), 1001, "Big", {Value(Value::Bytes(4000, 1))}));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(light.client.Call(CallTarget::Others(), 2001, "Small", {Value(i)}));
    ASSERT_TRUE(h.Pump([&] {
        return heavy.rec.Count("call") == 5 &&
               h.server->Stats().Refusals("byte_rate_limited") + light.rec.Count("call") == kCalls;
    }));
    const int through = light.rec.Count("call");
    EXPECT_GE(through, 4);
    EXPECT_LE(through, 8);
    EXPECT_EQ(heavy.rec.Count("refused 13 more than 16384 bytes of requests per second"), 1);
    EXPECT_EQ(light.rec.Count("refused"), 0);
    EXPECT_EQ(h.server->Stats().Refusals("rate_limited"), 0u);
    EXPECT_GE(h.LogCount("kind=byte_rate_limited"), 1);
}

TEST(RoomServerHostile, HalfOpenRequestsFromOneAddressKeepNobodyElseOut) {
    Harness h;
    ServerSettings s = Harness::TestSettings();
    s.limits.maxPendingPerAddress = 2;
    s.limits.handshakeTimeoutMs = 300;
    s.limits.maxClients = 8; // fewer peer slots than requests
    h.Start(s);
    HalfOpenRequests flood(h.server->port(), "127.0.0.2", 40);
    ASSERT_TRUE(h.Pump([&] { return h.server->Stats().Refusals("too_many_pending") >= 38; }));
    EXPECT_GE(h.LogCount("event=connection_refused address=127.0.0.2:"), 1);
    EXPECT_LT(h.LogCount("event=connection_refused"), 38); // a flood does not flood the log

    // Another address gets in at once; the flooding one once its requests have timed out.
    auto& a = h.Add("A");
    EXPECT_TRUE(a.client.IsConnected());
    RawClient& late = h.AddRaw(true, "127.0.0.2");
    EXPECT_TRUE(late.Last<s2c::Welcome>() != nullptr);
    EXPECT_EQ(h.server->Stats().Refusals("handshake_timeout"), 2u);
}

TEST(RoomServerHostile, MessagesAtTheSizeLimitPassAndLargerOnesDisconnectTheirSender) {
    Harness h;
    ServerSettings s = Harness::TestSettings();
    s.limits.maxMessageBytes = 1024;
    h.Start(s);
    auto& a = h.Add("A");
    h.Room("r", {&a});
    // A call of exactly `bytes` bytes.
    auto call = [](std::size_t bytes) {
        std::size_t text = bytes - 16;
        std::string m = EncodeCall(CallTarget::All(), 1, "big", {Value(std::string(text, 'x'))});
        text += bytes - m.size(); // the string's header is the same size either way
        return EncodeCall(CallTarget::All(), 1, "big", {Value(std::string(text, 'x'))});
    };
    RawClient& fits = h.AddRaw();
    fits.Send(EncodeJoinRoom("r"));
    ASSERT_EQ(call(1024).size(), 1024u);
    fits.Send(call(1024));
    ASSERT_TRUE(h.Pump([&] { return a.rec.HasPrefix("call"); }));

    // Past the limit, and past what ENet would have assembled at all.
    for (std::size_t bytes : {std::size_t{1025}, std::size_t{200000}}) {
        RawClient& raw = h.AddRaw();
        raw.Send(call(bytes));
        ASSERT_TRUE(h.Pump([&] { return raw.disconnected; })) << bytes;
        const auto* bye = raw.Last<s2c::Bye>();
        ASSERT_NE(bye, nullptr) << bytes;
        EXPECT_EQ(bye->reason, "message too large: " + std::to_string(bytes) + " bytes, at most 1024");
    }
    EXPECT_EQ(h.server->Stats().Refusals("message_too_large"), 2u);
    EXPECT_EQ(h.LogCount("kind=message_too_large"), 2);
}

// The server's own messages are not bound by the limit on what clients send: a late joiner's room
// state (every player's properties) can be far larger than any message a client may send.
TEST(RoomServerHostile, ALateJoinerGetsARoomStateLargerThanAnyClientMessage) {
    Harness h;
    ServerSettings s = Harness::TestSettings();
    s.limits.maxMessageBytes = 4096;
    h.Start(s);
    std::vector<Harness::Client*> players;
    for (int i = 0; i < 5; ++i)
        players.push_back(&h.Add("P" + std::to_string(i)));
    h.Room("full", players);
    // 64 properties of 240 bytes each, in writes of 8: about 16 KB a player, 80 KB in all.
    for (auto* p : players)
        for (int write = 0; write < 8; ++write) {
            Properties props;
            for (int k = 0; k < 8; ++k)
                props["k" + std::to_string(write * 8 + k)] = Value(std::string(240, 'v'));
            ASSERT_TRUE(p->client.SetLocalPlayerProperties(props));
        }
    ASSERT_TRUE(h.Pump([&] { return players[0]->rec.Count("props") == 40; }));
    EXPECT_EQ(h.server->Stats().Refusals("properties_too_large"), 0u);

    auto& late = h.Add("Late");
    ASSERT_TRUE(late.client.JoinRoom("full"));
    ASSERT_TRUE(h.Pump([&] { return late.client.InRoom(); }));
    for (int actor = 1; actor <= 5; ++actor) {
        const Player* p = late.client.FindPlayer(actor);
        ASSERT_NE(p, nullptr) << actor;
        EXPECT_EQ(p->properties.size(), 64u) << actor;
    }
}

} // namespace
