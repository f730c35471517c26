// The room server's network layer: one ENet host per network thread, all bound to the same UDP port
// (SO_REUSEPORT when there is more than one), and the ServerCore behind one lock.
//
// Threads never touch another thread's ENet host. The core asks for sends under its lock; they are
// queued per thread, in lock order, and each thread hands them to ENet itself, so every client receives
// the room's messages in the one order in which the core produced them. A thread sleeps in poll() on
// its socket and on an eventfd that other threads write to when they queue work for it.
#include <atomic>
#include <chrono>
#include <cstring>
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
#include "platform/roomservice/Protocol.h"
#include "platform/roomservice/ServerCore.h"
#include "platform/roomservice/ServerLog.h"

namespace propyard::roomservice {

namespace {
constexpr std::size_t kChannels = 1;
constexpr int kIdlePollMs = 5;
constexpr std::uint64_t kTickMs = 100;
constexpr int kSocketBufferBytes = 4 * 1024 * 1024;

std::uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string AddressText(const ENetAddress& a) {
    char ip[64] = "?";
    enet_address_get_host_ip(&a, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(a.port);
}

void DefaultSink(const ServerLogLine& line) {
    std::fprintf(stderr, "%s\n", line.text.c_str());
    std::fflush(stderr);
}
} // namespace

struct RoomServer::Impl final : Transport {
    struct Outgoing {
        SessionId session = 0;    // 0: release the packet if no send took it
        ENetPeer* peer = nullptr; // used only while its data still names the session
        ENetPacket* packet = nullptr;
        bool disconnect = false;
        std::uint32_t cause = 0;
    };
    struct PeerRef {
        int worker = 0;
        ENetPeer* peer = nullptr;
    };
    struct Worker {
        int index = 0;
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
    };

    explicit Impl(ServerSettings s)
        : settings(std::move(s)), log(settings.log ? settings.log : DefaultSink), core(settings, *this, log) {
    }

    ~Impl() override { StopNow("server shutting down"); }

    bool Start(std::string* error);
    void StopNow(std::string_view reason);
    void Run(Worker& w);
    void Drain(Worker& w);
    void HandleEvent(Worker& w, ENetEvent& ev);

    // Transport (called with coreMutex held).
    void Send(const SessionId* sessions, std::size_t count, std::string_view bytes) override;
    void Disconnect(SessionId session, DisconnectCause cause) override;
    void Push(Worker& w, const Outgoing* items, std::size_t n);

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
    std::uint16_t boundPort = 0;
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
    const int threads = std::max(1, settings.threads);

    ENetAddress address{};
    if (enet_address_set_host_ip(&address, settings.bindAddress.c_str()) != 0 &&
        enet_address_set_host(&address, settings.bindAddress.c_str()) != 0)
        return fail("cannot resolve bind address " + settings.bindAddress);
    address.port = settings.port;

    // Room for the clients over the limit, so they are told "server full" instead of being ignored.
    const std::size_t peers = std::min<std::size_t>(
        ENET_PROTOCOL_MAXIMUM_PEER_ID, l.maxClients + std::max<std::size_t>(16, l.maxClients / 8));
    for (int i = 0; i < threads; ++i) {
        auto w = std::make_unique<Worker>();
        w->index = i;
        w->host = enet_host_create(nullptr, peers, kChannels, 0, 0);
        if (!w->host) return fail("cannot create a network host");
        workers.push_back(std::move(w));
        ENetHost* host = workers.back()->host;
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
        // ENet refuses to assemble anything much larger than our limit; what is over the limit but below
        // this still arrives, so its sender can be told why it is disconnected.
        host->maximumPacketSize = std::max<std::size_t>(l.maxMessageBytes * 2u, 64 * 1024);
        host->maximumWaitingData = std::max<std::size_t>(l.maxMessageBytes * 8u, 1024 * 1024);
        workers.back()->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (workers.back()->wakeFd < 0) return fail("cannot create an eventfd");
    }
    boundPort = address.port;
    pending.resize(workers.size());
    started = true;
    log.Info("listening", {{"bind", settings.bindAddress},
                           {"port", static_cast<unsigned>(boundPort)},
                           {"threads", threads},
                           {"app_id", settings.appId},
                           {"app_version", settings.appVersion},
                           {"protocol", static_cast<unsigned>(protocol::kProtocolVersion)}});
    for (auto& w : workers) {
        w->running = true;
        Worker* wp = w.get();
        w->thread = std::thread([this, wp] { Run(*wp); });
    }
    return true;
}

void RoomServer::Impl::StopNow(std::string_view reason) {
    if (!started.exchange(false)) return;
    {
        std::lock_guard lock(coreMutex);
        core.Shutdown(reason);
    }
    stopDeadlineMs = NowMs() + static_cast<std::uint64_t>(std::max(0, settings.shutdownGraceMs));
    stopping = true;
    for (auto& w : workers) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(w->wakeFd, &one, sizeof one);
    }
    for (auto& w : workers)
        if (w->thread.joinable()) w->thread.join();
    for (auto& w : workers) {
        // Packets queued after the threads ended are released here.
        for (Outgoing& o : w->outbox)
            if (o.session == 0 && o.packet && o.packet->referenceCount == 0) enet_packet_destroy(o.packet);
        w->outbox.clear();
        enet_host_destroy(w->host);
        w->host = nullptr;
        close(w->wakeFd);
        w->wakeFd = -1;
    }
    log.Info("stopped", {});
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

void RoomServer::Impl::Send(const SessionId* sessions, std::size_t count, std::string_view bytes) {
    for (auto& p : pending)
        p.clear();
    for (std::size_t i = 0; i < count; ++i) {
        auto it = sessionPeers.find(sessions[i]);
        if (it != sessionPeers.end())
            pending[static_cast<std::size_t>(it->second.worker)].push_back({sessions[i], it->second.peer});
    }
    for (std::size_t wi = 0; wi < workers.size(); ++wi) {
        std::vector<Outgoing>& items = pending[wi];
        if (items.empty()) continue;
        // One packet per thread: ENet's reference count on a packet is not atomic.
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        if (!packet) continue;
        for (Outgoing& o : items)
            o.packet = packet;
        items.push_back({0, nullptr, packet});
        Push(*workers[wi], items.data(), items.size());
    }
}

void RoomServer::Impl::Disconnect(SessionId session, DisconnectCause cause) {
    auto it = sessionPeers.find(session);
    if (it == sessionPeers.end()) return;
    Outgoing o;
    o.session = session;
    o.peer = it->second.peer;
    o.disconnect = true;
    o.cause = static_cast<std::uint32_t>(cause);
    Push(*workers[static_cast<std::size_t>(it->second.worker)], &o, 1);
}

void RoomServer::Impl::Drain(Worker& w) {
    std::vector<Outgoing>& items = w.draining;
    {
        std::lock_guard lock(w.outMutex);
        items.swap(w.outbox);
    }
    if (items.empty()) return;
    for (Outgoing& o : items) {
        if (o.session == 0) {
            if (o.packet && o.packet->referenceCount == 0) enet_packet_destroy(o.packet);
            continue;
        }
        // The peer slot may have been reused for another connection since this was queued.
        ENetPeer* peer = o.peer;
        if (static_cast<SessionId>(reinterpret_cast<std::uintptr_t>(peer->data)) != o.session) continue;
        if (o.disconnect) {
            // A closed client gets a few seconds to acknowledge, not the usual half minute.
            enet_peer_timeout(peer, 0, 1000, 3000);
            enet_peer_disconnect_later(peer, o.cause);
        } else {
            enet_peer_send(peer, 0, o.packet);
        }
    }
    items.clear();
    enet_host_flush(w.host);
}

void RoomServer::Impl::HandleEvent(Worker& w, ENetEvent& ev) {
    const std::uint64_t now = NowMs();
    switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT: {
        std::lock_guard lock(coreMutex);
        const SessionId id = ++nextSession;
        ev.peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
        sessionPeers[id] = {w.index, ev.peer};
        core.OnConnect(id, AddressText(ev.peer->address), now);
        break;
    }
    case ENET_EVENT_TYPE_RECEIVE: {
        const auto id = static_cast<SessionId>(reinterpret_cast<std::uintptr_t>(ev.peer->data));
        if (id != 0) {
            const std::string_view bytes(reinterpret_cast<const char*>(ev.packet->data),
                                         ev.packet->dataLength);
            protocol::ClientMessage message;
            std::string error;
            bool ok = false;
            if (bytes.size() <= settings.limits.maxMessageBytes)
                ok = protocol::DecodeClientMessage(bytes, message, error, &w.scratch);
            std::lock_guard lock(coreMutex);
            core.OnMessage(id, bytes, ok ? &message : nullptr, error, now);
        }
        enet_packet_destroy(ev.packet);
        break;
    }
    case ENET_EVENT_TYPE_DISCONNECT: {
        const auto id = static_cast<SessionId>(reinterpret_cast<std::uintptr_t>(ev.peer->data));
        ev.peer->data = nullptr;
        if (id == 0) break;
        std::lock_guard lock(coreMutex);
        sessionPeers.erase(id);
        core.OnDisconnect(id, ev.data != static_cast<std::uint32_t>(DisconnectCause::ClientRequest));
        break;
    }
    case ENET_EVENT_TYPE_NONE:
        break;
    }
}

void RoomServer::Impl::Run(Worker& w) {
    if (pthread_getcpuclockid(pthread_self(), &w.cpuClock) == 0) w.hasCpuClock = true;
    std::uint64_t nextTick = NowMs() + kTickMs;
    pollfd fds[2] = {{static_cast<int>(w.host->socket), POLLIN, 0}, {w.wakeFd, POLLIN, 0}};
    for (;;) {
        Drain(w);
        ENetEvent ev;
        int handled = 0;
        // One full service (send, receive up to 256 datagrams, dispatch), then only the events already
        // received: every full service walks all of the host's peer slots, which costs more than the
        // events themselves once there are a thousand of them.
        if (enet_host_service(w.host, &ev, 0) > 0) {
            do {
                HandleEvent(w, ev);
                ++handled;
            } while (handled < 4096 && enet_host_check_events(w.host, &ev) > 0);
        }
        const std::uint64_t now = NowMs();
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
    return m_impl->core.Stats();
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
