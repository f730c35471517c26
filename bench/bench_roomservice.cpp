// Room service benchmarks, each against its reference in the same run.
//
// BM_RelayCpu: server CPU time per relayed call (one sender, nine receivers) of the room server,
// against a raw ENet relay that forwards the same bytes to the same nine peers. Both run one network
// thread on loopback with the same clients' pattern; the counter "ratio" is ours / raw.
//
// BM_ThousandClients: 1,000 clients in rooms of 10, each sending 20 calls per second to the others of
// its room; the counters give the relay latency from the sender's call to the receiver's callback
// (p50, p99, in milliseconds), the deliveries per second and the server's CPU use.
//
// BM_ThreeServers: the same load of 1,000 clients on each of three servers that share a directory,
// against one server with 1,000 in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <enet/enet.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <time.h>

#include "platform/roomservice.h"
#include "platform/net/EnetLibrary.h"
#include "platform/roomservice/Protocol.h"
#include "platform/roomservice/directory/RedisDirectory.h"
#include "tests/support/RedisServer.h"

using namespace propyard::roomservice;

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double ThreadCpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

void RaiseFileLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}

// ----- The reference: a raw ENet relay -----

// Forwards every packet it receives, as it is, to every other connected peer. One thread.
class RawRelay {
public:
    RawRelay() {
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = 0;
        m_host = enet_host_create(&a, 64, 1, 0, 0);
        enet_socket_get_address(m_host->socket, &a);
        m_port = a.port;
        m_thread = std::thread([this] { Run(); });
        while (!m_clockReady)
            std::this_thread::yield();
    }
    ~RawRelay() {
        m_stop = true;
        m_thread.join();
        enet_host_destroy(m_host);
    }
    std::uint16_t port() const { return m_port; }
    double CpuSeconds() const { return ThreadCpuSeconds(m_clock); }

private:
    void Run() {
        pthread_getcpuclockid(pthread_self(), &m_clock);
        m_clockReady = true;
        pollfd fd{static_cast<int>(m_host->socket), POLLIN, 0};
        std::vector<ENetPeer*> peers;
        while (!m_stop) {
            ENetEvent ev;
            int handled = 0;
            while (enet_host_service(m_host, &ev, 0) > 0) {
                ++handled;
                if (ev.type == ENET_EVENT_TYPE_CONNECT) peers.push_back(ev.peer);
                if (ev.type == ENET_EVENT_TYPE_DISCONNECT)
                    peers.erase(std::remove(peers.begin(), peers.end(), ev.peer), peers.end());
                if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                    ENetPacket* out =
                        enet_packet_create(ev.packet->data, ev.packet->dataLength, ENET_PACKET_FLAG_RELIABLE);
                    for (ENetPeer* p : peers)
                        if (p != ev.peer) enet_peer_send(p, 0, out);
                    if (out->referenceCount == 0) enet_packet_destroy(out);
                    enet_packet_destroy(ev.packet);
                }
            }
            enet_host_flush(m_host);
            if (handled == 0) poll(&fd, 1, 5);
        }
    }

    propyard::EnetLibrary m_enet;
    ENetHost* m_host = nullptr;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_clockReady{false};
    clockid_t m_clock{};
};

class RawClient {
public:
    explicit RawClient(std::uint16_t port) {
        m_host = enet_host_create(nullptr, 1, 1, 0, 0);
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        m_peer = enet_host_connect(m_host, &a, 1, 0);
    }
    ~RawClient() {
        enet_peer_disconnect_now(m_peer, 0);
        enet_host_destroy(m_host);
    }
    void Send(const std::string& bytes) {
        enet_peer_send(m_peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(m_host);
    }
    void Service() {
        ENetEvent ev;
        while (enet_host_service(m_host, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                ++received;
                enet_packet_destroy(ev.packet);
            }
        }
    }
    bool connected = false;
    std::int64_t received = 0;

private:
    propyard::EnetLibrary m_enet;
    ENetHost* m_host = nullptr;
    ENetPeer* m_peer = nullptr;
};

// ----- Our service -----

struct Counter : RoomCallbacks {
    std::int64_t received = 0;
    void OnCallReceived(const CallInfo&) override { ++received; }
};

template <class Pred> bool PumpUntil(Pred done, const std::function<void()>& service, double seconds = 20) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        service();
    }
    return true;
}

constexpr int kRoomSize = 10;
constexpr int kCallsPerClientPerBurst = 20;

// One measured burst: every client sends its calls, then all deliveries are awaited. Returns the
// server CPU seconds spent and adds the relayed (inbound) message count.
// A burst whose deliveries stop coming (calls refused, a client cut off) returns a negative time.
template <class SendAll, class Delivered, class Service>
double Burst(SendAll send, Delivered delivered, Service service, std::int64_t expected,
             const std::function<double()>& cpu) {
    const double before = cpu();
    send();
    if (!PumpUntil([&] { return delivered() >= expected; }, service)) return -1;
    return cpu() - before;
}

void BM_RelayCpu(benchmark::State& state) {
    const int payload = static_cast<int>(state.range(0));
    const ValueArray args = {Value(Value::Bytes(static_cast<std::size_t>(payload), 7))};
    const std::string callBytes = protocol::EncodeCall(CallTarget::Others(), 1001, "RPC_Relay", args);

    // Ours.
    ServerSettings ss;
    ss.port = 0;
    // Bursts come far faster than players send: neither the call rate nor the byte budget may refuse them.
    ss.limits.maxCallsPerSecond = 1000000;
    ss.limits.maxReceivedBytesPerSecond = 1u << 30;
    ss.limits.maxClients = 48; // 64 peer slots, as many as the reference's host: ENet walks them all
    ss.limits.maxPendingPerAddress = ss.limits.maxClientsPerAddress = 48; // every client is on loopback
    ss.log = [](const ServerLogLine&) {};
    RoomServer server(ss);
    if (!server.Start()) {
        state.SkipWithError("server did not start");
        return;
    }
    std::vector<std::unique_ptr<RoomClient>> clients;
    std::vector<std::unique_ptr<Counter>> counters;
    auto serviceOurs = [&] {
        for (auto& c : clients)
            c->Service();
    };
    ClientSettings cs;
    cs.port = server.port();
    for (int i = 0; i < kRoomSize; ++i) {
        clients.push_back(std::make_unique<RoomClient>());
        counters.push_back(std::make_unique<Counter>());
        clients.back()->AddCallbacks(counters.back().get());
        clients.back()->Connect(cs);
    }
    PumpUntil(
        [&] { return std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->IsConnected(); }); },
        serviceOurs);
    clients[0]->CreateRoom("bench");
    PumpUntil([&] { return clients[0]->InRoom(); }, serviceOurs);
    for (int i = 1; i < kRoomSize; ++i)
        clients[i]->JoinRoom("bench");
    PumpUntil(
        [&] {
            return std::all_of(clients.begin(), clients.end(),
                               [](auto& c) { return c->Players().size() == kRoomSize; });
        },
        serviceOurs);

    // The reference.
    RawRelay relay;
    std::vector<std::unique_ptr<RawClient>> raws;
    for (int i = 0; i < kRoomSize; ++i)
        raws.push_back(std::make_unique<RawClient>(relay.port()));
    auto serviceRaw = [&] {
        for (auto& r : raws)
            r->Service();
    };
    PumpUntil([&] { return std::all_of(raws.begin(), raws.end(), [](auto& r) { return r->connected; }); },
              serviceRaw);

    double oursCpu = 0, rawCpu = 0;
    std::int64_t relayed = 0;
    const std::int64_t perBurst = static_cast<std::int64_t>(kRoomSize) * kCallsPerClientPerBurst;
    for (auto _ : state) {
        const std::int64_t target = (relayed + perBurst) * (kRoomSize - 1);
        const double ours = Burst(
            [&] {
                for (int k = 0; k < kCallsPerClientPerBurst; ++k)
                    for (auto& c : clients)
                        c->Call(CallTarget::Others(), 1001, "RPC_Relay", args);
            },
            [&] {
                std::int64_t n = 0;
                for (auto& c : counters)
                    n += c->received;
                return n;
            },
            serviceOurs, target, [&] { return server.CpuSeconds(); });
        const double raw = Burst(
            [&] {
                for (int k = 0; k < kCallsPerClientPerBurst; ++k)
                    for (auto& r : raws)
                        r->Send(callBytes);
            },
            [&] {
                std::int64_t n = 0;
                for (auto& r : raws)
                    n += r->received;
                return n;
            },
            serviceRaw, target, [&] { return relay.CpuSeconds(); });
        if (ours < 0 || raw < 0) {
            state.SkipWithError(ours < 0 ? "the server stopped delivering the calls" : "the raw relay stopped delivering");
            break;
        }
        oursCpu += ours;
        rawCpu += raw;
        relayed += perBurst;
    }
    if (relayed == 0) return;
    state.counters["wire_bytes"] = static_cast<double>(callBytes.size());
    state.counters["ours_us_per_msg"] = oursCpu * 1e6 / static_cast<double>(relayed);
    state.counters["raw_us_per_msg"] = rawCpu * 1e6 / static_cast<double>(relayed);
    state.counters["ratio"] = oursCpu / rawCpu;
    state.counters["relayed"] = static_cast<double>(relayed);
}
BENCHMARK(BM_RelayCpu)
    ->Arg(32)
    ->Arg(256)
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// ----- 1,000 clients -----

struct LatencySink : RoomCallbacks {
    std::vector<float>* samples = nullptr;
    bool measuring = false;
    void OnCallReceived(const CallInfo& call) override {
        if (!measuring || call.args.empty()) return;
        const auto* bytes = call.args[0].Get<Value::Bytes>();
        if (!bytes || bytes->size() < 8) return;
        std::int64_t sent;
        std::memcpy(&sent, bytes->data(), 8);
        samples->push_back(static_cast<float>((NowNs() - sent) * 1e-6));
    }
};

constexpr double kLoadMeasureSeconds = 5;

// What one run of clients in rooms of 10 making calls measured.
struct LoadFigures {
    bool ok = false;
    double p50 = 0, p99 = 0, max = 0, deliveriesPerSecond = 0, expectedPerSecond = 0;
};

// `clientsPerServer` clients for each port, in rooms of 10 (created through that port; a server with a
// directory may place them elsewhere), each calling the others of its room 20 times a second.
// `measure(true)` and `measure(false)` run as the measured seconds begin and end.
LoadFigures RelayLoad(const std::vector<std::uint16_t>& ports, int clientsPerServer,
                      const std::function<void(bool)>& measure,
                      std::chrono::microseconds rest = std::chrono::microseconds(200)) {
    constexpr int kClientsPerThread = 100; // 10 rooms each
    constexpr double kCallsPerSecond = 20;
    constexpr double kWarmupSeconds = 1, kMeasureSeconds = kLoadMeasureSeconds;
    RaiseFileLimit();
    const int threadsPerServer = clientsPerServer / kClientsPerThread;
    const int clientThreads = threadsPerServer * static_cast<int>(ports.size());
    std::vector<std::vector<float>> samples(static_cast<std::size_t>(clientThreads));
    std::atomic<int> ready{0};
    std::atomic<bool> failed{false};
    std::atomic<std::int64_t> sent{0};
    std::atomic<bool> measuring{false}, done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < clientThreads; ++t) {
        threads.emplace_back([&, t] {
            const int n = kClientsPerThread;
            std::vector<std::unique_ptr<RoomClient>> clients;
            std::vector<std::unique_ptr<LatencySink>> sinks;
            ClientSettings cs;
            cs.port = ports[static_cast<std::size_t>(t / threadsPerServer)];
            cs.connectTimeoutMs = 20000;
            for (int i = 0; i < n; ++i) {
                clients.push_back(std::make_unique<RoomClient>());
                sinks.push_back(std::make_unique<LatencySink>());
                sinks.back()->samples = &samples[static_cast<std::size_t>(t)];
                clients.back()->AddCallbacks(sinks.back().get());
                clients.back()->Connect(cs);
            }
            auto service = [&] {
                for (auto& c : clients)
                    c->Service();
            };
            auto all = [&](auto pred) { return std::all_of(clients.begin(), clients.end(), pred); };
            bool ok = PumpUntil([&] { return all([](auto& c) { return c->IsConnected(); }); }, service, 60);
            for (int r = 0; ok && r < n / kRoomSize; ++r)
                clients[r * kRoomSize]->CreateRoom("room-" + std::to_string(t) + "-" + std::to_string(r));
            ok = ok && PumpUntil(
                           [&] {
                               for (int r = 0; r < n / kRoomSize; ++r)
                                   if (!clients[r * kRoomSize]->InRoom()) return false;
                               return true;
                           },
                           service, 60);
            for (int i = 0; ok && i < n; ++i)
                if (i % kRoomSize)
                    clients[i]->JoinRoom("room-" + std::to_string(t) + "-" + std::to_string(i / kRoomSize));
            ok = ok && PumpUntil([&] { return all([](auto& c) { return c->Players().size() == kRoomSize; }); },
                                 service, 60);
            if (!ok) failed = true;
            ++ready;
            while (ready < clientThreads && !failed)
                service();

            // Each client sends every 50 ms, at its own phase.
            const std::int64_t period = static_cast<std::int64_t>(1e9 / kCallsPerSecond);
            std::vector<std::int64_t> next(clients.size());
            const std::int64_t start = NowNs();
            for (std::size_t i = 0; i < next.size(); ++i)
                next[i] = start + period * static_cast<std::int64_t>(i) / n;
            Value::Bytes stamp(32, 0);
            while (!done && !failed) {
                const bool m = measuring;
                for (std::size_t i = 0; i < clients.size(); ++i) {
                    sinks[i]->measuring = m;
                    clients[i]->Service();
                    const std::int64_t now = NowNs();
                    if (now >= next[i]) {
                        next[i] += period;
                        std::memcpy(stamp.data(), &now, 8);
                        if (clients[i]->Call(CallTarget::Others(), 1001, "RPC_Tick", {Value(stamp)}) && m) ++sent;
                    }
                }
                // A short rest between sweeps, so that the client threads do not take every core from
                // the servers they measure; it adds at most this much to a measured latency.
                std::this_thread::sleep_for(rest);
            }
        });
    }
    while (ready < clientThreads && !failed)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    LoadFigures f;
    if (!failed) {
        std::this_thread::sleep_for(std::chrono::duration<double>(kWarmupSeconds));
        measure(true);
        measuring = true;
        std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSeconds));
        measuring = false;
        measure(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // in-flight calls land
    }
    done = true;
    for (auto& th : threads)
        th.join();
    if (failed) return f;

    std::vector<float> all;
    for (auto& s : samples)
        all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) {
        return all.empty() ? 0.0 : static_cast<double>(all[static_cast<std::size_t>(p * (all.size() - 1))]);
    };
    f.ok = true;
    f.p50 = pct(0.50);
    f.p99 = pct(0.99);
    f.max = all.empty() ? 0.0 : static_cast<double>(all.back());
    f.deliveriesPerSecond = static_cast<double>(all.size()) / kMeasureSeconds;
    f.expectedPerSecond = static_cast<double>(sent.load()) * (kRoomSize - 1) / kMeasureSeconds;
    return f;
}

ServerSettings LoadSettings(int threads, int clients) {
    ServerSettings ss;
    ss.port = 0;
    ss.threads = threads;
    ss.limits.maxClients = static_cast<std::uint32_t>(clients + 16);
    ss.limits.maxPendingPerAddress = ss.limits.maxClientsPerAddress = ss.limits.maxClients; // all on loopback
    ss.log = [](const ServerLogLine& l) {
        if (l.level != ServerLogLevel::Info) std::fprintf(stderr, "%s\n", l.text.c_str());
    };
    return ss;
}

void BM_ThousandClients(benchmark::State& state) {
    constexpr int kClients = 1000;
    constexpr double kMeasureSeconds = kLoadMeasureSeconds;
    RoomServer server(LoadSettings(static_cast<int>(state.range(0)), kClients));
    if (!server.Start()) {
        state.SkipWithError("server did not start");
        return;
    }
    for (auto _ : state) {
        double cpuStart = 0, cpuEnd = 0;
        ServerStats before, after;
        const LoadFigures f = RelayLoad({server.port()}, kClients, [&](bool start) {
            (start ? before : after) = server.Stats();
            (start ? cpuStart : cpuEnd) = server.CpuSeconds();
        });
        if (!f.ok) {
            state.SkipWithError("clients did not all get into their rooms");
            return;
        }
        state.counters["p50_ms"] = f.p50;
        state.counters["p99_ms"] = f.p99;
        state.counters["max_ms"] = f.max;
        state.counters["deliveries_per_s"] = f.deliveriesPerSecond;
        state.counters["expected_per_s"] = f.expectedPerSecond;
        state.counters["server_cpu_cores"] = (cpuEnd - cpuStart) / kMeasureSeconds;
        state.counters["server_msgs_out_per_s"] =
            static_cast<double>(after.messagesOut - before.messagesOut) / kMeasureSeconds;
        state.counters["refused"] = static_cast<double>(after.Refusals("rate_limited"));
    }
}
BENCHMARK(BM_ThousandClients)->Arg(1)->Arg(4)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// ----- Three servers sharing a directory -----

// 1,000 clients on each of three servers that share a directory in a redis-server of the benchmark's
// own (rooms go where the directory places them, joins are redirected to them), against one server of
// 1,000 clients in the same run (the reference; "ratio" is p99 of three / p99 of one). Three thousand
// clients in one process need about ten cores besides the servers' three; the second case, 300 a
// server, fits a machine that has fewer to spare.
void BM_ThreeServers(benchmark::State& state) {
    const int kClients = static_cast<int>(state.range(0));
    constexpr int kServers = 3;
    // Three thousand clients in one process wake less often than one thousand do in BM_ThousandClients,
    // so that they leave the servers some cores; both runs here rest alike.
    constexpr auto kRest = std::chrono::milliseconds(1);
    auto start = [](RoomServer& server) { return server.Start(); };
    for (auto _ : state) {
        LoadFigures one, three;
        double oneCpu = 0;
        {
            RoomServer server(LoadSettings(1, kClients));
            if (!start(server)) {
                state.SkipWithError("server did not start");
                return;
            }
            one = RelayLoad({server.port()}, kClients, [&](bool) { oneCpu = server.CpuSeconds() - oneCpu; }, kRest);
        }
        propyard::test::RedisServer redis;
        if (!redis.ok()) {
            state.SkipWithError("redis-server did not start (is it installed?)");
            return;
        }
        std::vector<std::unique_ptr<RoomServer>> servers;
        std::vector<std::uint16_t> ports;
        for (int i = 0; i < kServers; ++i) {
            ServerSettings ss = LoadSettings(1, kClients * kServers); // whatever the placement
            RedisDirectorySettings rs;
            rs.port = redis.port();
            ss.directory = MakeRedisDirectory(rs);
            servers.push_back(std::make_unique<RoomServer>(ss));
            if (!start(*servers.back())) {
                state.SkipWithError("server did not start");
                return;
            }
            ports.push_back(servers.back()->port());
        }
        const auto until = Clock::now() + std::chrono::seconds(10);
        for (auto& s : servers)
            while (s->Stats().servers != kServers && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::uint64_t> playersOn(kServers);
        std::vector<double> cpu(kServers);
        std::uint64_t redirects = 0;
        three = RelayLoad(ports, kClients, [&](bool begin) {
            for (int i = 0; i < kServers; ++i)
                cpu[static_cast<std::size_t>(i)] = servers[static_cast<std::size_t>(i)]->CpuSeconds() - cpu[static_cast<std::size_t>(i)];
            if (!begin) return;
            for (int i = 0; i < kServers; ++i) {
                const ServerStats st = servers[static_cast<std::size_t>(i)]->Stats();
                playersOn[static_cast<std::size_t>(i)] = st.playersInRooms;
                redirects += st.redirects;
            }
        }, kRest);
        if (!one.ok || !three.ok) {
            state.SkipWithError("clients did not all get into their rooms");
            return;
        }
        state.counters["one_p50_ms"] = one.p50;
        state.counters["one_p99_ms"] = one.p99;
        state.counters["p50_ms"] = three.p50;
        state.counters["p99_ms"] = three.p99;
        state.counters["max_ms"] = three.max;
        state.counters["ratio"] = three.p99 / std::max(1e-3, one.p99);
        state.counters["deliveries_per_s"] = three.deliveriesPerSecond;
        state.counters["expected_per_s"] = three.expectedPerSecond;
        state.counters["redirects"] = static_cast<double>(redirects);
        state.counters["one_server_cpu_cores"] = oneCpu / kLoadMeasureSeconds;
        state.counters["max_server_cpu_cores"] = *std::max_element(cpu.begin(), cpu.end()) / kLoadMeasureSeconds;
        state.counters["min_players_on_a_server"] =
            static_cast<double>(*std::min_element(playersOn.begin(), playersOn.end()));
        state.counters["max_players_on_a_server"] =
            static_cast<double>(*std::max_element(playersOn.begin(), playersOn.end()));
    }
}
BENCHMARK(BM_ThreeServers)->Arg(1000)->Arg(300)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
