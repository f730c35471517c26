// Sessions of the client-server layer over real ENet on loopback: a host and a client, a dedicated
// server and two clients, each peer an engine of its own in this process.
#include "tests/clientserver/NetTestSupport.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// Compared as a whole, so one failed check prints all four values. The brace lists in the tests
// follow this field order.
struct Flags {
    bool server, client, local, authority;
    bool operator==(const Flags&) const = default;
};
// GoogleTest finds this operator and uses it to print both sides of a failed comparison.
std::ostream& operator<<(std::ostream& o, const Flags& f) {
    return o << "{server " << f.server << ", client " << f.client << ", local " << f.local << ", authority " << f.authority << "}";
}
// A missing probe is recorded as a failure and gives all-false flags, so the test goes on without
// a null dereference. ASSERT_NE cannot be used here, since it needs a function that returns void.
Flags FlagsOf(Probe* p) {
    EXPECT_NE(p, nullptr);
    if (!p) return {};
    return {p->isServer(), p->isClient(), p->isLocalPlayer(), p->hasAuthority()};
}

} // namespace

TEST(ClientServerSession, HostAndClientEachHaveBothPlayerObjects) {
    Peer host, client;
    ASSERT_TRUE(host->StartHost());
    EXPECT_EQ(host->mode(), NetworkMode::Host);
    EXPECT_TRUE(host->IsServerActive() && host->IsClientActive() && host->IsClientConnected());
    // The configured port is 0, so the text has to show the port actually bound.
    EXPECT_EQ(host->TransportText(), "ENet UDP, port " + std::to_string(host->serverPort()));
    EXPECT_EQ(host->connectionId(), kLocalConnection);
    ASSERT_EQ(host.PlayerCount(), 1) << "the host's own player object is made at once";
    // ConnectTo reads the port from the running host, so it must come after StartHost.
    client.ConnectTo(host);
    // Both sides are awaited, because the host can have the second player before the client has
    // received its copies.
    ASSERT_TRUE(Pump({&host, &client}, [&] { return client.PlayerCount() == 2 && host.PlayerCount() == 2; }));
    const int c = client->connectionId();
    // The first remote client gets 1; the host's own client goes by kLocalConnection instead.
    EXPECT_EQ(c, 1);
    EXPECT_EQ(client->mode(), NetworkMode::Client);
    EXPECT_FALSE(client->IsServerActive());
    EXPECT_EQ(client->TransportText(), "ENet UDP, server 127.0.0.1:" + std::to_string(host->serverPort()));

    // server, client, local player, authority, on every copy of both objects.
    EXPECT_EQ(FlagsOf(host.ProbeOf(kLocalConnection)), (Flags{true, true, true, true}));
    // The host is server and client for this object too, but authority over a player lies with its
    // owner, not with the server.
    EXPECT_EQ(FlagsOf(host.ProbeOf(c)), (Flags{true, true, false, false}));
    EXPECT_EQ(FlagsOf(client.ProbeOf(c)), (Flags{false, true, true, true}));
    EXPECT_EQ(FlagsOf(client.ProbeOf(kLocalConnection)), (Flags{false, true, false, false}));
    // Index 1 is the Probe on the Hand child, which has no NetworkIdentity of its own and answers
    // through the root's.
    EXPECT_EQ(FlagsOf(client.ProbeOf(c, 1)), (Flags{false, true, true, true})) << "the child's component shares the identity";
    EXPECT_EQ(host->LocalPlayer(), host->PlayerObject(kLocalConnection));
    EXPECT_EQ(client->LocalPlayer(), client.ProbeOf(c)->identity());
    // Each engine holds its own copy, so the same object is recognised across peers by netId and
    // not by pointer.
    EXPECT_EQ(host->PlayerObject(c)->netId(), client->LocalPlayer()->netId());

    // The start notifications: server side on the server's copies, client side on every client's,
    // local player on the owner's; the flags were set before the copy's first callback.
    Probe* hostOwn = host.ProbeOf(kLocalConnection);
    // The host is server, client and owner of this object at once, so counts of exactly 1 also
    // show that no notification is repeated.
    EXPECT_EQ(hostOwn->startServer, 1);
    EXPECT_EQ(hostOwn->startClient, 1);
    EXPECT_EQ(hostOwn->startLocal, 1);
    // Both values were stored in OnCreated, so they are true only if the identity was set up
    // before that callback ran.
    EXPECT_TRUE(hostOwn->localAtCreated && hostOwn->serverAtCreated);
    Probe* clientOwn = client.ProbeOf(c);
    EXPECT_EQ(clientOwn->startServer, 0);
    EXPECT_EQ(clientOwn->startClient, 1);
    EXPECT_EQ(clientOwn->startLocal, 1);
    EXPECT_TRUE(clientOwn->localAtCreated);
    EXPECT_EQ(client.ProbeOf(kLocalConnection)->startLocal, 0);
    EXPECT_EQ(host.ProbeOf(c)->startLocal, 0);

    // The host's own player stands at the same place on both.
    EXPECT_EQ(client.ProbeOf(kLocalConnection)->transform().position(), hostOwn->transform().position());
}

TEST(ClientServerSession, DedicatedServerAndTwoClients) {
    Peer server, a, b;
    ASSERT_TRUE(server->StartServer());
    EXPECT_EQ(server->mode(), NetworkMode::Server);
    EXPECT_FALSE(server->IsClientActive());
    a.ConnectTo(server);
    b.ConnectTo(server);
    // Connection ids are read only after this wait, once each peer has both players.
    ASSERT_TRUE(Pump({&server, &a, &b}, [&] { return server.PlayerCount() == 2 && a.PlayerCount() == 2 && b.PlayerCount() == 2; }));
    // Both clients connect in the same rounds, so the test does not assume which one gets the
    // lower id, only that the ids differ.
    const int ca = a->connectionId(), cb = b->connectionId();
    EXPECT_NE(ca, cb);
    EXPECT_EQ(server->Connections().size(), 2u);
    for (int c : {ca, cb}) {
        // A dedicated server has no client side, so isClient is false here where it is true on a
        // host; authority is still the owner's.
        EXPECT_EQ(FlagsOf(server.ProbeOf(c)), (Flags{true, false, false, false})) << c;
        EXPECT_EQ(server.ProbeOf(c)->startServer, 1);
        EXPECT_EQ(server.ProbeOf(c)->startClient, 0);
    }
    EXPECT_EQ(FlagsOf(a.ProbeOf(ca)), (Flags{false, true, true, true}));
    EXPECT_EQ(FlagsOf(a.ProbeOf(cb)), (Flags{false, true, false, false}));
    EXPECT_EQ(FlagsOf(b.ProbeOf(cb)), (Flags{false, true, true, true}));
    EXPECT_EQ(FlagsOf(b.ProbeOf(ca)), (Flags{false, true, false, false}));
    EXPECT_EQ(server->LocalPlayer(), nullptr);

    // A client leaves: its player object goes on the server and on the other client.
    a->StopClient();
    // No frame has run since StopClient, so the client's state must change within the call itself.
    EXPECT_FALSE(a->IsClientActive());
    EXPECT_EQ(a->lastDisconnectReason(), DisconnectReason::ClientStopped);
    // The leaving client is pumped along with the others, and its own copies are checked only
    // after these rounds.
    ASSERT_TRUE(Pump({&server, &a, &b}, [&] { return server.PlayerCount() == 1 && b.PlayerCount() == 1; }));
    EXPECT_EQ(a.PlayerCount(), 0);
    EXPECT_EQ(b.ProbeOf(ca), nullptr);

    // The server stops: the client's copies go and it says why.
    std::string why;
    // Added before StopServer, so that the text given with the disconnect is caught.
    b->onClientDisconnect.AddListener([&](std::string text) { why = text; });
    server->StopServer();
    ASSERT_TRUE(Pump({&server, &b}, [&] { return !b->IsClientActive(); }));
    EXPECT_EQ(b->lastDisconnectReason(), DisconnectReason::ServerStopped);
    EXPECT_EQ(why, "the server stopped");
    // The wait above watches only the client's state, so two more rounds pass before its copies
    // are counted.
    Settle({&server, &b}, 2);
    EXPECT_EQ(b.PlayerCount(), 0);
    // Covers every networked object, where PlayerCount sees player objects only.
    EXPECT_TRUE(b->Identities().empty());
}

TEST(ClientServerSession, CommandsRunOnceOnTheServersCopyInOrder) {
    Peer host, client;
    ASSERT_TRUE(Session(host, true, {&client}));
    const int c = client->connectionId();
    Probe* mine = client.ProbeOf(c);
    // All forty are sent with no frame between them, so they are under way together and their
    // order has to survive that.
    for (int i = 1; i <= 40; ++i) ASSERT_TRUE(mine->SendCommand("CmdCount", i));
    // The second component of the same object is addressed apart.
    ASSERT_TRUE(client.ProbeOf(c, 1)->SendCommand("CmdCount", 99));
    Probe* serverCopy = host.ProbeOf(c);
    // The test is >= 40 and not == 40, so a command that ran twice still ends the wait and then
    // fails the exact comparison below.
    ASSERT_TRUE(Pump({&host, &client}, [&] { return serverCopy->counts.size() >= 40 && !host.ProbeOf(c, 1)->counts.empty(); }));
    // Ten more rounds give a repeated command time to show up.
    Settle({&host, &client}, 10);
    std::vector<int> expected;
    for (int i = 1; i <= 40; ++i) expected.push_back(i);
    EXPECT_EQ(serverCopy->counts, expected);
    EXPECT_EQ(serverCopy->senders, std::vector<int>(40, c)) << "the server stamps the connection it came on";
    EXPECT_EQ(host.ProbeOf(c, 1)->counts, std::vector<int>{99});
    EXPECT_TRUE(mine->counts.empty()) << "the body never runs on the client";

    // On the host, the local client's command runs on the same object at once, once.
    Probe* own = host.ProbeOf(kLocalConnection);
    ASSERT_TRUE(own->SendCommand("CmdCount", 7));
    // There is no Pump between the call and this check: on a host the command runs inside
    // SendCommand.
    EXPECT_EQ(own->counts, std::vector<int>{7});
    EXPECT_EQ(own->senders, std::vector<int>{kLocalConnection});
    // 40 on the client's root component, 1 on its hand and 1 from the host itself make 42.
    EXPECT_EQ(host->stats().commandsRun, 42u);
}

TEST(ClientServerSession, CommandsWithoutAuthorityAreRefusedAndCounted) {
    Peer server, a, b;
    ASSERT_TRUE(Session(server, false, {&a, &b}));
    const int ca = a->connectionId(), cb = b->connectionId();

    // The layer does not send for a copy without authority.
    EXPECT_FALSE(b.ProbeOf(ca)->SendCommand("CmdCount", 1));
    // The refusal happens on the sender's own peer, so the warning is claimed there and the server
    // hears nothing of it.
    EXPECT_EQ(b.e->Claim(LogLevel::Warning, "no authority over the object"), 1);

    // A client that forges the command anyway, in the protocol itself.
    RawClient raw(server->serverPort());
    // Pump runs only engines, so the raw client is serviced inside the condition, once a round.
    // The welcome has to arrive before the client reports itself ready.
    ASSERT_TRUE(Pump({&server, &a, &b}, [&] { raw.Service(); return !raw.All<clientserver::WelcomeMsg>().empty(); }));
    raw.Send(clientserver::Encode(clientserver::ReadyMsg{}));
    // Three spawns: the players of both clients and the one made for the raw client itself.
    ASSERT_TRUE(Pump({&server, &a, &b}, [&] { raw.Service(); return raw.All<clientserver::SpawnMsg>().size() == 3; }));
    // The target is the first client's player, which the raw connection does not own.
    const std::uint32_t victim = server->PlayerObject(ca)->netId();
    clientserver::CommandMsg forged;
    forged.netId = victim;
    // Component 0 is the Probe on the root; 1 would be the one on the hand.
    forged.behaviour = 0;
    forged.name = "CmdCount";
    std::vector<std::uint8_t> args;
    // The argument is a proper int for CmdCount, so the message is well formed and authority is
    // the only thing wrong with it.
    clientserver::EncodeArguments(args, 666);
    // The message holds a pointer into the args vector, which therefore has to stay alive and
    // unchanged until Encode has run.
    forged.args = args.data();
    forged.argsSize = args.size();
    raw.Send(clientserver::Encode(forged));
    // The wait is on the server's counter, as that is where the refusal shows.
    ASSERT_TRUE(Pump({&server, &a, &b}, [&] { raw.Service(); return server->stats().Refusals("no_authority") == 1; }));
    EXPECT_TRUE(server.ProbeOf(ca)->counts.empty());
    // The warning has to name the real owner, not just the connection that sent the command.
    EXPECT_EQ(server.e->Claim(LogLevel::Warning, "which has no authority over it (its owner is connection " + std::to_string(ca)), 1);

    // The rightful owner still gets through.
    ASSERT_TRUE(a.ProbeOf(ca)->SendCommand("CmdCount", 5));
    ASSERT_TRUE(Pump({&server, &a, &b}, [&] { return !server.ProbeOf(ca)->counts.empty(); }));
    EXPECT_EQ(server.ProbeOf(ca)->counts, std::vector<int>{5});
    // Still 1: the earlier attempt by the other client stopped on its own peer and never counted
    // here, and the owner's command adds nothing.
    EXPECT_EQ(server->stats().Refusals("no_authority"), 1u);
    (void)cb;
}

TEST(ClientServerSession, ClientCallsReachEveryClientWithTheObjectOrAllButTheOwner) {
    Peer server, a, b;
    ASSERT_TRUE(Session(server, false, {&a, &b}));
    const int ca = a->connectionId(), cb = b->connectionId();
    // The calls start from the server's copy of the first client's player, so that client is the
    // owner and the other is the bystander.
    Probe* onServer = server.ProbeOf(ca);
    ASSERT_TRUE(onServer->CallClients("RpcHello", "to all"));
    // RegisterProbe passes true as the last argument for RpcOthers, and that is what leaves the
    // owner out.
    ASSERT_TRUE(onServer->CallClients("RpcOthers", std::string("not the owner")));
    ASSERT_TRUE(Pump({&server, &a, &b}, [&] { return a.ProbeOf(ca)->hellos.size() == 1 && b.ProbeOf(ca)->others.size() == 1; }));
    // The wait above checks one arrival on each client. These rounds let the other hello arrive,
    // and would let a call wrongly sent to the owner show itself.
    Settle({&server, &a, &b}, 10);
    EXPECT_EQ(a.ProbeOf(ca)->hellos, std::vector<std::string>{"to all"});
    EXPECT_EQ(b.ProbeOf(ca)->hellos, std::vector<std::string>{"to all"});
    EXPECT_TRUE(a.ProbeOf(ca)->others.empty()) << "the owner is left out";
    EXPECT_EQ(b.ProbeOf(ca)->others, std::vector<std::string>{"not the owner"});
    EXPECT_TRUE(onServer->hellos.empty()) << "a dedicated server is no client";
    EXPECT_TRUE(b.ProbeOf(cb)->hellos.empty()) << "only the object's copies";

    // Clients do not call clients.
    EXPECT_FALSE(a.ProbeOf(ca)->CallClients("RpcHello", "no"));
    // A client's copy refuses even for its owner: authority permits commands, not client calls.
    EXPECT_EQ(a.e->Claim(LogLevel::Warning, "only the server calls clients"), 1);
}

TEST(ClientServerSession, OnAHostClientCallsRunOnTheLocalClientUnlessItOwnsTheObject) {
    Peer host, client;
    ASSERT_TRUE(Session(host, true, {&client}));
    const int c = client->connectionId();
    Probe* hostOwn = host.ProbeOf(kLocalConnection);
    // The host owns this object, so its local client is skipped and only the remote client runs
    // the body.
    ASSERT_TRUE(hostOwn->CallClients("RpcOthers", "from the host"));
    // The reverse case: the remote client is the owner, so the body runs on the host's local
    // client and nowhere else.
    ASSERT_TRUE(host.ProbeOf(c)->CallClients("RpcOthers", "about the client"));
    ASSERT_TRUE(hostOwn->CallClients("RpcHello", "hi"));
    // Checked before any frame runs, so the local call must happen inside CallClients.
    EXPECT_EQ(hostOwn->hellos, std::vector<std::string>{"hi"}) << "the local client's copy at once";
    ASSERT_TRUE(Pump({&host, &client}, [&] { return !client.ProbeOf(kLocalConnection)->hellos.empty(); }));
    // The wait watches RpcHello alone, so the RpcOthers calls get these extra rounds to arrive, or
    // to show up where they should not.
    Settle({&host, &client}, 10);
    EXPECT_TRUE(hostOwn->others.empty()) << "the host owns it";
    EXPECT_EQ(client.ProbeOf(kLocalConnection)->others, std::vector<std::string>{"from the host"});
    EXPECT_EQ(host.ProbeOf(c)->others, std::vector<std::string>{"about the client"});
    EXPECT_TRUE(client.ProbeOf(c)->others.empty());
}

TEST(ClientServerSession, ByteArraysArriveAsSentNoneAndEmptyApart) {
    Peer server, client;
    ASSERT_TRUE(Session(server, false, {&client}));
    const int c = client->connectionId();
    Probe* mine = client.ProbeOf(c);
    // A UDP datagram over IPv4 carries at most 65507 bytes of payload, so 100000 bytes cannot
    // travel in one piece.
    std::vector<std::uint8_t> big(100000);
    // The values wrap at 256: index 0 gives 3, index 36 gives 255 and index 37 gives 6. The
    // pattern repeats only every 256 bytes, so most lost or misplaced pieces would show in the
    // comparison.
    for (size_t i = 0; i < big.size(); ++i) big[i] = std::uint8_t(i * 7 + 3);
    // No array and an empty array are different values of ByteArray, and the receiver has to be
    // able to tell them apart.
    ASSERT_TRUE(mine->SendCommand("CmdBytes", std::nullopt));
    ASSERT_TRUE(mine->SendCommand("CmdBytes", std::vector<std::uint8_t>{}));
    ASSERT_TRUE(mine->SendCommand("CmdBytes", ByteArray(std::vector<std::uint8_t>{0, 255, 7})));
    ASSERT_TRUE(mine->SendCommand("CmdBytes", big));
    Probe* copy = server.ProbeOf(c);
    // The four commands are told apart by position alone, so the checks below also rely on their
    // order.
    ASSERT_TRUE(Pump({&server, &client}, [&] { return copy->bytes.size() == 4; }));
    EXPECT_FALSE(copy->bytes[0].has_value());
    ASSERT_TRUE(copy->bytes[1].has_value());
    EXPECT_TRUE(copy->bytes[1]->empty());
    EXPECT_EQ(copy->bytes[2], ByteArray(std::vector<std::uint8_t>{0, 255, 7}));
    EXPECT_EQ(copy->bytes[3], ByteArray(big)) << "larger than a datagram, whole";
}

TEST(ClientServerSession, ArgumentsThatDifferFromTheDeclaredOnesAreNotSent) {
    Peer host;
    ASSERT_TRUE(host->StartHost());
    Probe* own = host.ProbeOf(kLocalConnection);
    // A float is not converted to the declared int; the call is turned down before anything runs.
    EXPECT_FALSE(own->SendCommand("CmdCount", 1.5f));
    EXPECT_FALSE(own->SendCommand("CmdCount"));
    // An unknown name and the name of a client call are refused for the same reason, which is why
    // two calls leave a single warning to claim.
    EXPECT_FALSE(own->SendCommand("CmdNope", 1));
    EXPECT_FALSE(own->SendCommand("RpcHello", "a client call is no command"));
    EXPECT_EQ(host.e->Claim(LogLevel::Warning, "it takes int, not float"), 1);
    // Lines of one kind come at most once a second.
    EXPECT_EQ(host.e->Claim(LogLevel::Warning, "registers no command of that name"), 1);
    EXPECT_TRUE(own->counts.empty());
    // One byte over the cap, the smallest size that must be refused.
    std::vector<std::uint8_t> over(host->limits.maxByteArrayBytes + 1);
    EXPECT_FALSE(own->SendCommand("CmdBytes", over));
    EXPECT_EQ(host.e->Claim(LogLevel::Warning, "over the cap of"), 1);
    // The refusal is counted although the array never left the sender.
    EXPECT_EQ(host->stats().Refusals("too_large"), 1u);
    // Every argument matches its declared type in order. The command is registered as unreliable,
    // but on a host it runs at once, so the result can be checked without a Pump.
    EXPECT_TRUE(own->SendCommand("CmdPose", Vector3{1, 2, 3}, Quaternion::identity(), true, 0.5f));
    EXPECT_EQ(own->points, std::vector<Vector3>{(Vector3{1, 2, 3})});
    // Handlers count their own refusals the same way.
    host->ReportRefusal("short_packet", "Refused a packet of 3 bytes");
    // The second report comes within the same second: it raises the counter to 2 but adds no line
    // to the log.
    host->ReportRefusal("short_packet", "Refused a packet of 5 bytes");
    EXPECT_EQ(host->stats().Refusals("short_packet"), 2u);
    EXPECT_EQ(host.e->Claim(LogLevel::Warning, "Refused a packet of"), 1) << "at most one line a second";
}

TEST(ClientServerSession, ComponentsOfObjectsNeverSpawnedUseNothing) {
    Peer solo;
    // Created directly in the scene, without a NetworkIdentity and without Spawn, as an object of
    // a game that is not networked would be.
    SceneObject& o = solo.e->scene().CreateObject("Gun");
    Probe& p = o.AddComponent<Probe>();
    solo.e->StepFrames(2);
    EXPECT_EQ(p.identity(), nullptr);
    // With no identity, each query answers false instead of needing one.
    EXPECT_FALSE(p.isServer() || p.isClient() || p.isLocalPlayer() || p.hasAuthority());
    // A netId of 0 stands for an object that is not spawned.
    EXPECT_EQ(p.netId(), 0u);
    EXPECT_FALSE(p.SendCommand("CmdCount", 1));
    // The warning names the object, so the misplaced call can be found.
    EXPECT_EQ(solo.e->Claim(LogLevel::Warning, "Gun is no spawned networked object"), 1);
}

TEST(ClientServerSession, LateJoinersGetEveryObjectWhereItIsAndDestroyedObjectsGoEverywhere) {
    Peer host, client;
    ASSERT_TRUE(host->StartHost());
    // Spawned before the client connects, so the client can learn of the ball only as a late
    // joiner.
    NetworkIdentity* ball = host->Spawn(kBallPath, {3, 1, -2}, Quaternion::Euler(0, 90, 0));
    ASSERT_NE(ball, nullptr);
    EXPECT_TRUE(ball->hasAuthority()) << "the server's own object";
    ball->transform().position();
    // Moved after the spawn: the late joiner has to get the position at the time it joins, x = 4,
    // and not the spawn position, x = 3.
    ball->transform().SetPositionAndRotation({4, 1, -2}, Quaternion::Euler(0, 45, 0));
    client.ConnectTo(host);
    ASSERT_TRUE(Pump({&host, &client}, [&] { return client->FindIdentity(ball->netId()) && client.PlayerCount() == 2; }));
    NetworkIdentity* copy = client->FindIdentity(ball->netId());
    // The tolerance absorbs rounding only; a copy left at the spawn position would be 1 unit away.
    EXPECT_LT(Vector3::Distance(copy->transform().position(), {4, 1, -2}), 1e-5f);
    EXPECT_FALSE(copy->hasAuthority());
    // No connection owns the ball, so no client has authority over it, while the server does.
    EXPECT_EQ(copy->ownerConnection(), kNoConnection);
    // Spawned in order: the ball (made first) has the lower id on both.
    EXPECT_LT(ball->netId(), host->PlayerObject(client->connectionId())->netId());

    // The server's game destroys it.
    const std::uint32_t id = ball->netId();
    // Destroyed through the scene and not through the manager, so the network layer has to notice
    // it and pass it on.
    host.e->scene().Destroy(ball->object());
    ASSERT_TRUE(Pump({&host, &client}, [&] { return client->FindIdentity(id) == nullptr; }));
    EXPECT_EQ(host->FindIdentity(id), nullptr);

    // Clients spawn nothing.
    EXPECT_EQ(client->Spawn(kBallPath, {}, Quaternion::identity()), nullptr);
    // Spawn on a client returns null and warns; nothing is asked of the server.
    EXPECT_EQ(client.e->Claim(LogLevel::Warning, "only a server spawns"), 1);
}

TEST(ClientServerSession, StopClientOnAHostLeavesTheServerRunning) {
    Peer host, client;
    ASSERT_TRUE(Session(host, true, {&client}));
    Probe* hostOwnCopyOnClient = client.ProbeOf(kLocalConnection);
    host->StopClient();
    EXPECT_EQ(host->mode(), NetworkMode::Server);
    EXPECT_TRUE(host->IsServerActive());
    EXPECT_FALSE(host->IsClientActive());
    // The host's own player goes with its local client, so the remote client drops from two
    // players to one.
    ASSERT_TRUE(Pump({&host, &client}, [&] { return client.PlayerCount() == 1; }));
    // The same copy had isClient true while the host was a client; only that flag changes, and the
    // server side stays.
    EXPECT_EQ(FlagsOf(host.ProbeOf(client->connectionId())), (Flags{true, false, false, false}));
    EXPECT_TRUE(client->IsClientConnected());
    (void)hostOwnCopyOnClient;
    // Only the server part is left by now; StopHost has to end that as well and leave the manager
    // offline.
    host->StopHost();
    EXPECT_EQ(host->mode(), NetworkMode::Offline);
    EXPECT_EQ(host->TransportText(), "none");
    // The host's stop is complete on its own side already; the remote client needs frames to learn
    // of it.
    ASSERT_TRUE(Pump({&host, &client}, [&] { return !client->IsClientActive(); }));
}
