#pragma once
// A redis-server of the test's (or benchmark's) own on a free loopback port, without persistence, for
// the room servers' shared directory; killed with the object.
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPort.h"

namespace propyard::test {

class RedisServer {
public:
    RedisServer() {
        // The port can be taken between picking and binding it: then the server exits and another is tried.
        for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
            const std::uint16_t port = FreeLoopbackPort(SOCK_STREAM);
            // Its log goes nowhere: a pipe nobody reads during a long run would fill and stall it.
            m_process = std::make_unique<ChildProcess>(
                "redis-server", std::vector<std::string>{"--port", std::to_string(port), "--bind", "127.0.0.1",
                                                         "--save", "", "--appendonly", "no", "--dir",
                                                         std::filesystem::temp_directory_path().string(),
                                                         "--logfile", "/dev/null"});
            if (!m_process->started()) return; // not installed
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (std::chrono::steady_clock::now() < end && m_process->Wait(0) == -1) {
                if (Accepts(port)) {
                    m_port = port;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    bool ok() const { return m_port != 0; }
    std::uint16_t port() const { return m_port; }
    std::string Url() const { return "redis://127.0.0.1:" + std::to_string(m_port); }

private:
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

    std::unique_ptr<ChildProcess> m_process;
    std::uint16_t m_port = 0;
};

} // namespace propyard::test
