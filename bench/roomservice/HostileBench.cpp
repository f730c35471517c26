// The room server against hostile clients, each figure against its reference in the same run.
//
// BM_Decode: decoding one client message (a property write of 16,382 distinct keys, a call with an
// array of small values, a call with one byte array) against msgpack-c's own parse of the same bytes:
// building its objects (msgpack::unpack into one reused zone, the "unpack" reference), and walking them
// without building anything (msgpack::parse with a null visitor, the "parse" reference). The counters
// give ns per byte, so two sizes of one shape show that the cost is linear.
//
// BM_UnderAttack: the roomserver program in its own process (so that its resident memory is its own;
// it and the probe run a little above the machine's other work, kPriority),
// a probe client in a room of its own making round trips (a call to its room, itself included) 80 times
// a second, and one attacker running one fault at full speed:
//   big_props     64 KB property writes of 16,382 distinct keys, as fast as ENet takes them
//   slow_reader   95 calls a second of 60 KB to a client that reads once a second (rejoining when
//                 it is disconnected)
//   lobby_flood   with 1,000 rooms listed, lobby joins and leaves as fast as ENet takes them, read
//                 once a second
//   object_hoard  8 clients creating objects at full speed: 1 KB of data (taken up to the player's
//                 limit) and 60 KB (refused)
//   half_open     connection requests from another address, never completed, as fast as they go
// A client far past its rate limits is disconnected as flooding (maxRefusedPerSecond); lobby_flood also
// runs with that off (flood_kick:0), as the reference of what it gains.
// Each case measures the probe on the same server before the attack (the idle reference) and during
// it: round-trip p50 and p99 (ms) and their ratio to idle, the server's resident memory before and its
// peak during the attack (MB), and the server's CPU use during it (cores). half_open also gives the
// time a new client takes to connect. Each case runs three times; take the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <memory>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <enet/enet.h>
#include <msgpack.hpp>

#include "platform/net/EnetLibrary.h"
#include "platform/roomservice.h"
#include "platform/roomservice/Protocol.h"

extern char** environ;

using namespace propyard::roomservice;
using namespace propyard::roomservice::protocol;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// ----- Messages -----

// A property write of `keys` distinct two-byte keys, each with a one-byte value: 16,382 of them fill
// 64 KB.
std::string ManyKeys(int keys, int actor = 1) {
    std::string m = {static_cast<char>(MsgType::SetProps), static_cast<char>(actor), static_cast<char>(0xcd),
                     static_cast<char>(keys >> 8), static_cast<char>(keys & 0xff)};
    for (int i = 0; i < keys; ++i)
        m += {static_cast<char>(0xa2), static_cast<char>(i >> 8), static_cast<char>(i & 0xff), 1};
    return m;
}

std::string CallOfValues(std::size_t bytes) {
    ValueArray values(bytes / 3, Value(1000)); // 3 bytes each
    return EncodeCall(CallTarget::All(), 1001, "RPC_Values", {Value(std::move(values))});
}

std::string CallOfBytes(std::size_t bytes) {
    return EncodeCall(CallTarget::All(), 1001, "RPC_Bytes", {Value(Value::Bytes(bytes - 32, 7))});
}

// ----- Decoding -----

struct Shape {
    const char* name;
    std::string (*make)(std::size_t bytes);
};
const Shape kShapes[] = {
    {"keys", [](std::size_t bytes) { return ManyKeys(static_cast<int>((bytes - 5) / 4)); }},
    {"values", CallOfValues},
    {"bytes", CallOfBytes},
};

void BM_Decode(benchmark::State& state) {
    const Shape& shape = kShapes[state.range(0)];
    const std::string message = shape.make(static_cast<std::size_t>(state.range(1)));
    DecodeScratch scratch;
    {
        ClientMessage m;
        std::string error;
        if (!DecodeClientMessage(message, m, error, &scratch)) {
            state.SkipWithError(("does not decode: " + error).c_str());
            return;
        }
    }
    msgpack::zone zone;
    msgpack::null_visitor nothing;
    auto timeOf = [](auto&& f) {
        const auto start = Clock::now();
        f();
        return Seconds(Clock::now() - start);
    };
    double ours = 0, unpack = 0, parse = 0;
    std::int64_t rounds = 0;
    for (auto _ : state) {
        ours += timeOf([&] {
            ClientMessage m;
            std::string error;
            benchmark::DoNotOptimize(DecodeClientMessage(message, m, error, &scratch));
        });
        unpack += timeOf([&] {
            zone.clear();
            std::size_t off = 0;
            bool referenced = false;
            while (off < message.size())
                benchmark::DoNotOptimize(msgpack::unpack(zone, message.data(), message.size(), off, referenced,
                                                         [](msgpack::type::object_type, std::size_t, void*) {
                                                             return true; // no copies, as a server would
                                                         }));
        });
        parse += timeOf([&] {
            std::size_t off = 0;
            while (off < message.size() && msgpack::parse(message.data(), message.size(), off, nothing)) {
            }
        });
        ++rounds;
    }
    const double bytes = static_cast<double>(message.size()) * static_cast<double>(rounds);
    state.counters["bytes"] = static_cast<double>(message.size());
    state.counters["ours_ns_per_byte"] = ours * 1e9 / bytes;
    state.counters["unpack_ns_per_byte"] = unpack * 1e9 / bytes;
    state.counters["parse_ns_per_byte"] = parse * 1e9 / bytes;
    state.counters["ratio_to_unpack"] = ours / unpack;
    state.counters["ratio_to_parse"] = ours / parse;
    state.SetLabel(shape.name);
}
BENCHMARK(BM_Decode)
    ->ArgsProduct({{0, 1, 2}, {16 * 1024, 65533}})
    ->ArgNames({"shape", "size"})
    ->Unit(benchmark::kMicrosecond);

// ----- The server in its own process -----

// The nice value of the server and of the probe while it measures: on a machine shared with other
// work, the scheduler's delays would decide a round trip's p99 otherwise.
constexpr int kPriority = -5;

class ServerProcess {
public:
    explicit ServerProcess(const std::string& limitsJson) {
        const std::string base = "/tmp/propyard-bench-" + std::to_string(getpid());
        m_config = base + ".json";
        m_log = base + ".log";
        std::ofstream(m_config) << R"({"limits": )" << limitsJson << "}";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A little above the machine's other work, as a dedicated server would be: the attacker here
        // shares the machine, which a real one would not.
        std::vector<std::string> args = {"/usr/bin/nice", "-n", std::to_string(kPriority), ROOMSERVER_PROGRAM,
                                         "--config",      m_config, "--port", "0"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Its log says which port it took.
        for (int i = 0; i < 500 && m_pid > 0 && m_port == 0; ++i) {
            std::ifstream in(m_log);
            std::string line;
            while (std::getline(in, line)) {
                const auto at = line.find("event=listening");
                const auto port = line.find(" port=");
                if (at != std::string::npos && port != std::string::npos)
                    m_port = static_cast<std::uint16_t>(std::stoi(line.substr(port + 6)));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~ServerProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        std::remove(m_config.c_str());
        std::remove(m_log.c_str());
    }
    std::uint16_t port() const { return m_port; }
    double RssMb() const {
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
        return 0;
    }
    // CPU time the server has used so far, in seconds.
    double CpuSeconds() const {
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14 || i == 15) ticks += std::stod(field); // utime, stime
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    int LogLines(const std::string& fragment) const {
        std::ifstream in(m_log);
        std::string line;
        int n = 0;
        while (std::getline(in, line))
            n += line.find(fragment) != std::string::npos;
        return n;
    }

private:
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
    std::string m_config, m_log;
};

// ----- Clients -----

template <class Pred> bool ServiceUntil(RoomClient& c, Pred done, double seconds = 10) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        c.Service();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A client alone in its room, timing calls to its room (itself included) from the call to the callback.
class Probe : public RoomCallbacks {
public:
    bool Start(std::uint16_t port) {
        ClientSettings cs;
        cs.port = port;
        m_client.AddCallbacks(this);
        if (!m_client.Connect(cs) || !ServiceUntil(m_client, [&] { return m_client.IsConnected(); })) return false;
        return m_client.CreateRoom("probe") && ServiceUntil(m_client, [&] { return m_client.InRoom(); });
    }
    // Round trips, 80 a second for `seconds`; `between` runs between them. A round trip that takes
    // longer than a second counts as one second.
    std::vector<double> Measure(double seconds, const std::function<void()>& between) {
        // This thread only (threads started meanwhile keep the usual priority).
        const auto self = static_cast<id_t>(syscall(SYS_gettid));
        const int usual = getpriority(PRIO_PROCESS, self);
        setpriority(PRIO_PROCESS, self, kPriority);
        std::vector<double> samples;
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        auto next = Clock::now();
        while (Clock::now() < end) {
            m_received = false;
            const auto sent = Clock::now();
            if (!m_client.Call(CallTarget::All(), 1001, "RPC_Ping")) break;
            while (!m_received && Clock::now() - sent < std::chrono::seconds(1))
                m_client.Service();
            samples.push_back(Seconds(Clock::now() - sent) * 1e3);
            between();
            next += std::chrono::microseconds(12500);
            while (Clock::now() < next) {
                m_client.Service();
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        }
        setpriority(PRIO_PROCESS, self, usual);
        return samples;
    }
    void OnCallReceived(const CallInfo&) override { m_received = true; }

private:
    RoomClient m_client;
    bool m_received = false;
};

// An ENet client that speaks the protocol by hand, as an attacker does.
class RawPeer {
public:
    explicit RawPeer(std::uint16_t port) {
        m_host = enet_host_create(nullptr, 1, 2, 0, 0);
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        m_peer = enet_host_connect(m_host, &a, 2, 0);
    }
    ~RawPeer() {
        if (m_peer && connected && !disconnected) enet_peer_disconnect_now(m_peer, 0);
        enet_host_destroy(m_host);
    }
    // Connected and introduced.
    bool Hello() {
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (!connected && !disconnected && Clock::now() < end)
            Service();
        if (!connected) return false;
        Send(EncodeHello("propyard", "1"));
        while (!welcomed && !disconnected && Clock::now() < end)
            Service();
        return welcomed;
    }
    bool EnterRoom(const std::string& room) {
        Send(EncodeJoinRoom(room));
        Send(EncodeCreateRoom(room, {})); // whichever applies
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (actor == 0 && !disconnected && Clock::now() < end)
            Service();
        return actor != 0;
    }
    void Send(const std::string& bytes, bool flush = true) {
        enet_peer_send(m_peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        if (flush) enet_host_flush(m_host);
    }
    // ENet has put on the wire all that it was given.
    bool Sent() const { return enet_list_empty(&m_peer->outgoingCommands); }
    void Service() {
        ENetEvent ev;
        while (enet_host_service(m_host, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) disconnected = true;
            if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
            ServerMessage m;
            std::string error;
            if (DecodeServerMessage({reinterpret_cast<const char*>(ev.packet->data), ev.packet->dataLength}, m,
                                    error)) {
                if (std::holds_alternative<s2c::Welcome>(m)) welcomed = true;
                if (const auto* j = std::get_if<s2c::JoinedRoom>(&m)) actor = j->localActor;
            }
            enet_packet_destroy(ev.packet);
        }
    }
    bool connected = false, disconnected = false, welcomed = false;
    int actor = 0;

private:
    propyard::EnetLibrary m_enet;
    ENetHost* m_host = nullptr;
    ENetPeer* m_peer = nullptr;
};

// One fault, run on its own thread until stopped; it reconnects whatever the server disconnects.
class Attack {
public:
    virtual ~Attack() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    // Whatever the attack needs on the server before the idle measurement (the lobby's rooms).
    virtual bool Prepare(std::uint16_t port) { return true; }
    void Start(std::uint16_t port) {
        m_thread = std::thread([this, port] { Run(port); });
    }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    virtual void Report(benchmark::State&) {}
    std::atomic<std::int64_t> sent{0}, reconnects{0};

protected:
    virtual void Run(std::uint16_t port) = 0;
    bool stopping() const { return m_stop; }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class BigProps : public Attack {
    void Run(std::uint16_t port) override {
        while (!stopping()) {
            RawPeer p(port);
            if (!p.Hello() || !p.EnterRoom("attack")) continue;
            const std::string props = ManyKeys(16382, p.actor);
            while (!stopping() && !p.disconnected) {
                p.Service();
                if (p.Sent()) {
                    p.Send(props);
                    ++sent;
                }
            }
            if (p.disconnected) ++reconnects;
        }
    }
};

class SlowReader : public Attack {
    void Run(std::uint16_t port) override {
        ClientSettings cs;
        cs.port = port;
        RoomClient sender, reader;
        const ValueArray args = {Value(Value::Bytes(60 * 1024, 7))};
        // Connected and in the room "slow", whoever made it.
        auto ready = [&](RoomClient& c) {
            if (!c.IsConnected()) {
                c.Service();
                if (!c.Connect(cs) || !ServiceUntil(c, [&] { return c.IsConnected(); }, 5)) return false;
            }
            if (c.InRoom()) return true;
            if (c.JoinRoom("slow") && ServiceUntil(c, [&] { return c.InRoom(); }, 1)) return true;
            return c.CreateRoom("slow") && ServiceUntil(c, [&] { return c.InRoom(); }, 2);
        };
        auto lastRead = Clock::now();
        auto nextCall = Clock::now();
        while (!stopping()) {
            if (!ready(sender) || (!reader.InRoom() && !ready(reader))) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            sender.Service();
            if (Clock::now() >= nextCall) {
                nextCall += std::chrono::microseconds(1000000 / 95);
                if (sender.Call(CallTarget::Others(), 1001, "RPC_Big", args)) ++sent;
            }
            if (Clock::now() - lastRead >= std::chrono::seconds(1)) {
                lastRead = Clock::now();
                reader.Service(); // once a second
                if (!reader.InRoom()) ++reconnects;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
};

class LobbyFlood : public Attack {
public:
    ~LobbyFlood() override { m_holding = false; if (m_holders.joinable()) m_holders.join(); }
    // 1,000 rooms with long names, held by clients serviced on their own thread.
    bool Prepare(std::uint16_t port) override {
        rlimit files{}; // a socket per client
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }
        std::atomic<int> ready{0};
        m_holding = true;
        m_holders = std::thread([this, port, &ready] {
            std::vector<std::unique_ptr<RoomClient>> clients;
            ClientSettings cs;
            cs.port = port;
            cs.connectTimeoutMs = 30000;
            for (int i = 0; i < 1000; ++i) {
                clients.push_back(std::make_unique<RoomClient>());
                clients.back()->Connect(cs);
            }
            auto serviceAll = [&] {
                for (auto& c : clients)
                    c->Service();
            };
            const auto end = Clock::now() + std::chrono::seconds(60);
            std::vector<bool> asked(clients.size());
            for (int done = 0; done < 1000 && Clock::now() < end;) {
                serviceAll();
                done = 0;
                for (std::size_t i = 0; i < clients.size(); ++i) {
                    RoomClient& c = *clients[i];
                    if (c.IsConnected() && !asked[i]) {
                        char name[64];
                        std::snprintf(name, sizeof name, "room %04zu of the thousand rooms that the lobby lists, by name",
                                      i);
                        asked[i] = c.CreateRoom(name);
                    }
                    done += c.InRoom();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ready = Clock::now() < end ? 1 : -1;
            while (m_holding) {
                serviceAll();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        while (ready == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ready > 0;
    }

private:
    void Run(std::uint16_t port) override {
        const std::string join = EncodeJoinLobby(), leave = EncodeLeaveLobby();
        while (!stopping()) {
            RawPeer p(port);
            if (!p.Hello()) continue;
            auto lastRead = Clock::now();
            while (!stopping() && !p.disconnected) {
                if (p.Sent()) {
                    for (int i = 0; i < 10; ++i) {
                        p.Send(join, false);
                        p.Send(leave, false);
                        sent += 2;
                    }
                    p.Send(join);
                    ++sent;
                }
                if (Clock::now() - lastRead >= std::chrono::seconds(1)) {
                    lastRead = Clock::now();
                    p.Service(); // once a second
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            if (p.disconnected) ++reconnects;
        }
    }
    std::atomic<bool> m_holding{false};
    std::thread m_holders;
};

class ObjectHoard : public Attack {
    void Run(std::uint16_t port) override {
        struct Hoarder {
            std::unique_ptr<RawPeer> peer;
            int next = 0;
        };
        std::vector<Hoarder> hoarders;
        Instantiation small, large;
        small.resourcePath = large.resourcePath = "Spawnables/PlayerController";
        small.data = {Value(Value::Bytes(1000, 1))};
        large.data = {Value(Value::Bytes(60 * 1024, 1))};
        while (!stopping()) {
            const auto gone = std::remove_if(hoarders.begin(), hoarders.end(),
                                             [](const Hoarder& h) { return h.peer->disconnected; });
            reconnects += hoarders.end() - gone;
            hoarders.erase(gone, hoarders.end());
            while (hoarders.size() < 8 && !stopping()) {
                auto p = std::make_unique<RawPeer>(port);
                if (!p->Hello() || !p->EnterRoom("hoard")) break;
                hoarders.push_back({std::move(p)});
            }
            for (Hoarder& h : hoarders) {
                h.peer->Service();
                if (!h.peer->Sent()) continue;
                Instantiation& o = (h.next % 2) ? large : small;
                o.viewId = h.peer->actor * kViewIdsPerActor + h.next % (kViewIdsPerActor - 1) + 1;
                ++h.next;
                h.peer->Send(EncodeInstantiate(o));
                ++sent;
            }
        }
    }
};

class HalfOpen : public Attack {
    void Run(std::uint16_t port) override {
        propyard::EnetLibrary enet;
        ENetAddress local{}, server{};
        enet_address_set_host_ip(&local, "127.0.0.2"); // another address than the probe's
        enet_address_set_host_ip(&server, "127.0.0.1");
        server.port = port;
        ENetHost* host = enet_host_create(&local, 4000, 1, 0, 0);
        if (!host) return;
        while (!stopping()) {
            for (int i = 0; i < 50; ++i) {
                if (enet_host_connect(host, &server, 1, 0)) {
                    ++sent;
                    continue;
                }
                // Every slot used: forget them all (without a word to the server) and go on.
                for (std::size_t p = 0; p < host->peerCount; ++p)
                    enet_peer_reset(&host->peers[p]);
            }
            enet_host_flush(host); // sends, never reads
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        enet_host_destroy(host);
    }

public:
    // How long a new client takes to connect during the attack.
    static double ConnectMs(std::uint16_t port) {
        RoomClient c;
        ClientSettings cs;
        cs.port = port;
        cs.connectTimeoutMs = 60000;
        const auto start = Clock::now();
        if (!c.Connect(cs) || !ServiceUntil(c, [&] { return c.IsConnected(); }, 60)) return -1;
        return Seconds(Clock::now() - start) * 1e3;
    }
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

enum Fault { kIdle, kBigProps, kSlowReader, kLobbyFlood, kObjectHoard, kHalfOpen };
const char* kFaultNames[] = {"idle", "big_props", "slow_reader", "lobby_flood", "object_hoard", "half_open"};

void BM_UnderAttack(benchmark::State& state) {
    const auto fault = static_cast<Fault>(state.range(0));
    const bool floodKick = state.range(1) != 0;
    // The default limits, except that the 1,000 clients holding the lobby's rooms share one address,
    // and, for the reference run of a case, that flooding clients are not disconnected.
    std::string limits =
        fault == kLobbyFlood
            ? R"({"maxClients": 1100, "maxClientsPerAddress": 1100, "maxPendingPerAddress": 1100, "maxRooms": 1001)"
            : "{";
    if (!floodKick) limits += std::string(limits.size() > 1 ? ", " : "") + R"("maxRefusedPerSecond": 0)";
    limits += "}";
    std::unique_ptr<Attack> attack;
    switch (fault) {
    case kIdle:
        break;
    case kBigProps:
        attack = std::make_unique<BigProps>();
        break;
    case kSlowReader:
        attack = std::make_unique<SlowReader>();
        break;
    case kLobbyFlood:
        attack = std::make_unique<LobbyFlood>();
        break;
    case kObjectHoard:
        attack = std::make_unique<ObjectHoard>();
        break;
    case kHalfOpen:
        attack = std::make_unique<HalfOpen>();
        break;
    }
    constexpr double kIdleSeconds = 3, kAttackSeconds = 8;
    for (auto _ : state) {
        ServerProcess server(limits);
        if (server.port() == 0) {
            state.SkipWithError("the roomserver program did not start");
            return;
        }
        Probe probe;
        if ((attack && !attack->Prepare(server.port())) || !probe.Start(server.port())) {
            state.SkipWithError("the probe or the attack's setting up failed");
            return;
        }
        const std::vector<double> idle = probe.Measure(kIdleSeconds, [] {});
        const double rssIdle = server.RssMb();
        const double cpuBefore = server.CpuSeconds();
        if (attack) attack->Start(server.port());
        double rssPeak = rssIdle;
        double connectMs = 0;
        const std::vector<double> attacked = probe.Measure(kAttackSeconds, [&] {
            rssPeak = std::max(rssPeak, server.RssMb());
            if (fault == kHalfOpen && connectMs == 0) connectMs = HalfOpen::ConnectMs(server.port());
        });
        rssPeak = std::max(rssPeak, server.RssMb());
        state.counters["server_cpu_cores"] = (server.CpuSeconds() - cpuBefore) / kAttackSeconds;
        if (attack) attack->Stop();
        const double idleP99 = Percentile(idle, 0.99);
        state.counters["idle_p50_ms"] = Percentile(idle, 0.5);
        state.counters["idle_p99_ms"] = idleP99;
        state.counters["p50_ms"] = Percentile(attacked, 0.5);
        state.counters["p99_ms"] = Percentile(attacked, 0.99);
        state.counters["max_ms"] = Percentile(attacked, 1.0);
        state.counters["p99_ratio"] = idleP99 > 0 ? Percentile(attacked, 0.99) / idleP99 : 0;
        state.counters["rss_idle_mb"] = rssIdle;
        state.counters["rss_over_idle_mb"] = rssPeak - rssIdle;
        state.counters["round_trips"] = static_cast<double>(attacked.size());
        if (attack) {
            state.counters["attack_msgs_per_s"] = static_cast<double>(attack->sent) / kAttackSeconds;
            state.counters["attacker_reconnects"] = static_cast<double>(attack->reconnects);
        }
        if (fault == kHalfOpen) state.counters["connect_ms"] = connectMs;
        state.counters["kicks_logged"] = server.LogLines("event=client_kicked");
        state.counters["refusals_logged"] = server.LogLines("event=refused") + server.LogLines("event=connection_refused");
    }
    state.SetLabel(std::string(kFaultNames[fault]) + (floodKick ? "" : " (flooders not disconnected)"));
}
// Three runs of each, for their median: on a shared machine a round trip's p99 moves with the load.
BENCHMARK(BM_UnderAttack)
    ->ArgsProduct({benchmark::CreateDenseRange(kIdle, kHalfOpen, 1), {1}})
    ->Args({kBigProps, 0})
    ->Args({kLobbyFlood, 0})
    ->ArgNames({"fault", "flood_kick"})
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace
