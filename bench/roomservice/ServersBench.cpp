// Players who drop and come back, and several servers sharing one lobby, each figure against its
// reference in the same run.
//
// BM_Restore: a client in a room, reaching the server through a UDP relay on loopback, loses its
// transport (the relay drops everything) until the library has noticed and is restoring the connection
// with its back-off; then the transport returns. Counters: from the transport's return to the client's
// place in the room being back (its state Connected, the same actor number), and to the other player
// of the room seeing it return (p50 and max over the drops, in ms). The cut lasts a little longer each
// time, so that the return meets the back-off at every phase. The reference: a fresh client's connect
// and join of the same room through the same relay; "ratio" is restored p50 / fresh p50.
//
// BM_LobbyDelay: three servers in this process share a directory in a redis-server of the benchmark's
// own; a lobby client on each. A client creates a room (on whichever server the directory places it)
// and later leaves it: the counters give the time from the request to each lobby on the other servers
// listing the room, and to its being gone from them (p50, p99, max in ms). The reference: the lobby on
// the server holding the room; "ratio" is the other servers' p50 / its p50.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RedisServer.h"
#include "platform/roomservice.h"
#include "platform/roomservice/directory/RedisDirectory.h"
#include "tests/support/UdpRelay.h"

using namespace propyard::roomservice;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

struct Watcher : RoomCallbacks {
    int inactive = 0, returned = 0;
    void OnPlayerInactive(const Player&) override { ++inactive; }
    void OnPlayerReturned(const Player&) override { ++returned; }
};

// Services every client until `done` holds (false after `seconds`), resting a little between sweeps.
bool PumpUntil(const std::vector<RoomClient*>& clients, const std::function<bool()>& done, double seconds = 10) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        for (RoomClient* c : clients)
            c->Service();
        if (done()) return true;
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

ServerSettings QuietSettings() {
    ServerSettings ss;
    ss.port = 0;
    ss.log = [](const ServerLogLine& l) {
        if (l.level != ServerLogLevel::Info) std::fprintf(stderr, "%s\n", l.text.c_str());
    };
    return ss;
}

// ----- Drop and restore -----

void BM_Restore(benchmark::State& state) {
    constexpr int kDrops = 12;
    ServerSettings ss = QuietSettings();
    ss.reconnectWindowMs = 30000;
    ss.clientTimeoutMs = 1000; // the server, too, notices the drop, and the others see the player inactive
    RoomServer server(ss);
    if (!server.Start()) {
        state.SkipWithError("server did not start");
        return;
    }
    propyard::test::UdpRelay relay(server.port());
    ClientSettings direct;
    direct.port = server.port();
    ClientSettings relayed = direct;
    relayed.port = relay.port();
    relayed.timeoutMs = 1000; // the drop is noticed within a second; what is measured starts after that

    for (auto _ : state) {
        RoomClient ann, bo;
        Watcher annSees;
        ann.AddCallbacks(&annSees);
        const std::vector<RoomClient*> both = {&ann, &bo};
        if (!ann.Connect(direct) || !bo.Connect(relayed) ||
            !PumpUntil(both, [&] { return ann.IsConnected() && bo.IsConnected(); }) || !ann.CreateRoom("r") ||
            !PumpUntil(both, [&] { return ann.InRoom(); }) || !bo.JoinRoom("r") ||
            !PumpUntil(both, [&] { return bo.InRoom() && ann.Players().size() == 2; })) {
            state.SkipWithError("the room did not fill");
            return;
        }
        const int actor = bo.LocalPlayer()->actorNumber;
        std::vector<double> restored, seen, fresh;
        for (int i = 0; i < kDrops; ++i) {
            relay.Cut(true);
            const int before = annSees.returned;
            if (!PumpUntil(both, [&] {
                    return bo.connectionState() == ConnectionState::Reconnecting && annSees.inactive > before;
                })) {
                state.SkipWithError("the drop went unnoticed");
                return;
            }
            // Away a while longer: 0 to 1.1 s, so that the transport returns at every phase of the back-off.
            PumpUntil(both, [] { return false; }, 0.1 * i);
            relay.Cut(false);
            const auto back = Clock::now();
            bool gotBack = PumpUntil(both, [&] { return bo.connectionState() == ConnectionState::Connected; });
            restored.push_back(MsSince(back));
            gotBack = gotBack && PumpUntil(both, [&] { return annSees.returned > before; });
            seen.push_back(MsSince(back));
            if (!gotBack || !bo.InRoom() || bo.LocalPlayer()->actorNumber != actor) {
                std::fprintf(stderr, "drop %d: state %s, in room %d, returned %d\n", i,
                             ConnectionStateName(bo.connectionState()), bo.InRoom(), annSees.returned - before);
                state.SkipWithError("the place in the room was not restored");
                return;
            }
            // The reference: a new client into the same room, through the same relay.
            RoomClient other;
            const auto start = Clock::now();
            const std::vector<RoomClient*> three = {&ann, &bo, &other};
            if (!other.Connect(relayed) || !PumpUntil(three, [&] { return other.IsConnected(); }) ||
                !other.JoinRoom("r") || !PumpUntil(three, [&] { return other.InRoom(); })) {
                state.SkipWithError("the reference join failed");
                return;
            }
            fresh.push_back(MsSince(start));
            other.LeaveRoom(false);
            PumpUntil(three, [&] { return !other.InRoom() && ann.Players().size() == 2; });
            other.Disconnect();
            PumpUntil(three, [&] { return !other.IsConnected(); }, 2);
        }
        state.counters["restored_p50_ms"] = Percentile(restored, 0.5);
        state.counters["restored_max_ms"] = Percentile(restored, 1.0);
        state.counters["seen_by_others_p50_ms"] = Percentile(seen, 0.5);
        state.counters["seen_by_others_max_ms"] = Percentile(seen, 1.0);
        state.counters["fresh_join_p50_ms"] = Percentile(fresh, 0.5);
        state.counters["ratio"] = Percentile(restored, 0.5) / std::max(1e-3, Percentile(fresh, 0.5));
        state.counters["rejoins"] = static_cast<double>(server.Stats().rejoins);
    }
}
BENCHMARK(BM_Restore)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// ----- One lobby over three servers -----

struct Cluster {
    explicit Cluster(int n) {
        if (!redis.ok()) return;
        for (int i = 0; i < n; ++i) {
            RedisDirectorySettings rs;
            rs.port = redis.port();
            ServerSettings ss = QuietSettings();
            ss.directory = MakeRedisDirectory(rs);
            servers.push_back(std::make_unique<RoomServer>(ss));
            if (!servers.back()->Start()) return;
        }
        // Every server hears of every other before anything is measured.
        const auto end = Clock::now() + std::chrono::seconds(10);
        for (auto& s : servers)
            while (s->Stats().servers != static_cast<std::uint64_t>(n) && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ready = std::all_of(servers.begin(), servers.end(),
                            [&](auto& s) { return s->Stats().servers == static_cast<std::uint64_t>(n); });
    }
    propyard::test::RedisServer redis;
    std::vector<std::unique_ptr<RoomServer>> servers;
    bool ready = false;
};

bool Lists(const RoomClient& c, const std::string& room) {
    for (const RoomInfo& r : c.RoomList())
        if (r.name == room) return true;
    return false;
}

void BM_LobbyDelay(benchmark::State& state) {
    constexpr int kServers = 3, kRooms = 30;
    Cluster k(kServers);
    if (!k.ready) {
        state.SkipWithError(k.redis.ok() ? "the servers did not all see each other"
                                         : "redis-server did not start (is it installed?)");
        return;
    }
    for (auto _ : state) {
        std::vector<std::unique_ptr<RoomClient>> lobbies, creators;
        std::vector<RoomClient*> all;
        for (int i = 0; i < kServers; ++i) {
            ClientSettings cs;
            cs.port = k.servers[static_cast<std::size_t>(i)]->port();
            for (auto* list : {&lobbies, &creators}) {
                list->push_back(std::make_unique<RoomClient>());
                list->back()->Connect(cs);
                all.push_back(list->back().get());
            }
        }
        if (!PumpUntil(all, [&] { return std::all_of(all.begin(), all.end(), [](auto* c) { return c->IsConnected(); }); })) {
            state.SkipWithError("clients did not connect");
            return;
        }
        for (auto& l : lobbies)
            l->JoinLobby();
        PumpUntil(all, [&] { return std::all_of(lobbies.begin(), lobbies.end(), [](auto& c) { return c->InLobby(); }); });

        std::vector<double> remoteShown, remoteGone, localShown;
        for (int r = 0; r < kRooms; ++r) {
            RoomClient& creator = *creators[static_cast<std::size_t>(r % kServers)];
            const std::string name = "room-" + std::to_string(r);
            const auto asked = Clock::now();
            creator.CreateRoom(name);
            std::vector<double> shown(kServers, -1);
            PumpUntil(all, [&] {
                for (int i = 0; i < kServers; ++i)
                    if (shown[static_cast<std::size_t>(i)] < 0 && Lists(*lobbies[static_cast<std::size_t>(i)], name))
                        shown[static_cast<std::size_t>(i)] = MsSince(asked);
                return creator.InRoom() && std::all_of(shown.begin(), shown.end(), [](double v) { return v >= 0; });
            });
            // The lobby of the server that holds the room is the reference.
            const std::string holder = creator.ServerAddress();
            int local = -1;
            for (int i = 0; i < kServers; ++i)
                if (holder == "127.0.0.1:" + std::to_string(k.servers[static_cast<std::size_t>(i)]->port())) local = i;
            if (local < 0 || std::any_of(shown.begin(), shown.end(), [](double v) { return v < 0; })) {
                state.SkipWithError("a lobby never listed the room");
                return;
            }
            for (int i = 0; i < kServers; ++i)
                (i == local ? localShown : remoteShown).push_back(shown[static_cast<std::size_t>(i)]);

            const auto left = Clock::now();
            creator.LeaveRoom(false);
            std::vector<double> gone(kServers, -1);
            PumpUntil(all, [&] {
                for (int i = 0; i < kServers; ++i)
                    if (gone[static_cast<std::size_t>(i)] < 0 && !Lists(*lobbies[static_cast<std::size_t>(i)], name))
                        gone[static_cast<std::size_t>(i)] = MsSince(left);
                return std::all_of(gone.begin(), gone.end(), [](double v) { return v >= 0; });
            });
            for (int i = 0; i < kServers; ++i)
                if (i != local) remoteGone.push_back(gone[static_cast<std::size_t>(i)]);
            // The creator is back on its own server's lobby side before the next room.
            PumpUntil(all, [&] { return !creator.InRoom() && creator.IsConnected(); }, 2);
        }
        state.counters["shown_p50_ms"] = Percentile(remoteShown, 0.5);
        state.counters["shown_p99_ms"] = Percentile(remoteShown, 0.99);
        state.counters["shown_max_ms"] = Percentile(remoteShown, 1.0);
        state.counters["gone_p50_ms"] = Percentile(remoteGone, 0.5);
        state.counters["gone_max_ms"] = Percentile(remoteGone, 1.0);
        state.counters["local_p50_ms"] = Percentile(localShown, 0.5);
        state.counters["ratio"] = Percentile(remoteShown, 0.5) / std::max(1e-3, Percentile(localShown, 0.5));
    }
}
BENCHMARK(BM_LobbyDelay)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
