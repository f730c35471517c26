// ENet underneath the client-server layer: two channels, a cap on every packet, an output budget per
// peer (a byte rate for unreliable messages and a cap on the bytes not yet delivered).
#include "platform/clientserver/Transport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <map>

#include <enet/enet.h>

#include "platform/clientserver/Protocol.h"
#include "platform/net/EnetLibrary.h"

namespace propyard::clientserver {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes handed to ENet for one peer and not yet released by it: a reliable packet is released once
// every fragment was acknowledged, an unreliable one once it was sent (or dropped).
struct PendingBytes {
    // Shared by the PeerState and every packet in flight: Send adds to it, ReleasePacket
    // subtracts.
    std::size_t bytes = 0;
};

// ENet calls this when it destroys a packet made by Send. userData owns a heap copy of the
// shared_ptr, so the counter is still there even if the PeerState has gone. The subtraction is
// clamped because the count is unsigned and would wrap below 0.
void ReleasePacket(ENetPacket* packet) {
    auto* backlog = static_cast<std::shared_ptr<PendingBytes>*>(packet->userData);
    if (!backlog) return;
    (*backlog)->bytes -= std::min((*backlog)->bytes, packet->dataLength);
    delete backlog;
    packet->userData = nullptr;
}

// Owned by Impl::peers, while ENetPeer::data points back to it without owning it. Add and Remove
// keep the two in step.
struct PeerState {
    std::uint32_t id = 0;
    ENetPeer* peer = nullptr;
    std::shared_ptr<PendingBytes> backlog = std::make_shared<PendingBytes>();
    // Bytes that may go out now under the byte rate. Reliable messages spend tokens without
    // asking, so this can fall below 0.
    double tokens = 0;
    Clock::time_point refilled = Clock::now();
    bool closing = false; // disconnected by us: its late events are swallowed
};

// ENet keeps the host in network byte order but the port in the machine's own, so the port is
// printed without conversion.
std::string AddressText(const ENetAddress& a) {
    char ip[64] = "?";
    enet_address_get_host_ip(&a, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(a.port);
}

} // namespace

struct Transport::Impl {
    // Members are destroyed after the destructor's body, so this outlives the host that ~Impl
    // destroys.
    EnetLibrary enet;
    ENetHost* host = nullptr;
    NetworkLimits limits;
    int timeoutMs = 10000;
    bool client = false;
    std::uint32_t nextId = 1;
    std::map<std::uint32_t, std::unique_ptr<PeerState>> peers;
    ENetPacket* received = nullptr; // the message of the last Received event

    // A received packet belongs to the caller once ENet has reported it; destroying the host would
    // not free it.
    ~Impl() {
        if (received) enet_packet_destroy(received);
        if (host) enet_host_destroy(host); // releases every queued packet (their backlogs stay valid)
    }

    // A closing peer counts as absent, so Send and Disconnect ignore it. PeerAddress and Backlog
    // search the map themselves and still answer for it until its entry is removed.
    PeerState* Find(std::uint32_t id) const {
        auto it = peers.find(id);
        return it == peers.end() || it->second->closing ? nullptr : it->second.get();
    }
    // The bucket starts full, with one second's worth of bytes. The map holds pointers, so the
    // address stored in p->data stays valid as other peers come and go.
    PeerState& Add(ENetPeer* p) {
        auto s = std::make_unique<PeerState>();
        s->id = nextId++;
        s->peer = p;
        s->tokens = limits.outputBytesPerSecond;
        p->data = s.get();
        PeerState& ref = *s;
        peers[ref.id] = std::move(s);
        return ref;
    }
    // ENet reuses its peer slots. A pointer left in data would make Poll take the next connection
    // in that slot for this one. The state is freed here, so callers copy what they still need
    // beforehand.
    void Remove(PeerState& s) {
        if (s.peer) s.peer->data = nullptr;
        peers.erase(s.id);
    }
    // Needs host and limits to be set already; Listen and Connect call it last in that order.
    void Configure() {
        // Every length on the wire has its cap: ENet refuses larger packets, sent or received, and
        // stops reassembling fragments beyond it.
        host->maximumPacketSize = limits.maxMessageBytes;
        // Bounds what ENet may hold for a peer while it waits for delivery: with a cap of 1000
        // bytes per message, 4000 bytes.
        host->maximumWaitingData = std::size_t(limits.maxMessageBytes) * 4;
    }
};

Transport::Transport(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// Defaulted here, not in the header, because unique_ptr needs the complete Impl to delete it.
Transport::~Transport() = default;

std::unique_ptr<Transport> Transport::Listen(const std::string& bindAddress, std::uint16_t port, std::size_t maxPeers,
                                             const NetworkLimits& limits, int timeoutMs, std::string& error) {
    auto impl = std::make_unique<Impl>();
    if (!impl->enet.ok()) {
        error = "the network library did not start";
        return nullptr;
    }
    ENetAddress address{};
    if (enet_address_set_host_ip(&address, bindAddress.c_str()) != 0) {
        error = "'" + bindAddress + "' is not an IPv4 address to listen on";
        return nullptr;
    }
    address.port = port;
    // The two zeros leave ENet's own bandwidth limits off; the pacing is done in Send. A maxPeers
    // of 0 is raised to 1.
    impl->host = enet_host_create(&address, std::max<std::size_t>(maxPeers, 1), kChannelCount, 0, 0);
    if (!impl->host) {
        error = "cannot listen on " + bindAddress + ":" + std::to_string(port) + " (is the port in use?)";
        return nullptr;
    }
    impl->limits = limits;
    impl->timeoutMs = timeoutMs;
    impl->Configure();
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<Transport>(new Transport(std::move(impl)));
}

std::unique_ptr<Transport> Transport::Connect(std::uint32_t ipv4, std::uint16_t port, std::uint32_t connectData,
                                              const NetworkLimits& limits, int connectTimeoutMs, int timeoutMs,
                                              std::string& error) {
    auto impl = std::make_unique<Impl>();
    if (!impl->enet.ok()) {
        error = "the network library did not start";
        return nullptr;
    }
    impl->host = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
    if (!impl->host) {
        error = "cannot open a network socket";
        return nullptr;
    }
    impl->client = true;
    impl->limits = limits;
    impl->timeoutMs = timeoutMs;
    impl->Configure();
    ENetAddress address{};
    address.host = ipv4;
    address.port = port;
    ENetPeer* peer = enet_host_connect(impl->host, &address, kChannelCount, connectData);
    if (!peer) {
        error = "cannot start connecting";
        return nullptr;
    }
    // Until the server answers, the connect timeout; afterwards the connection's.
    const auto ms = enet_uint32(std::max(connectTimeoutMs, 1));
    // The first 0 picks ENet's default retry limit. Equal minimum and maximum make the given time
    // decide. It is at least 1 ms because ENet reads 0 as "use the default".
    enet_peer_timeout(peer, 0, ms, ms);
    // Added before any answer, so the peer has its id from the start and a failed attempt can be
    // reported as Disconnected for it. Poll finds this state at the connect event and adds no
    // second one.
    impl->Add(peer);
    return std::unique_ptr<Transport>(new Transport(std::move(impl)));
}

// A break inside the switch leaves only the switch: a swallowed event lets the loop go on to the
// next one, and false is returned once ENet has nothing more.
bool Transport::Poll(TransportEvent& out) {
    Impl& m = *m_impl;
    if (m.received) {
        enet_packet_destroy(m.received);
        m.received = nullptr;
    }
    ENetEvent e;
    while (enet_host_service(m.host, &e, 0) > 0) {
        auto* state = static_cast<PeerState*>(e.peer->data);
        switch (e.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            // On a server this is the first sight of the peer; on a client Connect has already
            // made the state.
            if (!state) state = &m.Add(e.peer);
            if (state->closing) break;
            const auto ms = enet_uint32(std::max(m.timeoutMs, 1));
            enet_peer_timeout(e.peer, 0, ms, ms);
            // ENet's own throttle drops unreliable messages whenever the round trip jitters, a loss
            // that no network caused (on a busy LAN, even on loopback): every voice packet would then
            // be at its mercy. The layer paces what it sends itself (the output budget), so the
            // throttle never falls.
            enet_peer_throttle_configure(e.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_ACCELERATION, 0);
            out = TransportEvent{};
            out.kind = TransportEvent::Kind::Connected;
            out.peer = state->id;
            out.data = e.data;
            return true;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
            if (!state) break;
            // Both values are copied because Remove frees the state they come from.
            const bool swallow = state->closing;
            const std::uint32_t id = state->id;
            m.Remove(*state);
            if (swallow) break;
            out = TransportEvent{};
            out.kind = TransportEvent::Kind::Disconnected;
            out.peer = id;
            out.data = e.data;
            return true;
        }
        case ENET_EVENT_TYPE_RECEIVE:
            if (!state || state->closing) {
                // A reported packet is ours to free, including one that is not passed on.
                enet_packet_destroy(e.packet);
                break;
            }
            // Keeps the packet alive behind out.bytes until the next Poll or the destructor
            // destroys it.
            m.received = e.packet;
            out = TransportEvent{};
            out.kind = TransportEvent::Kind::Received;
            out.peer = state->id;
            out.channel = e.channelID;
            out.bytes = e.packet->data;
            out.size = e.packet->dataLength;
            return true;
        case ENET_EVENT_TYPE_NONE:
            break;
        }
    }
    return false;
}

SendResult Transport::Send(std::uint32_t peer, NetChannel channel, const std::uint8_t* bytes, std::size_t size) {
    Impl& m = *m_impl;
    PeerState* s = m.Find(peer);
    // A known peer whose handshake is not finished, or that is already disconnecting, also gives
    // NoPeer.
    if (!s || s->peer->state != ENET_PEER_STATE_CONNECTED) return SendResult::NoPeer;
    if (size > m.limits.maxMessageBytes) return SendResult::TooLarge;
    const auto now = Clock::now();
    const double rate = m.limits.outputBytesPerSecond;
    // The bucket refills with time but holds at most one second's worth. At a rate of 10000 with
    // 2000 left, half a second gives 7000 and two seconds give 10000, not 22000.
    s->tokens = std::min(rate, s->tokens + rate * std::chrono::duration<double>(now - s->refilled).count());
    s->refilled = now;
    const bool reliable = channel == NetChannel::Reliable;
    const bool overBacklog = s->backlog->bytes + size > m.limits.maxOutputBacklogBytes;
    // A reliable message is refused only for the backlog, never for the rate. An unreliable one
    // must pass both and reports OverBudget for either.
    if (reliable) {
        if (overBacklog) return SendResult::OverBacklog;
    } else if (overBacklog || s->tokens < double(size)) {
        return SendResult::OverBudget;
    }
    // Reliable bytes count too: with 200 tokens left, a reliable message of 900 leaves -700, and
    // unreliable ones wait until the refill has made that up.
    s->tokens -= double(size);
    // Without the fragment flag ENet would send an unreliable message larger than a datagram in
    // reliable fragments.
    const enet_uint32 flags = reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
    ENetPacket* packet = enet_packet_create(bytes, size, flags);
    if (!packet) return SendResult::Failed;
    packet->userData = new std::shared_ptr<PendingBytes>(s->backlog);
    packet->freeCallback = ReleasePacket;
    // Counted before the send, because destroying the packet after a failure runs ReleasePacket,
    // which takes the same bytes off again.
    s->backlog->bytes += size;
    if (enet_peer_send(s->peer, std::uint8_t(channel), packet) != 0) {
        enet_packet_destroy(packet);
        return SendResult::Failed;
    }
    return SendResult::Sent;
}

void Transport::Disconnect(std::uint32_t peer, std::uint32_t reason) {
    PeerState* s = m_impl->Find(peer);
    if (!s) return;
    // From here on Find no longer returns the peer, so a second call does nothing. ENet drops the
    // messages still queued for it, and Poll removes the entry when the disconnect event arrives.
    s->closing = true;
    enet_peer_disconnect(s->peer, reason);
}

void Transport::Close(std::uint32_t reason) {
    for (auto& [id, s] : m_impl->peers)
        if (!s->closing) {
            s->closing = true;
            enet_peer_disconnect(s->peer, reason);
        }
    // The notices are only queued so far; flushing sends them even if nobody calls Poll again.
    Flush();
}

void Transport::Flush() { enet_host_flush(m_impl->host); }

std::uint16_t Transport::port() const { return m_impl->host->address.port; }

std::string Transport::PeerAddress(std::uint32_t peer) const {
    auto it = m_impl->peers.find(peer);
    return it == m_impl->peers.end() ? std::string() : AddressText(it->second->peer->address);
}

std::size_t Transport::Backlog(std::uint32_t peer) const {
    auto it = m_impl->peers.find(peer);
    return it == m_impl->peers.end() ? 0 : it->second->backlog->bytes;
}

// Leaves ipv4 untouched when it returns false. "localhost" is answered here, without a resolver.
bool ParseIPv4(const std::string& text, std::uint32_t& ipv4) {
    if (text == "localhost") {
        ipv4 = htonl(INADDR_LOOPBACK);
        return true;
    }
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    ipv4 = a.s_addr;
    return true;
}

bool ResolveIPv4(const std::string& host, std::uint32_t& ipv4, std::string& error) {
    // A literal address is settled first, so it neither blocks nor needs ENet.
    if (ParseIPv4(host, ipv4)) return true;
    EnetLibrary enet;
    ENetAddress a{};
    if (!enet.ok() || enet_address_set_host(&a, host.c_str()) != 0) {
        error = "cannot resolve '" + host + "'";
        return false;
    }
    ipv4 = a.host;
    return true;
}

// Expects network byte order, as ParseIPv4 delivers it.
std::string IPv4Text(std::uint32_t ipv4) {
    in_addr a{};
    a.s_addr = ipv4;
    char buf[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

} // namespace propyard::clientserver
