#pragma once
// A UDP relay on loopback that the tests and the benchmarks put between clients and a server.
#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace propyard::roomservice::test {

// A UDP relay on loopback between clients and a server, whose traffic the test can cut both ways, as
// a network that drops out. Each client address gets its own socket towards the server.
class UdpRelay {
public:
    explicit UdpRelay(std::uint16_t serverPort) {
        m_front = Bound();
        m_server.sin_family = AF_INET;
        m_server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_server.sin_port = htons(serverPort);
        sockaddr_in a{};
        socklen_t n = sizeof a;
        getsockname(m_front, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~UdpRelay() {
        m_stop = true;
        m_thread.join();
        close(m_front);
        for (const Flow& f : m_flows)
            close(f.back);
    }
    std::uint16_t port() const { return m_port; }
    // While cut, every datagram either way is dropped.
    void Cut(bool cut) { m_cut = cut; }

private:
    struct Flow {
        sockaddr_in client{};
        int back = -1;
    };
    static int Bound() {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        return fd;
    }
    void Run() {
        char buf[65536];
        while (!m_stop) {
            std::vector<pollfd> fds = {{m_front, POLLIN, 0}};
            for (const Flow& f : m_flows)
                fds.push_back({f.back, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 5) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                sockaddr_in from{};
                socklen_t n = sizeof from;
                const ssize_t got = recvfrom(m_front, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &n);
                if (got > 0) {
                    Flow* flow = nullptr;
                    for (Flow& f : m_flows)
                        if (f.client.sin_addr.s_addr == from.sin_addr.s_addr && f.client.sin_port == from.sin_port)
                            flow = &f;
                    if (!flow) {
                        m_flows.push_back({from, Bound()});
                        flow = &m_flows.back();
                    }
                    if (!m_cut)
                        sendto(flow->back, buf, static_cast<std::size_t>(got), 0,
                               reinterpret_cast<const sockaddr*>(&m_server), sizeof m_server);
                }
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                const ssize_t got = recv(fds[i].fd, buf, sizeof buf, 0);
                const Flow& f = m_flows[i - 1];
                if (got > 0 && !m_cut)
                    sendto(m_front, buf, static_cast<std::size_t>(got), 0,
                           reinterpret_cast<const sockaddr*>(&f.client), sizeof f.client);
            }
        }
    }
    int m_front = -1;
    std::uint16_t m_port = 0;
    sockaddr_in m_server{};
    std::vector<Flow> m_flows; // touched by the relay's thread only
    std::atomic<bool> m_cut{false}, m_stop{false};
    std::thread m_thread;
};

} // namespace propyard::roomservice::test
