// The game executable's client-server options: a headless dedicated server and two headless clients
// as separate processes, and a host with a client, on a fixture scene with a player template.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/GameProcess.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// The fixture: a lobby (build index 0) and a yard whose settings name the player template.
void WriteFixture(const TempDir& dir) {
    // The order of this list sets the build indices: lobby is 0 and yard is 1, the number that the
    // second client's log line is checked for.
    dir.Write("buildlist.json", R"({"scenes": ["scenes/lobby", "scenes/yard"]})");
    // LobbySign exists in the lobby alone, so finding it in a dump means that the lobby's objects
    // are still there.
    dir.Write("scenes/lobby.json", R"({"name": "lobby", "objects": [{"name": "LobbySign"}]})");
    dir.Write("scenes/yard.json", R"({"name": "yard",
        "settings": {"clientServer": {"playerTemplate": "resources/Net/Player"}},
        "objects": [{"name": "Spawn", "tag": "SpawnPoint", "position": [2, 0, 0]}]})");
    // Nothing else in the fixture has a NetworkIdentity, so each networked object counted in a
    // dump is a player.
    dir.Write("resources/Net/Player.json", R"({"object": {"name": "Player", "components": [{"type": "NetworkIdentity"}]}})");
    dir.Write("quit.input", "120 quit\n"); // paced runs: two seconds
}


// The few facts of a scene dump that the tests compare. Whatever the dump lacks keeps its default.
struct Dump {
    std::string scene;
    int networked = 0, localPlayers = 0;
    bool lobbySign = false;
};
// A parse error is recorded as a test failure but does not stop the reading, so the caller still
// gets a Dump. The tests read a dump only after Wait has returned for the process that writes it.
Dump ReadDump(const std::string& file) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string error;
    DataValue d = DataValue::Parse(ss.str(), error);
    EXPECT_TRUE(error.empty()) << file << ": " << error;
    Dump out;
    if (const DataValue* s = d.Find("scene")) out.scene = s->AsString();
    if (const DataValue* objects = d.Find("objects"))
        for (const DataValue& o : objects->AsArray()) {
            if (o.Find("path")->AsString() == "LobbySign") out.lobbySign = true;
            for (const DataValue& c : o.Find("components")->AsArray())
                if (c.Find("type")->AsString() == "NetworkIdentity") {
                    ++out.networked;
                    // An identity without fields, or without isLocalPlayer among them, counts as
                    // networked but not as local.
                    if (const DataValue* f = c.Find("fields"); f && f->Find("isLocalPlayer") && f->Find("isLocalPlayer")->AsBool())
                        ++out.localPlayers;
                }
        }
    return out;
}

// Each process of a test gets the same data directory, and with it the same build list and player
// template.
std::vector<std::string> Common(const TempDir& dir) { return {"--headless", "--log-level", "info", "--prefs", "none", "--data", dir.path()}; }

// Takes the first list by value, so the additions go to a copy and the caller's list stays as it
// was.
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

} // namespace

TEST(ClientServerProgram, ADedicatedServerAndTwoClients) {
    TempDir dir;
    WriteFixture(dir);
    Game server(With(Common(dir), {"--scene", "yard", "--server", "--port", "0", "--fail-on-warning"}));
    // Port 0 leaves the choice to the system, so the number to connect to has to be read from the
    // server's own log line.
    const int port = Port(server.ReadUntil("Server: listening on"));
    ASSERT_GT(port, 0) << server.output();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    // The first client stays until it is told to stop; the second, started in the lobby, follows the
    // server into the yard, plays two seconds and leaves while the first is still there.
    Game a(With(Common(dir), {"--scene", "yard", "--connect", address, "--dump-scene", dir.path() + "/a.json",
                              "--fail-on-warning"}));
    // Waiting here before the second client starts fixes the numbering: this client is connection
    // 1 and the next is 2, which the wait for "connection 2 closed" depends on.
    ASSERT_NE(server.ReadUntil("Server: connection 1 is ready"), "") << server.output();
    // Without --scene it starts at build index 0, and with the input file it ends by itself.
    Game b(With(Common(dir), {"--connect", address, "--input", dir.path() + "/quit.input", "--dump-scene",
                              dir.path() + "/b.json", "--fail-on-warning"}));
    EXPECT_EQ(b.Wait(), 0) << b.output();
    // The first client's dump must show one player, so the second has to be gone before the first
    // is signalled.
    ASSERT_NE(server.ReadUntil("Server: connection 2 closed"), "") << server.output();
    a.Signal(SIGTERM);
    EXPECT_EQ(a.Wait(), 0) << a.output();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << server.output();

    Dump db = ReadDump(dir.path() + "/b.json");
    EXPECT_EQ(db.scene, "yard");
    EXPECT_FALSE(db.lobbySign);
    EXPECT_EQ(db.networked, 2) << "both player objects";
    EXPECT_EQ(db.localPlayers, 1);
    Dump da = ReadDump(dir.path() + "/a.json");
    EXPECT_EQ(da.networked, 1) << "its own, once the other client left";
    EXPECT_EQ(da.localPlayers, 1);
    EXPECT_NE(b.output().find("Client: loading the server's scene 1 ('yard')"), std::string::npos) << b.output();
    // Each line is searched for separately, so their order is not checked.
    for (const char* line : {"Server: connection 1 from", "Server: connection 2 from", "Stopping: signal received", "Server: stopped"})
        EXPECT_NE(server.output().find(line), std::string::npos) << line << "\n" << server.output();
}

TEST(ClientServerProgram, AHostAndAClientAndBadOptions) {
    TempDir dir;
    WriteFixture(dir);
    Game host(With(Common(dir), {"--scene", "yard", "--host", "--port", "0", "--dump-scene", dir.path() + "/host.json"}));
    const int port = Port(host.ReadUntil("Host: listening on"));
    ASSERT_GT(port, 0) << host.output();
    Game client(With(Common(dir), {"--connect", "127.0.0.1:" + std::to_string(port), "--input", dir.path() + "/quit.input",
                                   "--dump-scene", dir.path() + "/client.json"}));
    EXPECT_EQ(client.Wait(), 0) << client.output();
    ASSERT_NE(host.ReadUntil("Server: connection 1 closed"), "") << host.output();
    // The other runs are stopped with SIGTERM; SIGINT must end a run with status 0 as well.
    host.Signal(SIGINT);
    EXPECT_EQ(host.Wait(), 0) << host.output();
    // This client quits while the host is still up, so its dump holds both players.
    Dump c = ReadDump(dir.path() + "/client.json");
    EXPECT_EQ(c.networked, 2);
    EXPECT_EQ(c.localPlayers, 1);
    Dump h = ReadDump(dir.path() + "/host.json");
    EXPECT_EQ(h.networked, 1) << "the client's player object left with it";
    EXPECT_EQ(h.localPlayers, 1);

    // A port that is taken: the server does not start and the run fails.
    Game again(With(Common(dir), {"--scene", "yard", "--server", "--port", "0"}));
    // This process keeps the port only while it runs, so it is signalled after the second server
    // has failed.
    const int taken = Port(again.ReadUntil("Server: listening on"));
    Game second(With(Common(dir), {"--scene", "yard", "--server", "--port", std::to_string(taken)}));
    EXPECT_EQ(second.Wait(), 1) << second.output();
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(), 0);
    // Two roles at once, a missing address, a port above 65535, a port that is no number, and
    // hosting while connecting. The first entry spells out its type so that the bare lists after
    // it are taken as the same vector type.
    for (auto bad : {std::vector<std::string>{"--server", "--host"}, {"--connect"}, {"--port", "70000"}, {"--port", "x"},
                     {"--host", "--connect", "x"}}) {
        Game g(With(Common(dir), bad));
        // Status 2 marks a bad command line, apart from the 1 of a server that could not start.
        EXPECT_EQ(g.Wait(), 2) << g.output();
    }
}
