// Several roomserver processes sharing one directory in a redis-server of the test's own (on a loopback
// port, without persistence): one lobby over all of them, redirects the client library follows,
// placement on the least loaded server, unique names, and a server that dies vanishing.
#include "tests/roomservice/ProgramSupport.h"
#include "tests/roomservice/RoomTestSupport.h"
#include "tests/support/RedisServer.h"

using namespace propyard::roomservice;
using namespace propyard::roomservice::test;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHeartbeatMs = 200;
constexpr int kExpiryMs = 1000;

using Redis = propyard::test::RedisServer;
using propyard::test::FreeLoopbackPort;

struct Client {
    RoomClient client;
    Recorder rec;
    std::uint16_t server = 0;
};

class Cluster {
public:
    explicit Cluster(int servers) {
        if (!redis.ok()) {
            ADD_FAILURE() << "redis-server did not start (./run test installs it)";
            return;
        }
        m_config = WriteTemp("{\"directoryHeartbeatMs\": " + std::to_string(kHeartbeatMs) +
                             ", \"directoryExpiryMs\": " + std::to_string(kExpiryMs) + "}");
        for (int i = 0; i < servers; ++i)
            AddServer();
        for (std::size_t i = 0; i < programs.size(); ++i)
            EXPECT_TRUE(Knows(i, servers)) << "server " << i << " does not see the others";
    }
    ~Cluster() {
        clients.clear();
        programs.clear();
        if (!m_config.empty()) std::remove(m_config.c_str());
    }
    bool ok() const { return redis.ok() && !programs.empty(); }

    void AddServer() {
        programs.push_back(std::make_unique<Program>(Lines{"--config", m_config, "--port", "0", "--directory", redis.Url()}));
        Program& p = *programs.back();
        const std::string listening = p.WaitLine("event=listening", [this] { ServiceAll(); });
        ports.push_back(PortOf(listening));
        EXPECT_NE(listening.find("directory=" + redis.Url()), std::string::npos) << listening;
        EXPECT_FALSE(p.WaitLine("event=directory_up", [this] { ServiceAll(); }).empty());
    }

    // The statistics line that server `i` logs now.
    std::string Stats(std::size_t i) {
        const std::size_t before = programs[i]->Output().size();
        programs[i]->Signal(SIGUSR1);
        return programs[i]->WaitLine("event=stats", [this] { ServiceAll(); }, 3000, before);
    }
    bool Knows(std::size_t i, int servers) {
        const std::string want = " servers=" + std::to_string(servers) + " ";
        return Pump([&] { return Stats(i).find(want) != std::string::npos; }, 5000);
    }

    // A client of server `i`, connected, with its name set (and in the lobby).
    Client& Add(std::size_t i, const std::string& name, bool lobby = true) {
        clients.push_back(std::make_unique<Client>());
        Client& c = *clients.back();
        c.server = ports[i];
        c.client.AddCallbacks(&c.rec);
        c.client.SetLocalPlayerName(name);
        ClientSettings cs;
        cs.port = ports[i];
        EXPECT_TRUE(c.client.Connect(cs));
        EXPECT_TRUE(Pump([&] { return c.client.IsConnected(); })) << name;
        if (lobby) {
            EXPECT_TRUE(c.client.JoinLobby());
            EXPECT_TRUE(Pump([&] { return c.rec.HasPrefix("rooms"); })) << name;
        }
        return c;
    }
    static std::string Address(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }
    static bool Lists(const Client& c, const std::string& room) {
        for (const RoomInfo& r : c.client.RoomList())
            if (r.name == room) return true;
        return false;
    }

    void ServiceAll() {
        for (auto& c : clients)
            c->client.Service();
    }
    bool Pump(const std::function<bool()>& done, int timeoutMs = 5000) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            ServiceAll();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ServiceAll();
        return done();
    }

    Redis redis;
    std::vector<std::unique_ptr<Program>> programs;
    std::vector<std::uint16_t> ports;
    std::vector<std::unique_ptr<Client>> clients;

private:
    std::string m_config;
};

TEST(RoomDirectory, ThreeServersListEachOthersRoomsAndAJoinThroughTheWrongOneIsRedirected) {
    Cluster k(3);
    ASSERT_TRUE(k.ok());
    Client& lobby = k.Add(2, "Lo");
    // One room on each server (every server is as loaded as the others: each keeps its own).
    const char* rooms[] = {"one", "two", "three"};
    for (std::size_t i = 0; i < 3; ++i) {
        Client& c = k.Add(i, std::string("Host ") + rooms[i]);
        ASSERT_TRUE(c.client.CreateRoom(rooms[i]));
        ASSERT_TRUE(k.Pump([&] { return c.client.InRoom(); })) << rooms[i];
        EXPECT_EQ(c.client.ServerAddress(), Cluster::Address(k.ports[i])) << rooms[i];
    }
    const auto created = Clock::now();
    ASSERT_TRUE(k.Pump([&] { return Cluster::Lists(lobby, "one") && Cluster::Lists(lobby, "two") && Cluster::Lists(lobby, "three"); }, 3000));
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - created).count(), 1.0);

    // Joining "one" through the third server: the client follows the redirect, the game sees a join.
    Client& joiner = k.Add(2, "Jo");
    ASSERT_TRUE(joiner.client.JoinRoom("one"));
    ASSERT_TRUE(k.Pump([&] { return joiner.client.InRoom(); }));
    EXPECT_EQ(joiner.client.RoomName(), "one");
    EXPECT_EQ(joiner.client.ServerAddress(), Cluster::Address(k.ports[0]));
    EXPECT_EQ(joiner.rec.Count("joined_room"), 1);
    EXPECT_FALSE(joiner.rec.HasPrefix("disconnected"));
    EXPECT_FALSE(joiner.rec.HasPrefix("join_failed"));
    EXPECT_EQ(joiner.rec.Count("lobby"), 1);
    Client& host = *k.clients[1];
    ASSERT_TRUE(k.Pump([&] { return host.rec.Has("entered 2 Jo"); }));
    // The room's player count reaches the other servers' lobbies.
    ASSERT_TRUE(k.Pump([&] {
        for (const RoomInfo& r : lobby.client.RoomList())
            if (r.name == "one") return r.playerCount == 2;
        return false;
    }));
    // Back from the room, it is in the lobby of the server it moved to, which lists every room.
    ASSERT_TRUE(joiner.client.LeaveRoom(false));
    ASSERT_TRUE(k.Pump([&] { return Cluster::Lists(joiner, "one") && Cluster::Lists(joiner, "two") && Cluster::Lists(joiner, "three"); }));
    EXPECT_NE(k.Stats(2).find(" redirects=1 "), std::string::npos);
    const std::string stats = k.Stats(0);
    EXPECT_NE(stats.find(" directory=up servers=3 remote_rooms=2 "), std::string::npos) << stats;
}

TEST(RoomDirectory, ACreateLandsOnTheLeastLoadedServerAndNamesAreUniqueOverAll) {
    Cluster k(3);
    ASSERT_TRUE(k.ok());
    // The first server holds a room of three players, the second one of one.
    Client& a = k.Add(0, "A", false);
    ASSERT_TRUE(a.client.CreateRoom("busy"));
    ASSERT_TRUE(k.Pump([&] { return a.client.InRoom(); }));
    for (const char* name : {"B", "C"}) {
        Client& c = k.Add(0, name, false);
        ASSERT_TRUE(c.client.JoinRoom("busy"));
        ASSERT_TRUE(k.Pump([&] { return c.client.InRoom(); }));
    }
    Client& d = k.Add(1, "D", false);
    ASSERT_TRUE(d.client.CreateRoom("quiet"));
    ASSERT_TRUE(k.Pump([&] { return d.client.InRoom(); }));
    EXPECT_EQ(d.client.ServerAddress(), Cluster::Address(k.ports[1]));
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kHeartbeatMs)); // the loads reach every server

    Client& e = k.Add(0, "E");
    ASSERT_TRUE(e.client.CreateRoom("new"));
    ASSERT_TRUE(k.Pump([&] { return e.client.InRoom(); }));
    EXPECT_EQ(e.client.ServerAddress(), Cluster::Address(k.ports[2])) << "not on the empty server";
    EXPECT_EQ(e.rec.Count("joined_room"), 1);

    // A name that one server holds is refused on the others, and of two creations of one name on two
    // servers at once, one wins.
    Client& f = k.Add(2, "F", false);
    ASSERT_TRUE(f.client.CreateRoom("busy"));
    ASSERT_TRUE(k.Pump([&] { return f.rec.HasPrefix("create_failed"); }));
    EXPECT_EQ(f.rec.Only("create_failed"), Strings{"create_failed 1 room name taken"});
    Client& g = k.Add(1, "G", false);
    Client& h = k.Add(2, "H", false);
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kHeartbeatMs));
    ASSERT_TRUE(g.client.CreateRoom("same"));
    ASSERT_TRUE(h.client.CreateRoom("same"));
    ASSERT_TRUE(k.Pump([&] {
        return (g.client.InRoom() || g.rec.HasPrefix("create_failed")) &&
               (h.client.InRoom() || h.rec.HasPrefix("create_failed"));
    }));
    EXPECT_NE(g.client.InRoom(), h.client.InRoom()) << "exactly one of them";
    Client& lost = g.client.InRoom() ? h : g;
    EXPECT_EQ(lost.rec.Only("create_failed"), Strings{"create_failed 1 room name taken"});
}

TEST(RoomDirectory, AJoinOfARoomThisServerHasNotHeardOfAsksTheDirectory) {
    Cluster k(2);
    ASSERT_TRUE(k.ok());
    // A room the second server holds, in the directory, of which the first server heard nothing (as for
    // a room made a moment ago whose announcement is still on its way): written there by hand.
    const std::string up = k.programs[1]->WaitLine("event=directory_up", [] {});
    const auto at = up.find(" server=");
    ASSERT_NE(at, std::string::npos) << up;
    const std::string id = up.substr(at + 8, up.find(' ', at + 8) - at - 8);
    Program cli({"-p", std::to_string(k.redis.port()), "HSET", "rooms:propyard:1:room:unheard", "server", id,
                 "address", Cluster::Address(k.ports[1]), "players", "1", "max", "8", "open", "1", "visible", "1"},
                "redis-cli");
    ASSERT_TRUE(cli.started()) << "redis-cli (of redis-server's package) is missing";
    ASSERT_EQ(cli.Wait([] {}), 0);
    Client& c = k.Add(0, "Jo", false);
    ASSERT_TRUE(c.client.JoinRoom("unheard"));
    ASSERT_TRUE(k.Pump([&] { return c.rec.HasPrefix("join_failed"); }));
    // The first server sent it to the second, which has no such room.
    EXPECT_NE(k.Stats(0).find(" redirects=1 "), std::string::npos);
    EXPECT_EQ(c.client.ServerAddress(), Cluster::Address(k.ports[1]));
    EXPECT_EQ(c.rec.Only("join_failed"), Strings{"join_failed 4 room not found"});
    // A name the directory does not know is not found at once.
    Client& d = k.Add(0, "Di", false);
    ASSERT_TRUE(d.client.JoinRoom("nowhere"));
    ASSERT_TRUE(k.Pump([&] { return d.rec.HasPrefix("join_failed"); }));
    EXPECT_EQ(d.client.ServerAddress(), Cluster::Address(k.ports[0]));
}

TEST(RoomDirectory, AServerKilledVanishesFromEveryLobbyWithinTheExpiry) {
    Cluster k(3);
    ASSERT_TRUE(k.ok());
    Client& holder = k.Add(1, "Ho", false);
    ASSERT_TRUE(holder.client.CreateRoom("doomed"));
    ASSERT_TRUE(k.Pump([&] { return holder.client.InRoom(); }));
    Client& first = k.Add(0, "L1");
    Client& third = k.Add(2, "L3");
    ASSERT_TRUE(k.Pump([&] { return Cluster::Lists(first, "doomed") && Cluster::Lists(third, "doomed"); }));

    k.programs[1]->Signal(SIGKILL);
    const auto killed = Clock::now();
    ASSERT_TRUE(k.Pump([&] { return !Cluster::Lists(first, "doomed") && !Cluster::Lists(third, "doomed"); },
                       kExpiryMs + 3000));
    const double seconds = std::chrono::duration<double>(Clock::now() - killed).count();
    EXPECT_LT(seconds, (kExpiryMs + kHeartbeatMs) / 1000.0) << "gone only after " << seconds << " s";
    EXPECT_TRUE(k.Knows(0, 2));
    // The survivors' operators hear of it.
    const std::string gone = k.programs[2]->WaitLine("event=directory_server_gone", [&] { k.ServiceAll(); });
    EXPECT_NE(gone.find("address=" + Cluster::Address(k.ports[1])), std::string::npos) << gone;
    EXPECT_NE(gone.find(" servers=2"), std::string::npos) << gone;
    // Its name is free again.
    Client& again = k.Add(2, "Ag", false);
    ASSERT_TRUE(again.client.CreateRoom("doomed"));
    EXPECT_TRUE(k.Pump([&] { return again.client.InRoom(); })) << again.rec.Only("create_failed").size();
}

TEST(RoomDirectory, WithoutItsDirectoryAServerServesItsOwnRoomsAndRefusesNewOnes) {
    // A directory that is not there (nothing listens on the port).
    const std::uint16_t nowhere = FreeLoopbackPort(SOCK_STREAM);
    Program server({"--port", "0", "--directory", "redis://127.0.0.1:" + std::to_string(nowhere)});
    const std::string listening = server.WaitLine("event=listening", [] {});
    ASSERT_FALSE(listening.empty());
    const std::string down = server.WaitLine("event=directory_down", [] {});
    EXPECT_NE(down.find("cannot reach redis://127.0.0.1:" + std::to_string(nowhere)), std::string::npos) << down;
    RoomClient c;
    Recorder rec;
    c.AddCallbacks(&rec);
    ClientSettings cs;
    cs.port = PortOf(listening);
    ASSERT_TRUE(c.Connect(cs));
    const auto end = Clock::now() + std::chrono::seconds(5);
    auto until = [&](const std::function<bool()>& done) {
        while (!done() && Clock::now() < end) {
            c.Service();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    ASSERT_TRUE(until([&] { return c.IsConnected(); }));
    ASSERT_TRUE(c.CreateRoom("r"));
    ASSERT_TRUE(until([&] { return rec.HasPrefix("create_failed"); }));
    EXPECT_EQ(rec.Only("create_failed"), Strings{"create_failed 16 the room directory cannot be reached; try again"});

    // Bad directory options are refused at start.
    for (const char* bad : {"http://x:1", "redis://", "redis://h:0", "redis://:pw@h:1"}) {
        Program p({"--port", "0", "--directory", bad});
        EXPECT_EQ(p.Wait([] {}), 2) << bad;
    }
    Program open({"--port", "0", "--bind", "0.0.0.0", "--directory", "redis://127.0.0.1:1"});
    EXPECT_EQ(open.Wait([] {}), 1);
    EXPECT_FALSE(open.WaitLine("needs the address that clients reach it at", [] {}, 100).empty());
}

} // namespace
