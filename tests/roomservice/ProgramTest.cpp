// The roomserver program: started as its own process with a configuration file, it serves clients,
// logs statistics on SIGUSR1 and stops on SIGTERM, telling its clients why.
#include "tests/roomservice/RoomTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace propyard::roomservice;
using namespace propyard::roomservice::test;

namespace {

// A child process whose stderr (where the server logs) is read line by line.
class Program {
public:
    explicit Program(std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        args.insert(args.begin(), ROOMSERVER_PROGRAM);
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, ROOMSERVER_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        m_out = fds[0];
        fcntl(m_out, F_SETFL, O_NONBLOCK);
    }
    ~Program() {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
    }
    bool started() const { return m_pid > 0; }
    void Signal(int sig) { kill(m_pid, sig); }

    // Reads what is available; returns the lines seen so far.
    const Strings& Read() {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0) break;
            m_partial.append(buf, static_cast<std::size_t>(n));
        }
        std::size_t nl;
        while ((nl = m_partial.find('\n')) != std::string::npos) {
            m_lines.push_back(m_partial.substr(0, nl));
            m_partial.erase(0, nl + 1);
        }
        return m_lines;
    }
    // The first line containing `fragment`, waiting up to timeoutMs while `pump` runs.
    std::string WaitLine(const std::string& fragment, const std::function<void()>& pump,
                         int timeoutMs = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            for (const auto& l : Read())
                if (l.find(fragment) != std::string::npos) return l;
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return {};
    }
    // The exit status, waiting up to timeoutMs; -1 if it has not exited.
    int Wait(const std::function<void()>& pump, int timeoutMs = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                Read();
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    bool m_exited = false;
    std::string m_partial;
    Strings m_lines;
};

std::string WriteTemp(const std::string& text) {
    std::string pattern = (std::filesystem::temp_directory_path() / "roomserver-config-XXXXXX").string();
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    const int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    return path.data();
}

std::uint16_t PortOf(const std::string& line) {
    const auto at = line.find(" port=");
    return at == std::string::npos ? 0 : static_cast<std::uint16_t>(std::atoi(line.c_str() + at + 6));
}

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
    auto until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < end) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    ASSERT_TRUE(until([&] { return a.IsConnected() && b.IsConnected(); }));
    ASSERT_TRUE(a.CreateRoom("one"));
    ASSERT_TRUE(until([&] { return a.InRoom(); }));
    ASSERT_TRUE(b.CreateRoom("two"));
    ASSERT_TRUE(until([&] { return rb.HasPrefix("create_failed"); }));
    EXPECT_EQ(rb.Only("create_failed"), Strings{"create_failed 3 server full"});

    server.Signal(SIGUSR1);
    const std::string stats = server.WaitLine("event=stats", pump);
    EXPECT_NE(stats.find("clients=2 rooms=1 players=1"), std::string::npos) << stats;
    EXPECT_NE(stats.find("refused=too_many_rooms:1"), std::string::npos) << stats;

    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(pump), 0);
    ASSERT_TRUE(until([&] { return ra.HasPrefix("disconnected") && rb.HasPrefix("disconnected"); }));
    EXPECT_EQ(ra.Only("disconnected"), Strings{"disconnected server_shutdown server shutting down"});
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
        EXPECT_EQ(server.Wait([] {}), 1) << c.config;
        const std::string line = server.WaitLine(
            "event=config_error", [] {}, 100);
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
        std::remove(path.c_str());
    }
}

} // namespace
