#pragma once
// Sockets on loopback ports the system picks, and ports that nobody listens on now.
#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace propyard::test {

// A socket of `type` (SOCK_DGRAM for UDP, SOCK_STREAM for TCP) bound to a loopback port the system picks.
inline int BoundLoopbackSocket(int type = SOCK_DGRAM) {
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// The local port a socket is bound to.
inline std::uint16_t LocalPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// A loopback port that nobody listens on now (it is free again when returned).
inline std::uint16_t FreeLoopbackPort(int type = SOCK_DGRAM) {
    const int fd = BoundLoopbackSocket(type);
    const std::uint16_t port = LocalPort(fd);
    close(fd);
    return port;
}

} // namespace propyard::test
