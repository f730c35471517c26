#pragma once
// The client-server layer's transport: ENet hosts with the layer's two channels, a message cap and an
// output budget per peer. Only this file pair names ENet. Not thread-safe: one thread (the engine's)
// calls everything.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "platform/clientserver.h"

namespace propyard::clientserver {

struct TransportEvent {
    enum class Kind : std::uint8_t { Connected, Disconnected, Received };
    Kind kind = Kind::Received;
    // The transport's id of the peer: 1, 2, 3 ... in the order peers connected, never reused.
    std::uint32_t peer = 0;
    // Connected: the peer's connect data; Disconnected: the data the peer disconnected with (0 when
    // the connection timed out or the peer never answered).
    std::uint32_t data = 0;
    std::uint8_t channel = 0;
    // Received: the message, valid until the next Poll.
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

enum class SendResult : std::uint8_t { Sent, TooLarge, OverBudget, OverBacklog, NoPeer, Failed };

class Transport {
public:
    // A server listening on bindAddress:port (an IPv4 address; port 0: one the OS picks).
    static std::unique_ptr<Transport> Listen(const std::string& bindAddress, std::uint16_t port, std::size_t maxPeers,
                                             const NetworkLimits& limits, int timeoutMs, std::string& error);
    // A client connecting to an IPv4 address (network byte order) and port; the peer is id 1, and
    // Connected (or Disconnected, after connectTimeoutMs) follows from Poll.
    static std::unique_ptr<Transport> Connect(std::uint32_t ipv4, std::uint16_t port, std::uint32_t connectData,
                                              const NetworkLimits& limits, int connectTimeoutMs, int timeoutMs,
                                              std::string& error);
    ~Transport(); // drops every connection at once, without telling the peers (Close first for that)
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // The next event, without waiting; false when there is none.
    bool Poll(TransportEvent& event);
    // Queues one message for the peer. Reliable messages are sent whole and in order; unreliable ones in
    // unreliable fragments when they are larger than a datagram.
    SendResult Send(std::uint32_t peer, NetChannel channel, const std::uint8_t* bytes, std::size_t size);
    // Ends a connection, telling the peer `reason`; no further events come for it.
    void Disconnect(std::uint32_t peer, std::uint32_t reason);
    // Tells every peer `reason` and sends it now.
    void Close(std::uint32_t reason);
    // Sends what is queued now.
    void Flush();

    std::uint16_t port() const;
    // "ip:port" of a peer.
    std::string PeerAddress(std::uint32_t peer) const;
    // Bytes queued for the peer and not yet delivered or acknowledged.
    std::size_t Backlog(std::uint32_t peer) const;

    struct Impl;

private:
    explicit Transport(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// An IPv4 address (network byte order) from a dotted literal or "localhost"; false for anything else.
bool ParseIPv4(const std::string& text, std::uint32_t& ipv4);
// Resolves a host name to an IPv4 address; may block for as long as the system's resolver takes.
bool ResolveIPv4(const std::string& host, std::uint32_t& ipv4, std::string& error);
std::string IPv4Text(std::uint32_t ipv4);

} // namespace propyard::clientserver
