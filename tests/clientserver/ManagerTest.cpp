// The manager through start, connect and stop, against an unreachable address, across scene loads,
// and the transport's guarantees: whole-or-nothing delivery of large unreliable messages and the
// output budget of every peer.
#include "tests/clientserver/NetTestSupport.h"
#include "tests/support/UdpRelay.h"

#include <random>

using namespace propyard;
using namespace propyard::test;

// Runs servers, clients and hosts as separate engines in one process and steps them together until
// a condition holds or a time limit is up. A start that cannot work returns false at once, while a
// connection that fails later shows only after frames have run, through the client's state and its
// last disconnect reason. Expected warnings and errors are claimed from the log with their exact
// count, so a message that is missing or repeated fails the test. The transport tests check what
// arrives at the client against what the server sent or refused.
TEST(ClientServerManager, OnePerEngineWithItsSettingsAcrossSceneLoads) {
    TestEngine e;
    NetworkManager& m = NetworkManager::Of(e);
    EXPECT_EQ(&m, &NetworkManager::Of(e));
    EXPECT_EQ(m.networkAddress, "localhost");
    EXPECT_EQ(m.port, kDefaultClientServerPort);
    EXPECT_EQ(m.mode(), NetworkMode::Offline);
    EXPECT_FALSE(m.IsServerActive() || m.IsClientActive() || m.IsClientConnected());
    EXPECT_EQ(m.TransportText(), "none");
    m.networkAddress = "10.1.2.3";
    // Declared before the engine that reads from it, so the folder is still there when that engine
    // is destroyed.
    TempDir dir;
    TestEngine other(TestConfig(dir.path()));
    dir.Write("scenes/a.json", R"({"name": "a", "objects": []})");
    dir.Write("scenes/b.json", R"({"name": "b", "objects": []})");
    NetworkManager& o = NetworkManager::Of(other);
    o.networkAddress = "10.1.2.3";
    ASSERT_TRUE(other.scenes().LoadSceneNow("scenes/a"));
    ASSERT_TRUE(other.scenes().LoadSceneNow("scenes/b"));
    // Two scene loads have replaced the scene, yet the manager is the same object and keeps its
    // address: it belongs to the engine, not to a scene.
    EXPECT_EQ(&NetworkManager::Of(other), &o);
    EXPECT_EQ(o.networkAddress, "10.1.2.3");
}

TEST(ClientServerManager, StartsAndStopsEachWay) {
    Peer p;
    // Nothing runs: stops do nothing.
    p->StopHost();
    p->StopServer();
    p->StopClient();
    ASSERT_TRUE(p->StartServer());
    EXPECT_NE(p->serverPort(), 0);
    // A running server has to be stopped before another mode can start. Both refused calls leave
    // it running and log one warning each, hence the 2 below.
    EXPECT_FALSE(p->StartHost());
    EXPECT_FALSE(p->StartClient());
    EXPECT_EQ(p.e->Claim(LogLevel::Warning, "stop it first"), 2);
    p->StopServer();
    EXPECT_EQ(p->mode(), NetworkMode::Offline);
    EXPECT_EQ(p->serverPort(), 0);
    ASSERT_TRUE(p->StartHost());
    EXPECT_EQ(p.PlayerCount(), 1);
    p->StopServer(); // a host's server takes its local client along
    EXPECT_EQ(p->mode(), NetworkMode::Offline);
    p.e->StepFrames(1);
    EXPECT_EQ(p.PlayerCount(), 0);
    EXPECT_EQ(p.e->scene().FindObjectOfType<Probe>(), nullptr) << "the player object is destroyed";

    // A port in use.
    Peer first, second;
    // Port 0 lets the system pick a free port. serverPort() then tells which one it is, so the
    // second server can ask for a port that is surely taken.
    first->port = 0;
    ASSERT_TRUE(first->StartServer());
    second->port = first->serverPort();
    EXPECT_FALSE(second->StartServer());
    EXPECT_EQ(second.e->Claim(LogLevel::Error, "is the port in use?"), 1);
    EXPECT_FALSE(second->IsServerActive());
}

TEST(ClientServerManager, AddressesWithAPortAndBadAddresses) {
    Peer server, client;
    ASSERT_TRUE(server->StartServer());
    client->port = 1; // the address's own port wins
    client->networkAddress = "127.0.0.1:" + std::to_string(server->serverPort());
    ASSERT_TRUE(client->StartClient());
    ASSERT_TRUE(Pump({&server, &client}, [&] { return client->IsClientConnected(); }));
    client->StopClient();
    // The last three have a port that is not a number, port 0 and a port above 65535. Each address
    // is refused within StartClient, so the client never becomes active and no frame is needed to
    // see it; the count below expects one warning for each of the five.
    for (const char* bad : {"", "   ", "127.0.0.1:x", "127.0.0.1:0", "127.0.0.1:70000"}) {
        client->networkAddress = bad;
        EXPECT_FALSE(client->StartClient()) << bad;
        EXPECT_FALSE(client->IsClientActive());
    }
    EXPECT_EQ(client.e->Claim(LogLevel::Warning, "Client: cannot connect to"), 5);
}

TEST(ClientServerManager, AnUnreachableServerStaysConnectingUntilTheTimeout) {
    SilentPort silent;
    Peer client;
    client->networkAddress = "127.0.0.1";
    client->port = silent.port;
    // The timeout runs in real time, not in stepped game time, so the test measures it with the
    // steady clock. The check below asks for 300 ms only, which leaves slack under the 400.
    client->connectTimeoutMs = 400;
    std::string why;
    client->onClientDisconnect.AddListener([&](std::string text) { why = text; });
    ASSERT_TRUE(client->StartClient());
    // Connecting: active, not connected, for as long as the timeout.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        client.e->Frame(1.0f / 60.0f);
        EXPECT_TRUE(client->IsClientActive());
        EXPECT_FALSE(client->IsClientConnected());
        EXPECT_EQ(client->mode(), NetworkMode::Client);
        // The client has no connection id while it is still connecting.
        EXPECT_EQ(client->connectionId(), kNoConnection);
    }
    ASSERT_TRUE(Pump({&client}, [&] { return !client->IsClientActive(); }, 3000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(client->lastDisconnectReason(), DisconnectReason::ConnectFailed);
    EXPECT_EQ(why, "the server could not be reached");
    EXPECT_EQ(client.e->Claim(LogLevel::Warning, "Client: cannot connect to 127.0.0.1:" + std::to_string(silent.port)), 1);

    // Stopping while connecting ends it at once, and a new start works.
    ASSERT_TRUE(client->StartClient());
    client.e->Frame(1.0f / 60.0f);
    // Takes effect within the call: the client is inactive without another frame, and the reason
    // replaces the ConnectFailed of the first attempt.
    client->StopClient();
    EXPECT_FALSE(client->IsClientActive());
    EXPECT_EQ(client->lastDisconnectReason(), DisconnectReason::ClientStopped);
}

TEST(ClientServerManager, ClientsOfAnotherVersionAndBeyondTheLimitAreTurnedAway) {
    Peer server, a, b;
    server->limits.maxConnections = 1;
    ASSERT_TRUE(server->StartServer());
    // Sends connect data one higher than the server expects. The refusal comes back as a plain
    // number in the disconnect data, which is the DisconnectReason itself.
    RawClient old(server->serverPort(), clientserver::kConnectData + 1);
    // The raw client has no engine that Pump could step, so the condition services it on every
    // pass.
    ASSERT_TRUE(Pump({&server}, [&] { old.Service(); return old.disconnected; }));
    EXPECT_EQ(old.disconnectData, std::uint32_t(DisconnectReason::VersionMismatch));
    a.ConnectTo(server);
    // With a limit of one connection, this also shows that the client turned away before did not
    // use up the place.
    ASSERT_TRUE(Pump({&server, &a}, [&] { return a->IsClientConnected(); }));
    b.ConnectTo(server);
    ASSERT_TRUE(Pump({&server, &a, &b}, [&] { return !b->IsClientActive(); }));
    EXPECT_EQ(b->lastDisconnectReason(), DisconnectReason::ServerFull);
    EXPECT_EQ(b.e->Claim(LogLevel::Warning, "the server is full"), 1);
    EXPECT_TRUE(a->IsClientConnected());
}

TEST(ClientServerManager, AClientFollowsTheServersSceneAndASceneSwitchEndsTheSession) {
    TempDir dir;
    dir.Write("buildlist.json", R"({"scenes": ["scenes/menu", "scenes/yard"]})");
    dir.Write("scenes/menu.json", R"({"name": "menu", "objects": [{"name": "MenuOnly"}]})");
    dir.Write("scenes/yard.json", R"({"name": "yard", "objects": [
        {"name": "Spawn A", "tag": "SpawnPoint", "position": [5, 0, 0]},
        {"name": "Spawn B", "tag": "SpawnPoint", "position": [-5, 0, 0]}]})");
    Peer host(TestConfig(dir.path())), client(TestConfig(dir.path()));
    std::string error;
    for (Peer* p : {&host, &client}) ASSERT_TRUE(p->e->scenes().LoadBuildList(error)) << error;
    // The numbers are positions in the build list: the host starts in the yard, the client in the
    // menu. The client can therefore only get to the yard by following the server.
    ASSERT_TRUE(host.e->scenes().LoadSceneNow(1));
    ASSERT_TRUE(client.e->scenes().LoadSceneNow(0));
    ASSERT_TRUE(Session(host, true, {&client}));
    EXPECT_EQ(client.e->scene().name(), "yard");
    EXPECT_TRUE(client->IsClientConnected());
    EXPECT_EQ(client.e->scene().Find("MenuOnly"), nullptr);
    // Player objects at the spawn points, in turn.
    EXPECT_EQ(host.ProbeOf(kLocalConnection)->transform().position(), (Vector3{5, 0, 0}));
    // The host's own player came first and took Spawn A, so the client's gets Spawn B.
    EXPECT_EQ(client.ProbeOf(client->connectionId())->transform().position(), (Vector3{-5, 0, 0}));

    // The host leaves the scene: its session ends; the client is told.
    ASSERT_TRUE(host.e->scenes().LoadSceneNow(0));
    // The session ends within the scene load itself; the client needs frames to hear of it.
    EXPECT_EQ(host->mode(), NetworkMode::Offline);
    ASSERT_TRUE(Pump({&host, &client}, [&] { return !client->IsClientActive(); }));
    EXPECT_EQ(client->lastDisconnectReason(), DisconnectReason::ServerStopped);
}

TEST(ClientServerManager, TheScenesPlayerTemplateSetting) {
    TempDir dir;
    dir.Write("scenes/yard.json", R"({"name": "yard", "settings": {"clientServer": {"playerTemplate": "resources/Net/Ball"}}, "objects": []})");
    dir.Write("scenes/bad.json", R"({"name": "bad", "settings": {"clientServer": {"playerTemplate": 5}}, "objects": []})");
    Peer host(TestConfig(dir.path()));
    // Emptied so that only the scene's setting can supply a template.
    host->playerTemplate.clear();
    ASSERT_TRUE(host.e->scenes().LoadSceneNow("scenes/yard"));
    ASSERT_TRUE(host->StartHost());
    ASSERT_NE(host->LocalPlayer(), nullptr);
    EXPECT_EQ(host->LocalPlayer()->templatePath(), kBallPath);
    host->StopHost();
    ASSERT_TRUE(host.e->scenes().LoadSceneNow("scenes/bad"));
    // A number in place of a path is reported when the scene loads.
    EXPECT_EQ(host.e->Claim(LogLevel::Error, "settings.clientServer.playerTemplate: expected a template path"), 1);
    // A missing template does not keep the server from starting, it only brings a warning. The
    // template of the yard scene is not carried over either.
    ASSERT_TRUE(host->StartServer());
    EXPECT_EQ(host.e->Claim(LogLevel::Warning, "no player template"), 1);
}

TEST(ClientServerTransport, LargeUnreliableMessagesArriveWholeOrNotAtAll) {
    Peer server, client;
    ASSERT_TRUE(server->StartServer());
    // Every 23rd datagram to the client is lost.
    UdpRelay relay(server->serverPort(), UdpRelay::Drive::Pumped);
    relay.DropEveryToClient(23);
    client->networkAddress = "127.0.0.1";
    // The client connects to the relay's port, not the server's, so its traffic passes through the
    // relay and can be lost there. The relay has to be pumped along with the peers, which is why
    // each wait below is given the pump function.
    client->port = relay.port();
    ASSERT_TRUE(client->StartClient());
    auto pump = [&] { relay.Pump(); };
    ASSERT_TRUE(Pump({&server, &client}, [&] { return client.PlayerCount() == 1; }, 2000, pump));
    const int c = client->connectionId();
    Probe* onServer = server.ProbeOf(c);
    Probe* mine = client.ProbeOf(c);
    // Messages of 8 datagrams each, numbered in their first byte, the rest from a seed per number.
    auto blob = [](int n) {
        // The same number gives the same bytes each time, so the receiver can rebuild a message
        // from its first byte and compare all of it. The number has to fit in that byte: 0 to 39
        // are the unreliable messages, 200 is the reliable one.
        std::vector<std::uint8_t> b(10000);
        std::mt19937 rng(n);
        b[0] = std::uint8_t(n);
        for (size_t i = 1; i < b.size(); ++i) b[i] = std::uint8_t(rng());
        return b;
    };
    const int kSent = 40;
    for (int n = 0; n < kSent; ++n) {
        ASSERT_TRUE(onServer->CallClients("RpcBlob", blob(n)));
        // The condition never holds, so this simply runs until its short limit is up and spreads
        // the messages out instead of sending them in one burst. Its result says nothing and is
        // not checked.
        Pump({&server, &client}, [] { return false; }, 2, pump);
    }
    ASSERT_TRUE(onServer->CallClients("RpcBlobReliable", blob(200)));
    ASSERT_TRUE(Pump({&server, &client}, [&] { return !mine->blobs.empty() && mine->blobs.back()[0] == 200; }, 3000, pump))
        << "the reliable one comes through the losses";
    EXPECT_GT(relay.dropped, 0);
    int whole = 0;
    // Leaves out the last entry, which the wait above made sure is the reliable message.
    for (size_t i = 0; i + 1 < mine->blobs.size(); ++i) {
        const std::vector<std::uint8_t>& got = mine->blobs[i];
        ASSERT_EQ(got.size(), 10000u);
        EXPECT_EQ(got, blob(got[0])) << "message " << int(got[0]) << " arrived changed";
        ++whole;
    }
    // 40 messages of 8 datagrams are 320, so roughly 13 are lost. Losses lie 23 datagrams apart
    // and so hit different messages, which leaves about 27 whole ones.
    EXPECT_LT(whole, kSent) << "with every 23rd datagram lost, some messages must be missing";
    EXPECT_GT(whole, 0);
    EXPECT_TRUE(client->IsClientConnected());
}

TEST(ClientServerTransport, EveryPeerHasAnOutputBudget) {
    Peer server, client;
    server->limits.outputBytesPerSecond = 50000;
    server->limits.maxOutputBacklogBytes = 150000;
    ASSERT_TRUE(Session(server, false, {&client}));
    const int c = client->connectionId();
    Probe* onServer = server.ProbeOf(c);
    const std::vector<std::uint8_t> chunk(20000, 1);
    // A second's worth passes, unreliable messages beyond it are dropped and counted.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(onServer->CallClients("RpcBlob", chunk));
    // Two chunks make 40000 bytes and fit in the 50000; a third would make 60000. The last two are
    // dropped, although CallClients returned true for them as well.
    EXPECT_EQ(server->stats().Refusals("output_budget"), 2u);
    ASSERT_TRUE(Pump({&server, &client}, [&] { return client.ProbeOf(c)->blobs.size() == 2; }));
    // Reliable messages are not dropped; one that takes the backlog over its cap closes the connection.
    for (int i = 0; i < 8; ++i)
        if (Probe* p = server.ProbeOf(c)) p->CallClients("RpcBlobReliable", chunk);
    EXPECT_EQ(server->stats().Refusals("output_backlog"), 1u);
    EXPECT_EQ(server.e->Claim(LogLevel::Warning, "does not keep up"), 1);
    EXPECT_EQ(server.PlayerCount(), 0) << "the connection's objects go with it";
    ASSERT_TRUE(Pump({&server, &client}, [&] { return !client->IsClientActive(); }));
    // The client still learns the reason, even though its connection was closed for having too
    // much waiting to be sent.
    EXPECT_EQ(client->lastDisconnectReason(), DisconnectReason::OutputBacklog);
    EXPECT_EQ(client.e->Claim(LogLevel::Warning, "could not keep up"), 1);
}
