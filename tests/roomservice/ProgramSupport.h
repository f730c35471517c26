#pragma once
// Helpers of the tests that run the roomserver program (and a redis-server) as processes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace propyard::roomservice::test {

using Lines = std::vector<std::string>;

// A child process whose output (stdout and stderr: where the server logs) is read line by line. The
// program is the roomserver unless named (then looked up on the PATH).
class Program {
public:
    explicit Program(std::vector<std::string> args, std::string program = ROOMSERVER_PROGRAM) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        args.insert(args.begin(), program);
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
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
    bool exited() const { return m_exited; }
    void Signal(int sig) { kill(m_pid, sig); }

    // Reads what is available; returns the lines seen so far.
    const Lines& Read() {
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
        if (m_pid <= 0) return -1; // never started (waitpid would take any child)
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
    Lines m_lines;
};

inline std::string WriteTemp(const std::string& text) {
    std::string pattern = (std::filesystem::temp_directory_path() / "roomserver-config-XXXXXX").string();
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    const int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    return path.data();
}

// The port of a server's "listening" line.
inline std::uint16_t PortOf(const std::string& line) {
    const auto at = line.find(" port=");
    return at == std::string::npos ? 0 : static_cast<std::uint16_t>(std::atoi(line.c_str() + at + 6));
}


} // namespace propyard::roomservice::test
