/*
 * Spawns a child process in the constructor and returns from it once the child's port takes TCP
 * connections, so a caller checks ok() before using port(). Each attempt asks the kernel for an
 * unused port, starts the server on it and polls by connecting. A child that exits early leads to
 * another attempt, up to five. The process id and the port carry the state: a nonzero port means
 * ready, a positive id means a child the destructor must end.
 */
#pragma once
// A redis-server of the benchmark's own, on a free loopback port, without persistence; killed with
// the object.
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace propyard::roomservice::bench {

class RedisProcess {
public:
    RedisProcess() {
        for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
            const std::uint16_t port = FreeTcpPort();
            std::vector<std::string> args = {"redis-server", "--port",       std::to_string(port), "--bind",
                                             "127.0.0.1",    "--save",       "",                   "--appendonly",
                                             "no",           "--logfile",    "/dev/null",          "--dir",
                                             "/tmp"};
            std::vector<char*> argv;
            // The pointers refer to the strings in args, which must stay unchanged until the spawn
            // call returns.
            for (auto& a : args)
                argv.push_back(a.data());
            // The spawn call finds the end of the arguments by this null.
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            if (posix_spawnp(&m_pid, "redis-server", &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
            posix_spawn_file_actions_destroy(&actions);
            if (m_pid <= 0) return; // not installed
            // Up to 250 polls with 20 ms sleeps, so about 5 s per attempt.
            for (int i = 0; i < 250 && m_port == 0; ++i) {
                if (Accepts(port)) m_port = port;
                else std::this_thread::sleep_for(std::chrono::milliseconds(20));
                int status = 0;
                // WNOHANG keeps the poll from blocking. A match also reaps the child, so its id is
                // cleared lest the destructor signal a reused one.
                if (m_port == 0 && waitpid(m_pid, &status, WNOHANG) == m_pid) {
                    m_pid = -1; // the port was taken meanwhile: try another
                    break;
                }
            }
        }
    }
    ~RedisProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            // Reaps the killed child, which would otherwise stay a zombie.
            waitpid(m_pid, nullptr, 0);
        }
    }
    // A copy would kill and wait for the same child twice.
    RedisProcess(const RedisProcess&) = delete;
    RedisProcess& operator=(const RedisProcess&) = delete;

    bool ok() const { return m_port != 0; }
    std::uint16_t port() const { return m_port; }

private:
    static std::uint16_t FreeTcpPort() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is still zero here, so the kernel picks the port and getsockname reads it back.
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        close(fd);
        return ntohs(a.sin_port);
    }
    static bool Accepts(std::uint16_t port) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        return ok;
    }

    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
};

} // namespace propyard::roomservice::bench
