// The roomserver program: started as its own process with a configuration file, it serves clients,
// logs statistics on SIGUSR1 and stops on SIGTERM, telling its clients why.
#include "tests/roomservice/ProgramSupport.h"
#include "tests/roomservice/RoomTestSupport.h"

#include <cstdio>
#include <signal.h>

using namespace propyard::roomservice;
using namespace propyard::roomservice::test;

namespace {

// Runs the server executable with temporary configuration files and judges it by its log lines,
// its exit status and what two real clients record. The first test needs its order: the port is
// read from the listening line before anything connects, the statistics are requested while both
// clients are still connected, and the stop comes last. The pump callback services the clients
// during the waits on the process, since neither end gets further without the other. The second
// test needs no clients, because those servers must end by themselves.
TEST(RoomServerProgram, ServesWithItsConfigLogsStatsAndStopsOnSignal) {
    const std::string config = WriteTemp(R"({"appVersion": "7", "port": 1, "limits": {"maxRooms": 1}})");
    Program server({"--config", config, "--bind", "127.0.0.1", "--port", "0"});
    ASSERT_TRUE(server.started());
    RoomClient a, b;
    Recorder ra, rb;
    a.AddCallbacks(&ra);
    b.AddCallbacks(&rb);
    auto pump = [&] {
        a.Service();
        b.Service();
    };
    // With port 0 the system picks a free port, so the log line is the one place where the test
    // can learn where to connect.
    const std::string listening = server.WaitLine("event=listening", pump);
    ASSERT_FALSE(listening.empty());
    EXPECT_NE(listening.find("app_version=7"), std::string::npos) << listening;
    const std::uint16_t port = PortOf(listening);
    ASSERT_NE(port, 0) << listening; // the command line's port 0 overrides the file's

    ClientSettings cs;
    cs.port = port;
    cs.appVersion = "7";
    ASSERT_TRUE(a.Connect(cs));
    ASSERT_TRUE(b.Connect(cs));
    // Pumps both clients until the condition holds or five seconds have passed. The condition is
    // checked once more at the end, so a change made by the last pump still counts.
    auto until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < end) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    ASSERT_TRUE(until([&] { return a.IsConnected() && b.IsConnected(); }));
    // The room must exist before b asks for its own: it uses up the single room the file's
    // maxRooms of 1 allows, which makes b's refusal certain.
    ASSERT_TRUE(a.CreateRoom("one"));
    ASSERT_TRUE(until([&] { return a.InRoom(); }));
    ASSERT_TRUE(b.CreateRoom("two"));
    ASSERT_TRUE(until([&] { return rb.HasPrefix("create_failed"); }));
    EXPECT_EQ(rb.Only("create_failed"), Strings{"create_failed 3 server full"});

    server.Signal(SIGUSR1);
    const std::string stats = server.WaitLine("event=stats", pump);
    // Both clients are connected but b's room was refused, so b counts as a client and not as a
    // player: two clients, one room, one player.
    EXPECT_NE(stats.find("clients=2 rooms=1 players=1"), std::string::npos) << stats;
    EXPECT_NE(stats.find("refused=too_many_rooms:1"), std::string::npos) << stats;

    server.Signal(SIGTERM);
    // Pumping while the process shuts down lets the clients read its goodbye. An exit status of 0
    // marks a stop on request, as against the 1 of a bad configuration.
    EXPECT_EQ(server.Wait(pump), 0);
    ASSERT_TRUE(until([&] { return ra.HasPrefix("disconnected") && rb.HasPrefix("disconnected"); }));
    EXPECT_EQ(ra.Only("disconnected"), Strings{"disconnected server_shutdown server shutting down"});
    // The process has ended by now, so an empty pump is enough to look for its last line.
    EXPECT_FALSE(server
                     .WaitLine(
                         "event=stopped", [] {}, 100)
                     .empty());
    std::remove(config.c_str());
}

TEST(RoomServerProgram, RefusesBadConfigurationsWithAReason) {
    struct Case {
        std::string config;
        std::string reason;
    };
    // The backslashes in the raw strings are real, as the quotes inside a reason appear escaped in
    // the log line. In the last case the text before the brackets is 11 characters long and the
    // outer object is level 1, so 255 brackets reach level 256 and the 256th, at column 11 + 256 =
    // 267, is the first one too deep.
    const std::vector<Case> cases = {
        {R"({"limits": {"maxRooms": -1}})",
         R"(\"limits.maxRooms\" must be a whole number from 0 to 4294967295)"},
        {R"({"prot": 5})", R"(unknown key \"prot\")"},
        {R"({"port": 70000})", R"(\"port\" must be from 0 to 65535)"},
        {"{", "not valid JSON"},
        // once, these aborted the server or overflowed its stack
        {R"({"port": 1e400})", "not valid JSON: line 1, column 10: the number 1e400 is too large"},
        {R"({"limits": )" + std::string(30000, '[') + "}",
         "not valid JSON: line 1, column 267: arrays and objects nested deeper than 256 levels"},
    };
    for (const Case& c : cases) {
        const std::string path = WriteTemp(c.config);
        Program server({"--config", path, "--port", "0"});
        ASSERT_TRUE(server.started());
        // The server must refuse to run, not fall back to defaults: it exits with 1 before any
        // client is involved.
        EXPECT_EQ(server.Wait([] {}), 1) << c.config;
        const std::string line = server.WaitLine(
            "event=config_error", [] {}, 100);
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
        std::remove(path.c_str());
    }
}

} // namespace
