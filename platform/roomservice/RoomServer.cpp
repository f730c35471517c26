// The room server's network layer: one ENet host per network thread, all bound to the same UDP port
// (SO_REUSEPORT when there is more than one), and the ServerCore behind one lock.
//
// Threads never touch another thread's ENet host. The core asks for sends under its lock; they are
// queued per thread, in lock order, and each thread hands them to ENet itself, so every client receives
// the room's messages in the one order in which the core produced them. A thread sleeps in poll() on
// its socket and on an eventfd that other threads write to when they queue work for it.
//
// Output: each client has its own queue (OutputQueue) within its output budget. A thread hands a
// client's queue to ENet only once ENet has put on the wire what it was given before, so what waits
// for a slow client waits in that queue, where it is counted, and droppable traffic can still be
// dropped; ENet holds at most its send window and one batch beyond it.
//
// Input: a receive hook reads every datagram's headers before ENet does (SummariseDatagram). It asks
// the core to admit connection requests (per-address limits) and notes clients that start a message
// over the size limit; each thread also drops the handshakes of its host that take too long.
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <enet/enet.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "platform/roomservice.h"
#include "platform/net/EnetLibrary.h"
#include "platform/roomservice/Datagram.h"
#include "platform/roomservice/Directory.h"
#include "platform/roomservice/OutputQueue.h"
#include "platform/roomservice/Protocol.h"
#include "platform/roomservice/ServerCore.h"
#include "platform/roomservice/ServerLog.h"

namespace propyard::roomservice {

namespace {
constexpr std::size_t kChannels = protocol::kChannelCount;
constexpr int kIdlePollMs = 5;
constexpr std::uint64_t kTickMs = 100;
constexpr int kSocketBufferBytes = 4 * 1024 * 1024;
// What a thread hands ENet for one client at a time, once ENet has sent what it had.
constexpr std::size_t kFeedBytes = 64 * 1024;
constexpr int kEventsBetweenSends = 64;
// Events handled between two full services, so that a burst from one client waits behind the next
// receive, where the others' datagrams are.
constexpr int kEventsPerService = 512;

std::uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

PeerAddress AddressOf(const ENetAddress& a) {
    return {a.host, a.port};
}

void DefaultSink(const ServerLogLine& line) {
    std::fprintf(stderr, "%s\n", line.text.c_str());
    std::fflush(stderr);
}

// A packet waiting in a client's queue holds a reference, as ENet's own queues do; the last holder
// (queue or ENet) destroys it. Only the thread that owns the packet's host touches its count.
void Hold(ENetPacket* packet) {
    ++packet->referenceCount;
}
void Release(ENetPacket* packet) {
    if (--packet->referenceCount == 0) enet_packet_destroy(packet);
}

// A packet that refers to bytes held by a shared string instead of copying them.
void ReleaseShared(ENetPacket* packet) {
    delete static_cast<std::shared_ptr<const std::string>*>(packet->userData);
}
ENetPacket* CreatePacket(const Payload& payload, Delivery delivery) {
    const enet_uint32 flags = delivery == Delivery::Reliable ? ENET_PACKET_FLAG_RELIABLE : 0;
    if (!payload.shared) return enet_packet_create(payload.bytes.data(), payload.bytes.size(), flags);
    ENetPacket* packet = enet_packet_create(payload.shared->data(), payload.shared->size(),
                                            flags | ENET_PACKET_FLAG_NO_ALLOCATE);
    if (!packet) return nullptr;
    packet->userData = new std::shared_ptr<const std::string>(payload.shared);
    packet->freeCallback = ReleaseShared;
    return packet;
}
} // namespace

struct RoomServer::Impl final : Transport, DirectoryEvents {
    struct Outgoing {
        SessionId session = 0;    // 0: the end of a batch, which drops the batch's hold on the packet
        ENetPacket* packet = nullptr;
        Delivery delivery = Delivery::Reliable;
        bool disconnect = false; // `packet` is the goodbye, or null
        std::uint32_t cause = 0;
    };
    struct PeerRef {
        int worker = 0;
        ENetPeer* peer = nullptr;
    };
    // A client as its thread sees it.
    struct Client {
        explicit Client(std::size_t budget) : queue(budget) {}
        ENetPeer* peer = nullptr;
        OutputQueue<ENetPacket*> queue;
        bool backlogged = false;  // in the thread's backlog list
        // What ENet was handed in the thread's current pass (between two of its sends to the wire):
        // `open` says ENet had sent all it had been given when the pass began.
        std::uint64_t pass = 0;
        bool open = false;
        std::size_t handed = 0;
        bool sealed = false;      // too slow, or said goodbye to: nothing more is queued but a goodbye
        bool closing = false;     // disconnect once the queue has gone to ENet
        bool oversizeReported = false;
        std::uint32_t cause = 0;
    };
    struct Oversized {
        SessionId session = 0;
        std::size_t bytes = 0;
    };
    struct PendingSlot {
        bool tracked = false;
        std::uint32_t connectId = 0;
        std::uint64_t sinceMs = 0;
    };
    struct Worker {
        int index = 0;
        Impl* server = nullptr;
        ENetHost* host = nullptr;
        int wakeFd = -1;
        std::thread thread;
        std::mutex outMutex;
        std::vector<Outgoing> outbox;
        std::vector<Outgoing> draining; // swapped with outbox, so both keep their capacity
        bool sleeping = false;          // under outMutex: about to wait in poll()
        protocol::DecodeScratch scratch;
        std::atomic<bool> running{false};
        std::atomic<double> finalCpu{0};
        clockid_t cpuClock{};
        std::atomic<bool> hasCpuClock{false};
        // The thread's own, touched by no other.
        std::unordered_map<SessionId, Client> clients;
        std::vector<SessionId> backlog;
        std::vector<ENetPacket*> released;
        std::vector<std::pair<SessionId, std::size_t>> overflows;
        std::vector<Oversized> oversized;
        std::vector<PendingSlot> pendingSlots; // by peer slot
        // By peer slot: the client there was closed by the server. What it sends is ignored before ENet
        // reads it, except acknowledgements (which its goodbye needs), so a flood stops costing.
        std::vector<std::uint8_t> muted;
        std::uint64_t nextHousekeepingMs = 0;
        std::uint64_t pass = 1;
        bool handedAny = false; // in this pass: the pass ends with a flush
    };

    explicit Impl(ServerSettings s)
        : settings(std::move(s)), log(settings.log ? settings.log : DefaultSink), core(settings, *this, log) {
    }

    ~Impl() override { StopNow("server shutting down"); }

    bool Start(std::string* error);
    void StopNow(std::string_view reason);
    void Run(Worker& w);
    void Drain(Worker& w);
    void Queue(Worker& w, const Outgoing& o);
    bool Feed(Worker& w, Client& c);
    static void Mute(Worker& w, const Client& c) { w.muted[static_cast<std::size_t>(c.peer - w.host->peers)] = 1; }
    bool Open(Worker& w, Client& c);
    void Hand(Worker& w, Client& c, ENetPacket* packet, bool droppable);
    void FeedBacklog(Worker& w);
    void ReportToCore(Worker& w);
    void Housekeeping(Worker& w, std::uint64_t now);
    void HandleEvent(Worker& w, ENetEvent& ev);
    int Intercept(Worker& w, ENetHost* host);
    // ENet's receive hook runs on the thread that services the host.
    static inline thread_local Worker* current = nullptr;
    static int ENET_CALLBACK InterceptHook(ENetHost* host, ENetEvent*) {
        Worker* w = current;
        return w && w->host == host ? w->server->Intercept(*w, host) : 0;
    }
    void ReleaseAll(Worker& w);

    // Transport (called with coreMutex held).
    void Send(const SessionId* sessions, std::size_t count, const Payload& payload, Delivery delivery) override;
    void Disconnect(SessionId session, DisconnectCause cause, std::string_view goodbye) override;
    void Push(Worker& w, const Outgoing* items, std::size_t n);

    // DirectoryEvents (on the directory's thread).
    void OnDirectoryState(bool up, const std::string& detail) override {
        std::lock_guard lock(coreMutex);
        core.OnDirectoryState(up, detail);
    }
    void OnClaimed(std::uint64_t request, ClaimResult result) override {
        std::lock_guard lock(coreMutex);
        core.OnClaimed(request, result);
    }
    void OnLookedUp(std::uint64_t request, const DirectoryRoom* room) override {
        std::lock_guard lock(coreMutex);
        core.OnLookedUp(request, room);
    }
    void OnRemoteRooms(const std::vector<DirectoryRoom>& changed) override {
        std::lock_guard lock(coreMutex);
        core.OnRemoteRooms(changed);
    }
    void OnServers(const std::vector<DirectoryServer>& servers) override {
        std::lock_guard lock(coreMutex);
        core.OnServers(servers);
    }
    void OnDirectoryNote(const std::string& event, const std::string& detail) override {
        log.Warning(event, {{"detail", detail}});
    }
    bool StartDirectory(std::string& error);
    bool directoryStarted = false;
    std::string publicAddress; // HOST:PORT, with a directory

    ServerSettings settings;
    ServerLog log;
    EnetLibrary enet;
    std::mutex coreMutex;
    ServerCore core;
    std::unordered_map<SessionId, PeerRef> sessionPeers; // under coreMutex
    SessionId nextSession = 0;                           // under coreMutex
    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<std::vector<Outgoing>> pending; // per worker, reused by Send (under coreMutex)
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> stopDeadlineMs{0};
    std::atomic<bool> started{false};
    std::atomic<std::uint64_t> dropped{0};
    std::uint16_t boundPort = 0;
    std::size_t receiveLimit = 0; // ENet's maximumPacketSize while receiving
};

bool RoomServer::Impl::Start(std::string* error) {
    auto refuse = [&](const std::string& why) {
        log.Error("start_failed", {{"reason", why}});
        if (error) *error = why;
        return false;
    };
    if (started) return refuse("already started");
    if (!workers.empty()) return refuse("a stopped server cannot be started again; create a new one");
    auto fail = [&](const std::string& why) {
        log.Error("start_failed", {{"reason", why}});
        if (error) *error = why;
        for (auto& w : workers) {
            if (w->host) enet_host_destroy(w->host);
            if (w->wakeFd >= 0) close(w->wakeFd);
        }
        workers.clear();
        return false;
    };
    if (!enet.ok()) return fail("ENet could not be initialised");
    const ServerLimits& l = settings.limits;
    if (l.maxMessageBytes < 64) return fail("maxMessageBytes must be at least 64");
    if (l.maxPlayersPerRoom < 1 || l.maxCallsPerSecond < 1)
        return fail("maxPlayersPerRoom and maxCallsPerSecond must be at least 1");
    if (l.maxPendingPerAddress < 1 || l.maxClientsPerAddress < 1)
        return fail("maxPendingPerAddress and maxClientsPerAddress must be at least 1");
    const int threads = std::max(1, settings.threads);

    ENetAddress address{};
    if (enet_address_set_host_ip(&address, settings.bindAddress.c_str()) != 0 &&
        enet_address_set_host(&address, settings.bindAddress.c_str()) != 0)
        return fail("cannot resolve bind address " + settings.bindAddress);
    address.port = settings.port;

    // Room for the clients over the limit, so they are told "server full" instead of being ignored.
    const std::size_t peers = std::min<std::size_t>(
        ENET_PROTOCOL_MAXIMUM_PEER_ID, l.maxClients + std::max<std::size_t>(16, l.maxClients / 8));
    receiveLimit = l.maxMessageBytes;
    for (int i = 0; i < threads; ++i) {
        auto w = std::make_unique<Worker>();
        w->index = i;
        w->server = this;
        w->host = enet_host_create(nullptr, peers, kChannels, 0, 0);
        if (!w->host) return fail("cannot create a network host");
        workers.push_back(std::move(w));
        Worker& wk = *workers.back();
        ENetHost* host = wk.host;
        if (threads > 1) {
            int one = 1;
            if (setsockopt(host->socket, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0)
                return fail("SO_REUSEPORT is not available; use one thread");
        }
        enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, kSocketBufferBytes);
        enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, kSocketBufferBytes);
        if (enet_socket_bind(host->socket, &address) != 0)
            return fail("cannot bind " + settings.bindAddress + ":" + std::to_string(address.port) + ": " +
                        std::strerror(errno));
        if (enet_socket_get_address(host->socket, &host->address) != 0) host->address = address;
        address.port = host->address.port; // a port picked by the system is shared by the other threads
        // ENet assembles nothing larger than a client may send (the receive hook disconnects a client
        // that tries); the limit is lifted only while handing ENet the server's own, larger messages.
        host->maximumPacketSize = receiveLimit;
        host->maximumWaitingData = std::max<std::size_t>(l.maxMessageBytes * 8u, 1024 * 1024);
        host->intercept = InterceptHook;
        wk.pendingSlots.resize(host->peerCount);
        wk.muted.resize(host->peerCount);
        wk.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wk.wakeFd < 0) return fail("cannot create an eventfd");
    }
    boundPort = address.port;
    pending.resize(workers.size());
    if (settings.directory) {
        std::string why;
        if (!StartDirectory(why)) return fail(why);
    }
    started = true;
    log.Info("listening", {{"bind", settings.bindAddress},
                           {"port", static_cast<unsigned>(boundPort)},
                           {"threads", threads},
                           {"app_id", settings.appId},
                           {"app_version", settings.appVersion},
                           {"protocol", static_cast<unsigned>(protocol::kProtocolVersion)},
                           {"directory", settings.directory ? settings.directory->Describe() : std::string("none")},
                           {"public", settings.directory ? publicAddress : std::string("-")}});
    for (auto& w : workers) {
        w->running = true;
        Worker* wp = w.get();
        w->thread = std::thread([this, wp] { Run(*wp); });
    }
    return true;
}

// This server's address for the other servers' clients, and its identity in the directory.
bool RoomServer::Impl::StartDirectory(std::string& error) {
    std::string host = settings.publicAddress;
    std::uint16_t port = boundPort;
    if (const auto colon = host.rfind(':'); colon != std::string::npos) {
        const std::string digits = host.substr(colon + 1);
        char* end = nullptr;
        const long p = std::strtol(digits.c_str(), &end, 10);
        if (digits.empty() || *end != '\0' || p < 1 || p > 65535) {
            error = "the public address must be HOST or HOST:PORT with a port from 1 to 65535";
            return false;
        }
        port = static_cast<std::uint16_t>(p);
        host = host.substr(0, colon);
    }
    if (host.empty()) host = settings.bindAddress;
    if (host == "0.0.0.0") {
        error = "with a directory, a server listening on every interface needs the address that clients "
                "reach it at (publicAddress, --public-address HOST[:PORT])";
        return false;
    }
    publicAddress = host + ":" + std::to_string(port);
    char nonce[9];
    std::snprintf(nonce, sizeof nonce, "%08x", static_cast<unsigned>(std::random_device{}()));
    const DirectoryIdentity self{publicAddress + "#" + nonce, host, port};
    {
        std::lock_guard lock(coreMutex);
        core.SetIdentity(self);
    }
    if (!settings.directory->Start(self, *this, error)) return false;
    directoryStarted = true;
    return true;
}

void RoomServer::Impl::StopNow(std::string_view reason) {
    if (!started.exchange(false)) return;
    {
        std::lock_guard lock(coreMutex);
        core.Shutdown(reason);
    }
    // The others drop this server's rooms from their lobbies now rather than when its entries expire.
    if (directoryStarted) settings.directory->Stop();
    directoryStarted = false;
    stopDeadlineMs = NowMs() + static_cast<std::uint64_t>(std::max(0, settings.shutdownGraceMs));
    stopping = true;
    for (auto& w : workers) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(w->wakeFd, &one, sizeof one);
    }
    for (auto& w : workers)
        if (w->thread.joinable()) w->thread.join();
    for (auto& w : workers) {
        // Packets queued after the threads ended, or still waiting in a client's queue, are released.
        {
            std::lock_guard lock(w->outMutex);
            w->draining.swap(w->outbox);
        }
        for (Outgoing& o : w->draining) {
            if (o.session == 0)
                Release(o.packet);
            else if (o.disconnect && o.packet)
                enet_packet_destroy(o.packet);
        }
        w->draining.clear();
        ReleaseAll(*w);
        enet_host_destroy(w->host);
        w->host = nullptr;
        close(w->wakeFd);
        w->wakeFd = -1;
    }
    log.Info("stopped", {});
}

void RoomServer::Impl::ReleaseAll(Worker& w) {
    for (auto& [id, c] : w.clients) {
        w.released.clear();
        c.queue.Clear(w.released);
        for (ENetPacket* p : w.released)
            Release(p);
    }
    w.released.clear();
    w.clients.clear();
    w.backlog.clear();
}

void RoomServer::Impl::Push(Worker& w, const Outgoing* items, std::size_t n) {
    bool wake;
    {
        std::lock_guard lock(w.outMutex);
        w.outbox.insert(w.outbox.end(), items, items + n);
        // Only a thread on its way into poll() needs the eventfd; a busy one drains before it sleeps.
        wake = w.sleeping;
        w.sleeping = false;
    }
    if (wake) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto r = write(w.wakeFd, &one, sizeof one);
    }
}

void RoomServer::Impl::Send(const SessionId* sessions, std::size_t count, const Payload& payload,
                            Delivery delivery) {
    for (auto& p : pending)
        p.clear();
    for (std::size_t i = 0; i < count; ++i) {
        auto it = sessionPeers.find(sessions[i]);
        if (it != sessionPeers.end())
            pending[static_cast<std::size_t>(it->second.worker)].push_back({sessions[i], nullptr, delivery});
    }
    for (std::size_t wi = 0; wi < workers.size(); ++wi) {
        std::vector<Outgoing>& items = pending[wi];
        if (items.empty()) continue;
        // One packet per thread: ENet's reference count on a packet is not atomic.
        ENetPacket* packet = CreatePacket(payload, delivery);
        if (!packet) continue;
        for (Outgoing& o : items)
            o.packet = packet;
        Hold(packet); // the batch's own, until the thread has queued it for each of its receivers
        items.push_back({0, packet});
        Push(*workers[wi], items.data(), items.size());
    }
}

void RoomServer::Impl::Disconnect(SessionId session, DisconnectCause cause, std::string_view goodbye) {
    auto it = sessionPeers.find(session);
    if (it == sessionPeers.end()) return;
    Outgoing o;
    o.session = session;
    o.disconnect = true;
    o.cause = static_cast<std::uint32_t>(cause);
    if (!goodbye.empty()) o.packet = enet_packet_create(goodbye.data(), goodbye.size(), ENET_PACKET_FLAG_RELIABLE);
    Push(*workers[static_cast<std::size_t>(it->second.worker)], &o, 1);
}

// One queued send or disconnect, into the client's queue.
void RoomServer::Impl::Queue(Worker& w, const Outgoing& o) {
    auto it = w.clients.find(o.session);
    if (o.disconnect) {
        if (it == w.clients.end()) {
            if (o.packet) enet_packet_destroy(o.packet);
            return;
        }
        Client& c = it->second;
        if (o.packet) {
            Hold(o.packet);
            c.queue.PushAlways({o.packet, o.packet->dataLength, false});
        }
        c.closing = true;
        c.cause = o.cause;
        Mute(w, c);
        // A closed client gets a few seconds to take its goodbye, not the usual half minute.
        enet_peer_timeout(c.peer, 0, 2000, 5000);
    } else {
        if (it == w.clients.end()) return; // the batch's own hold releases the packet
        Client& c = it->second;
        if (c.sealed || c.closing) return;
        if (c.queue.empty() && Open(w, c)) {
            Hand(w, c, o.packet, o.delivery == Delivery::Droppable); // nothing waits: straight to ENet
            return;
        }
        Hold(o.packet);
        const auto result =
            c.queue.Push({o.packet, o.packet->dataLength, o.delivery == Delivery::Droppable}, w.released);
        dropped += w.released.size(); // droppable messages that made room, or this one
        if (result == OutputQueue<ENetPacket*>::Result::Overflow) {
            // Too slow for what must reach it: what waits is dropped, and the core says goodbye.
            w.overflows.emplace_back(o.session, c.queue.bytes() + o.packet->dataLength);
            Release(o.packet);
            c.queue.Clear(w.released);
            c.sealed = true;
            Mute(w, c);
        }
        for (ENetPacket* p : w.released)
            Release(p);
        w.released.clear();
    }
    Client& c = it->second;
    if (!c.backlogged) {
        c.backlogged = true;
        w.backlog.push_back(o.session);
    }
}

// Whether the client may be handed more in this pass: ENet had sent all it was given before, and this
// pass has handed it less than a batch.
bool RoomServer::Impl::Open(Worker& w, Client& c) {
    if (c.pass != w.pass) {
        c.pass = w.pass;
        c.open = enet_list_empty(&c.peer->outgoingCommands);
        c.handed = 0;
    }
    return c.open && c.handed < kFeedBytes;
}

void RoomServer::Impl::Hand(Worker& w, Client& c, ENetPacket* packet, bool droppable) {
    w.host->maximumPacketSize = ENET_HOST_DEFAULT_MAXIMUM_PACKET_SIZE; // the server's own messages
    // A client that opened fewer channels gets no droppable traffic (the send is refused).
    enet_peer_send(c.peer, droppable ? protocol::kPoseChannel : protocol::kReliableChannel, packet);
    w.host->maximumPacketSize = receiveLimit;
    c.handed += packet->dataLength;
    w.handedAny = true;
}

// Hands ENet what the client's queue holds, a batch a pass, and a closing client's disconnection once
// its queue is through. False if there was nothing it could do yet.
bool RoomServer::Impl::Feed(Worker& w, Client& c) {
    if (!Open(w, c) && !c.queue.empty()) return false;
    while (!c.queue.empty() && Open(w, c)) {
        const auto item = c.queue.PopFront();
        Hand(w, c, item.handle, item.droppable);
        Release(item.handle);
    }
    if (c.queue.empty() && c.closing) {
        enet_peer_disconnect_later(c.peer, c.cause); // after what ENet still holds
        c.closing = false;
        c.sealed = true;
        w.handedAny = true;
    }
    return true;
}

void RoomServer::Impl::FeedBacklog(Worker& w) {
    for (std::size_t i = 0; i < w.backlog.size();) {
        auto it = w.clients.find(w.backlog[i]);
        if (it != w.clients.end()) {
            Client& c = it->second;
            Feed(w, c);
            if (!c.queue.empty() || c.closing) {
                ++i;
                continue;
            }
            c.backlogged = false;
        }
        w.backlog[i] = w.backlog.back();
        w.backlog.pop_back();
    }
    if (w.handedAny) {
        enet_host_flush(w.host);
        w.handedAny = false;
        ++w.pass;
    }
}

void RoomServer::Impl::Drain(Worker& w) {
    ++w.pass; // ENet may have sent since the last pass
    std::vector<Outgoing>& items = w.draining;
    {
        std::lock_guard lock(w.outMutex);
        items.swap(w.outbox);
    }
    for (Outgoing& o : items) {
        if (o.session == 0) {
            Release(o.packet);
            continue;
        }
        Queue(w, o);
    }
    items.clear();
    FeedBacklog(w);
}

// What the thread noticed that the core decides on: clients too slow for their budget, and clients
// that started an oversized message.
void RoomServer::Impl::ReportToCore(Worker& w) {
    if (w.overflows.empty() && w.oversized.empty()) return;
    const std::uint64_t now = NowMs();
    std::lock_guard lock(coreMutex);
    for (const auto& [id, bytes] : w.overflows)
        core.OnOutputOverflow(id, bytes, now);
    for (const Oversized& o : w.oversized)
        core.OnOversized(o.session, o.bytes, now);
    w.overflows.clear();
    w.oversized.clear();
}

int RoomServer::Impl::Intercept(Worker& w, ENetHost* host) {
    const DatagramSummary d = SummariseDatagram(host->receivedData, host->receivedDataLength);
    if (d.connect) {
        std::lock_guard lock(coreMutex);
        return core.AdmitConnection(AddressOf(host->receivedAddress), d.connectId, NowMs()) ? 0 : 1;
    }
    if (d.peerId >= host->peerCount) return 0;
    if (w.muted[d.peerId] && !d.acknowledges) return 1; // a closed client's data: dropped unread
    if (d.largestMessage <= settings.limits.maxMessageBytes) return 0;
    // The same checks as ENet's, so that no one else's datagram gets a client disconnected.
    ENetPeer* peer = &host->peers[d.peerId];
    if (peer->state != ENET_PEER_STATE_CONNECTED || peer->address.host != host->receivedAddress.host ||
        peer->address.port != host->receivedAddress.port)
        return 0;
    const auto id = static_cast<SessionId>(reinterpret_cast<std::uintptr_t>(peer->data));
    auto it = w.clients.find(id);
    if (id == 0 || it == w.clients.end() || it->second.oversizeReported) return 0;
    it->second.oversizeReported = true;
    w.oversized.push_back({id, d.largestMessage});
    return 0; // ENet drops the oversized part itself
}

// Drops handshakes that take longer than the limit: a request that is never completed would hold its
// peer slot for ENet's full timeout.
void RoomServer::Impl::Housekeeping(Worker& w, std::uint64_t now) {
    const std::uint64_t limit = settings.limits.handshakeTimeoutMs;
    for (std::size_t i = 0; i < w.host->peerCount; ++i) {
        ENetPeer* peer = &w.host->peers[i];
        PendingSlot& slot = w.pendingSlots[i];
        if (peer->state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT &&
            peer->state != ENET_PEER_STATE_CONNECTION_PENDING) {
            slot.tracked = false;
            continue;
        }
        if (!slot.tracked || slot.connectId != peer->connectID) {
            slot = {true, peer->connectID, now};
            continue;
        }
        if (now - slot.sinceMs <= limit) continue;
        const PeerAddress from = AddressOf(peer->address);
        const std::uint32_t connectId = peer->connectID;
        enet_peer_reset(peer);
        slot.tracked = false;
        std::lock_guard lock(coreMutex);
        core.OnHandshakeTimeout(from, connectId);
    }
}

void RoomServer::Impl::HandleEvent(Worker& w, ENetEvent& ev) {
    const std::uint64_t now = NowMs();
    switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT: {
        std::lock_guard lock(coreMutex);
        const SessionId id = ++nextSession;
        ev.peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
        w.muted[static_cast<std::size_t>(ev.peer - w.host->peers)] = 0;
        sessionPeers[id] = {w.index, ev.peer};
        w.clients.emplace(id, Client(settings.limits.maxQueuedBytesPerClient)).first->second.peer = ev.peer;
        const auto timeout = static_cast<enet_uint32>(std::max<std::uint32_t>(1000, settings.clientTimeoutMs));
        enet_peer_timeout(ev.peer, 0, timeout / 2, timeout);
        core.OnConnect(id, AddressOf(ev.peer->address), ev.peer->connectID, now);
        break;
    }
    case ENET_EVENT_TYPE_RECEIVE: {
        const auto id = static_cast<SessionId>(reinterpret_cast<std::uintptr_t>(ev.peer->data));
        if (id != 0) {
            const std::string_view bytes(reinterpret_cast<const char*>(ev.packet->data),
                                         ev.packet->dataLength);
            ReceiveMessage(core, coreMutex, id, bytes, w.scratch, now);
        }
        enet_packet_destroy(ev.packet);
        break;
    }
    case ENET_EVENT_TYPE_DISCONNECT: {
        const auto id = static_cast<SessionId>(reinterpret_cast<std::uintptr_t>(ev.peer->data));
        ev.peer->data = nullptr;
        w.muted[static_cast<std::size_t>(ev.peer - w.host->peers)] = 0;
        if (id == 0) break;
        auto it = w.clients.find(id);
        if (it != w.clients.end()) {
            it->second.queue.Clear(w.released);
            for (ENetPacket* p : w.released)
                Release(p);
            w.released.clear();
            w.clients.erase(it); // a stale backlog entry is skipped by FeedBacklog
        }
        std::lock_guard lock(coreMutex);
        sessionPeers.erase(id);
        // A goodbye of the client carries ClientRequest; a time-out carries nothing.
        core.OnDisconnect(id, ev.data != static_cast<std::uint32_t>(DisconnectCause::ClientRequest), now);
        break;
    }
    case ENET_EVENT_TYPE_NONE:
        break;
    }
}

void RoomServer::Impl::Run(Worker& w) {
    current = &w;
    if (pthread_getcpuclockid(pthread_self(), &w.cpuClock) == 0) w.hasCpuClock = true;
    std::uint64_t nextTick = NowMs() + kTickMs;
    w.nextHousekeepingMs = nextTick;
    pollfd fds[2] = {{static_cast<int>(w.host->socket), POLLIN, 0}, {w.wakeFd, POLLIN, 0}};
    for (;;) {
        Drain(w);
        ENetEvent ev;
        int handled = 0;
        // One full service (send, receive up to 256 datagrams, dispatch), then only the events already
        // received: every full service walks all of the host's peer slots, which costs more than the
        // events themselves once there are a thousand of them. ENet hands out the events of its peers
        // in turn, so what this thread answers goes out every few events: a burst from one client does
        // not hold back the answers to the others.
        if (enet_host_service(w.host, &ev, 0) > 0) {
            do {
                HandleEvent(w, ev);
                if (++handled % kEventsBetweenSends == 0) Drain(w);
            } while (handled < kEventsPerService && enet_host_check_events(w.host, &ev) > 0);
        }
        ++w.pass;
        FeedBacklog(w); // acknowledgements may have made room in ENet
        ReportToCore(w);
        const std::uint64_t now = NowMs();
        if (now >= w.nextHousekeepingMs) {
            w.nextHousekeepingMs = now + kTickMs;
            Housekeeping(w, now);
        }
        if (w.index == 0 && now >= nextTick) {
            nextTick = now + kTickMs;
            std::lock_guard lock(coreMutex);
            core.Tick(now);
        }
        bool idle;
        {
            std::lock_guard lock(w.outMutex);
            idle = w.outbox.empty();
            w.sleeping = idle && handled == 0 && !stopping;
        }
        if (stopping && idle && (w.host->connectedPeers == 0 || now >= stopDeadlineMs)) break;
        if (!idle || handled > 0) continue;
        fds[0].revents = fds[1].revents = 0;
        poll(fds, 2, kIdlePollMs);
        {
            std::lock_guard lock(w.outMutex);
            w.sleeping = false;
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t v;
            [[maybe_unused]] auto r = read(w.wakeFd, &v, sizeof v);
        }
    }
    // Clients that did not acknowledge the goodbye in time are dropped silently: a last disconnect
    // command would make ENet on their side discard the goodbye (and its reason) if both arrive together.
    enet_host_flush(w.host);
    current = nullptr;
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    w.finalCpu = ts.tv_sec + ts.tv_nsec * 1e-9;
    w.hasCpuClock = false;
    w.running = false;
}

// ----- RoomServer -----

RoomServer::RoomServer(ServerSettings settings) : m_impl(std::make_unique<Impl>(std::move(settings))) {}
RoomServer::~RoomServer() = default;

bool RoomServer::Start(std::string* error) {
    return m_impl->Start(error);
}
void RoomServer::Stop(std::string_view reason) {
    m_impl->StopNow(reason);
}
bool RoomServer::running() const {
    return m_impl->started;
}
std::uint16_t RoomServer::port() const {
    return m_impl->boundPort;
}

ServerStats RoomServer::Stats() const {
    std::lock_guard lock(m_impl->coreMutex);
    ServerStats st = m_impl->core.Stats();
    st.messagesDropped = m_impl->dropped;
    return st;
}

double RoomServer::CpuSeconds() const {
    double total = 0;
    for (const auto& w : m_impl->workers) {
        if (w->hasCpuClock) {
            timespec ts{};
            if (clock_gettime(w->cpuClock, &ts) == 0) {
                total += ts.tv_sec + ts.tv_nsec * 1e-9;
                continue;
            }
        }
        total += w->finalCpu;
    }
    return total;
}

} // namespace propyard::roomservice
