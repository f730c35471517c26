#pragma once
// A UDP relay on loopback that tests and benchmarks put between clients and a server, as the network
// in between: it forwards both ways, counts what passes, can drop every n-th datagram towards the
// clients, and can be cut both ways (a network that drops out). Each client address gets its own
// socket towards the server, so the server sees one peer per client.
//
// It runs on a thread of its own, or (Drive::Pumped) only when the caller pumps it between frames,
// which keeps a single-threaded test or a simulated-time benchmark repeatable.
#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/LoopbackPort.h"

namespace propyard::test {

class UdpRelay {
public:
    enum class Drive { OwnThread, Pumped };

    explicit UdpRelay(std::uint16_t serverPort, Drive drive = Drive::OwnThread) : m_drive(drive) {
        m_front = Bound();
        m_port = LocalPort(m_front);
        m_server.sin_family = AF_INET;
        m_server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_server.sin_port = htons(serverPort);
        if (drive == Drive::OwnThread) m_thread = std::thread([this] { Run(); });
    }
    ~UdpRelay() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        close(m_front);
        for (const Flow& f : m_flows)
            close(f.back);
    }
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    // The port the clients send to.
    std::uint16_t port() const { return m_port; }
    // While cut, every datagram either way is dropped.
    void Cut(bool cut) { m_cut = cut; }
    // Drops every `n`-th datagram the server sends towards the clients (0: none).
    void DropEveryToClient(int n) { m_dropEvery = n; }

    // Forwards everything waiting either way: a Drive::Pumped relay forwards only here (on its own
    // thread a relay needs no pumping, and this does nothing).
    void Pump() {
        if (m_drive == Drive::Pumped) Forward();
    }

    // What passed, counted as it reached the relay (whether or not it was forwarded).
    std::atomic<std::uint64_t> upBytes{0}, downBytes{0}; // client to server, server to client
    std::atomic<int> toClient{0};                        // datagrams from the server
    std::atomic<int> dropped{0};                         // datagrams towards a client not forwarded

private:
    void Forward() {
        char buf[65536];
        sockaddr_in from{};
        socklen_t n = sizeof from;
        ssize_t got;
        while ((got = recvfrom(m_front, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &n)) > 0) {
            n = sizeof from;
            Flow& flow = FlowOf(from);
            upBytes += std::uint64_t(got);
            if (!m_cut)
                sendto(flow.back, buf, std::size_t(got), 0, reinterpret_cast<const sockaddr*>(&m_server),
                       sizeof m_server);
        }
        for (const Flow& f : m_flows) {
            while ((got = recv(f.back, buf, sizeof buf, 0)) > 0) {
                downBytes += std::uint64_t(got);
                const int count = ++toClient;
                const int every = m_dropEvery;
                if (m_cut || (every > 0 && count % every == 0)) {
                    ++dropped;
                    continue;
                }
                sendto(m_front, buf, std::size_t(got), 0, reinterpret_cast<const sockaddr*>(&f.client),
                       sizeof f.client);
            }
        }
    }

    struct Flow {
        sockaddr_in client{};
        int back = -1;
    };
    static int Bound() {
        const int fd = BoundLoopbackSocket(SOCK_DGRAM);
        fcntl(fd, F_SETFL, O_NONBLOCK);
        return fd;
    }
    Flow& FlowOf(const sockaddr_in& from) {
        for (Flow& f : m_flows)
            if (f.client.sin_addr.s_addr == from.sin_addr.s_addr && f.client.sin_port == from.sin_port) return f;
        m_flows.push_back({from, Bound()});
        return m_flows.back();
    }
    void Run() {
        while (!m_stop) {
            std::vector<pollfd> fds = {{m_front, POLLIN, 0}};
            for (const Flow& f : m_flows)
                fds.push_back({f.back, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 5) > 0) Forward();
        }
    }

    Drive m_drive;
    int m_front = -1;
    std::uint16_t m_port = 0;
    sockaddr_in m_server{};
    std::vector<Flow> m_flows; // touched only where the relay is driven (its thread, or the pumping caller)
    std::atomic<bool> m_cut{false}, m_stop{false};
    std::atomic<int> m_dropEvery{0};
    std::thread m_thread;
};

} // namespace propyard::test
