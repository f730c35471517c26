#pragma once
// A program run as a child process, its output (stdout and stderr together) read line by line without
// blocking, for tests that run the game, the room server or a redis-server as players and operators
// would. A program named without a slash is looked up on the PATH.
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace propyard::test {

class ChildProcess {
public:
    ChildProcess(const std::string& program, std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        m_out = fds[0];
        fcntl(m_out, F_SETFL, O_NONBLOCK);
    }
    ~ChildProcess() {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    void Signal(int sig) {
        if (m_pid > 0 && !m_exited) kill(m_pid, sig);
    }
    // Everything written so far.
    const std::string& Output() {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0) break;
            m_output.append(buf, static_cast<size_t>(n));
        }
        return m_output;
    }
    // The first line holding `fragment`, waiting up to timeoutMs; empty when none came.
    std::string WaitLine(const std::string& fragment, int timeoutMs = 10000) {
        return WaitLine(fragment, [] {}, timeoutMs);
    }
    // The same, running `pump` while it waits (the test's own clients of the program keep talking).
    // A line counts once its end is written, so that no half-written line (a port cut short) is read.
    // Only output from offset `from` on is searched (Output().size() before a signal: the answer to it).
    // Waiting ends early when the program has ended without writing the line.
    std::string WaitLine(const std::string& fragment, const std::function<void()>& pump, int timeoutMs = 10000,
                         size_t from = 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const bool ended = Reap(); // before reading, so that the last read has all it wrote
            const bool last = ended || std::chrono::steady_clock::now() >= end;
            const std::string& out = Output();
            if (const size_t at = out.find(fragment, from); at != std::string::npos) {
                const size_t begin = out.rfind('\n', at);
                const size_t to = out.find('\n', at);
                if (to != std::string::npos || last)
                    return out.substr(begin == std::string::npos ? 0 : begin + 1,
                                      to == std::string::npos ? std::string::npos : to - begin - 1);
            }
            if (last) return {};
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // The exit status after waiting up to timeoutMs (-1: still running, or ended by a signal).
    int Wait(int timeoutMs = 60000) { return Wait([] {}, timeoutMs); }
    // The same, running `pump` while it waits.
    int Wait(const std::function<void()>& pump, int timeoutMs = 10000) {
        if (m_pid <= 0) return -1; // never started: waitpid(-1) would reap any child of the test
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!Reap()) {
            if (std::chrono::steady_clock::now() >= end) return -1;
            Output();
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Output();
        return m_status;
    }

private:
    // Whether the program has ended (its status taken, without waiting).
    bool Reap() {
        if (m_exited || m_pid <= 0) return m_exited;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_exited = true;
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return m_exited;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_output;
    bool m_exited = false;
    int m_status = -1;
};

} // namespace propyard::test
