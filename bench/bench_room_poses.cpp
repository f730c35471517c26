// Pose replication of the room service, each figure against its reference in the same run.
//
// 1. Bytes per second that one moving character costs each receiving client: two games (engines with
//    the room service) in one room, one character walking and turning for a few seconds of real time;
//    the bytes the other game receives while it moves, less what it receives while it stands (pings
//    and the once-a-second pose), per second. Reference: the same poses sent as reliable remote calls
//    (a Vector3 and a rotation array per update), the way a game without a pose channel would send them.
//    UDP and IP headers (28 bytes a datagram) are counted in both.
// 2. Server CPU for 16 rooms of 8 moving players (each sending its pose 20 times a second) against a
//    raw ENet relay that passes the same bytes on to the same seven peers, unreliably, on one thread.
//
// Usage: bench_room_poses [seconds per measurement, default 3]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <enet/enet.h>
#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include "platform/net/EnetLibrary.h"
#include "platform/roomservice.h"
#include "platform/roomservice/Protocol.h"

using namespace propyard;
namespace rs = propyard::roomservice;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kUdpIpHeaderBytes = 28;

double ThreadCpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

rs::ServerSettings QuietServer() {
    rs::ServerSettings s;
    s.bindAddress = "127.0.0.1";
    s.port = 0;
    s.shutdownGraceMs = 100;
    s.limits.maxCallsPerSecond = 100000;
    s.limits.maxPendingPerAddress = s.limits.maxClientsPerAddress = 1000; // every client is on loopback
    s.log = [](const rs::ServerLogLine&) {};
    return s;
}

// ----- 1. Bytes per receiving client -----

struct Game {
    Engine engine;
    RoomService& rooms;
    explicit Game(const std::string& data, std::uint16_t port)
        : engine([&] {
              EngineConfig c;
              c.dataRoot = data;
              c.consoleLog = false;
              return c;
          }()),
          rooms(InstallRoomService(engine)) {
        rooms.SetCommandLine("127.0.0.1:" + std::to_string(port), "");
    }
};

template <class Done> bool Run(std::vector<Game*> games, Done done, double seconds = 5) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        for (Game* g : games)
            g->engine.Frame(1.0f / 60.0f);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Frames at 60 a second of real time for `seconds`; `step` moves the character before each frame.
template <class Step> void RealTime(std::vector<Game*> games, double seconds, Step step) {
    const auto start = Clock::now();
    for (int frame = 0;; ++frame) {
        const auto due = start + std::chrono::duration<double>(frame / 60.0);
        if (due - start > std::chrono::duration<double>(seconds)) break;
        std::this_thread::sleep_until(due);
        step(frame);
        for (Game* g : games)
            g->engine.Frame(1.0f / 60.0f);
    }
}

double WireBytes(const rs::RoomClient::Traffic& t) {
    return static_cast<double>(t.bytesReceived) + kUdpIpHeaderBytes * static_cast<double>(t.packetsReceived);
}

bool BytesPerCharacter(double seconds) {
    namespace fs = std::filesystem;
    const fs::path data = fs::temp_directory_path() / ("propyard-bench-poses-" + std::to_string(getpid()));
    fs::create_directories(data / "resources" / "Spawnables");
    std::ofstream(data / "resources" / "Spawnables" / "Walker.json")
        << R"({"object": {"name": "Walker", "components": [{"type": "RoomView", "synchronizeTransform": true}]}})";
    struct Cleanup {
        fs::path p;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    } cleanup{data};

    rs::RoomServer server(QuietServer());
    if (!server.Start()) return false;
    Game owner(data.string(), server.port()), watcher(data.string(), server.port());
    owner.rooms.ConnectUsingSettings();
    watcher.rooms.ConnectUsingSettings();
    if (!Run({&owner, &watcher}, [&] { return owner.rooms.IsConnected() && watcher.rooms.IsConnected(); }))
        return false;
    owner.rooms.CreateRoom("bench");
    Run({&owner, &watcher}, [&] { return owner.rooms.InRoom(); });
    watcher.rooms.JoinRoom("bench");
    Run({&owner, &watcher},
        [&] { return watcher.rooms.PlayerList().size() == 2 && owner.rooms.PlayerList().size() == 2; });
    SceneObject* walker = owner.rooms.Instantiate("Spawnables/Walker", {}, Quaternion::identity());
    if (!walker) return false;
    const int id = walker->GetComponent<RoomView>()->viewId();
    Run({&owner, &watcher}, [&] { return watcher.rooms.FindView(id) != nullptr; });
    // The reference's calls need a registered name on the receiving side.
    RoomView& view = *walker->GetComponent<RoomView>();
    RealTime({&owner, &watcher}, 1.0, [](int) {}); // settle

    auto measure = [&](auto step) {
        const double before = WireBytes(watcher.rooms.client().traffic());
        RealTime({&owner, &watcher}, seconds, step);
        return (WireBytes(watcher.rooms.client().traffic()) - before) / seconds;
    };
    float x = 0, yaw = 0;
    auto walk = [&](int) {
        x += 4.0f / 60.0f;
        yaw += 90.0f / 60.0f;
        walker->transform().SetPositionAndRotation({x, 0, 0.5f * std::sin(x)}, Quaternion::Euler(0, yaw, 0));
    };
    const double idle = measure([](int) {});
    const double moving = measure(walk);
    const double ours = moving - idle;

    // Reference: 20 reliable calls a second with the pose as arguments.
    view.synchronizeTransform = false;
    RealTime({&owner, &watcher}, 1.0, [](int) {});
    const double idleCalls = measure([](int) {});
    const double calls = measure([&](int frame) {
        walk(frame);
        if (frame % 3 == 0) {
            const Quaternion q = walker->transform().rotation();
            owner.rooms.client().Call(
                rs::CallTarget::Others(), id, "RPC_Pose",
                {RoomValue(rs::Float3{x, 0, 0.5f * std::sin(x)}),
                 RoomValue(RoomValues{RoomValue(q.x), RoomValue(q.y), RoomValue(q.z), RoomValue(q.w)})});
        }
    });
    const double reference = calls - idleCalls;
    std::printf(
        "one moving character, per receiving client: %.0f B/s with pose replication (aim: at most 2048), "
        "%.0f B/s as reliable remote calls; ratio %.2f\n",
        ours, reference, ours / reference);
    // The watcher refuses the reference's calls (nothing registered "RPC_Pose"): that costs nothing on the
    // wire.
    return true;
}

// ----- 2. Server CPU, 16 rooms of 8 -----

constexpr int kRooms = 16, kPerRoom = 8, kPlayers = kRooms * kPerRoom, kThreads = 4;

// Passes every unreliable packet on to the other peers of its sender's group of eight (groups by the
// order of connection), on one thread, the way a bare relay of this traffic would.
class RawRelay {
public:
    RawRelay() {
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = 0;
        m_host = enet_host_create(&a, kPlayers + 16, rs::protocol::kChannelCount, 0, 0);
        enet_socket_get_address(m_host->socket, &a);
        m_port = a.port;
        m_thread = std::thread([this] { Loop(); });
        while (!m_ready)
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
    void Loop() {
        pthread_getcpuclockid(pthread_self(), &m_clock);
        m_ready = true;
        pollfd fd{static_cast<int>(m_host->socket), POLLIN, 0};
        std::vector<ENetPeer*> peers;
        std::vector<int> groupOf(ENET_PROTOCOL_MAXIMUM_PEER_ID, -1);
        while (!m_stop) {
            ENetEvent ev;
            int handled = 0;
            if (enet_host_service(m_host, &ev, 0) > 0) {
                do {
                    ++handled;
                    if (ev.type == ENET_EVENT_TYPE_CONNECT) {
                        groupOf[ev.peer->incomingPeerID] = static_cast<int>(peers.size()) / kPerRoom;
                        peers.push_back(ev.peer);
                    } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                        const int group = groupOf[ev.peer->incomingPeerID];
                        ENetPacket* out = enet_packet_create(ev.packet->data, ev.packet->dataLength, 0);
                        for (std::size_t i = static_cast<std::size_t>(group) * kPerRoom;
                             i < std::min(peers.size(), static_cast<std::size_t>(group + 1) * kPerRoom); ++i)
                            if (peers[i] != ev.peer)
                                enet_peer_send(peers[i], rs::protocol::kPoseChannel, out);
                        if (out->referenceCount == 0) enet_packet_destroy(out);
                        enet_packet_destroy(ev.packet);
                    }
                } while (enet_host_check_events(m_host, &ev) > 0);
            }
            enet_host_flush(m_host);
            if (handled == 0) poll(&fd, 1, 5);
        }
    }
    propyard::EnetLibrary m_enet;
    ENetHost* m_host = nullptr;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false}, m_ready{false};
    clockid_t m_clock{};
};

class RawPeer {
public:
    explicit RawPeer(std::uint16_t port) {
        m_host = enet_host_create(nullptr, 1, rs::protocol::kChannelCount, 0, 0);
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        m_peer = enet_host_connect(m_host, &a, rs::protocol::kChannelCount, 0);
    }
    ~RawPeer() {
        enet_peer_disconnect_now(m_peer, 0);
        enet_host_destroy(m_host);
    }
    void Send(const std::string& bytes) {
        enet_peer_send(m_peer, rs::protocol::kPoseChannel, enet_packet_create(bytes.data(), bytes.size(), 0));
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

// Runs `tick(i)` for every player 20 times a second and `service(i)` in between, on kThreads threads.
template <class Tick, class Service> void Drive(double seconds, Tick tick, Service service) {
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int n = 0;; ++n) {
                const auto due = start + std::chrono::milliseconds(50 * n);
                if (due - start >= std::chrono::duration<double>(seconds)) break;
                while (Clock::now() < due) {
                    for (int i = t; i < kPlayers; i += kThreads)
                        service(i);
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
                for (int i = t; i < kPlayers; i += kThreads)
                    tick(i, n);
            }
        });
    for (auto& th : threads)
        th.join();
}

rs::ViewPose PoseOf(int actor, int n) {
    const float x = 0.2f * static_cast<float>(n);
    return {actor * rs::protocol::kViewIdsPerActor + 1,
            {x, 0, static_cast<float>(actor)},
            {0, std::sin(x) * 0.5f, 0, std::cos(x) * 0.5f}};
}

bool ServerCpu(double seconds) {
    // Ours.
    rs::RoomServer server(QuietServer());
    if (!server.Start()) return false;
    std::vector<std::unique_ptr<rs::RoomClient>> clients;
    for (int i = 0; i < kPlayers; ++i) {
        clients.push_back(std::make_unique<rs::RoomClient>());
        rs::ClientSettings cs;
        cs.port = server.port();
        clients.back()->Connect(cs);
    }
    auto pumpAll = [&](auto done) {
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (!done() && Clock::now() < end) {
            for (auto& c : clients)
                c->Service();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    if (!pumpAll([&] {
            return std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->IsConnected(); });
        }))
        return false;
    for (int i = 0; i < kPlayers; ++i) {
        const std::string room = "room" + std::to_string(i / kPerRoom);
        if (i % kPerRoom == 0) {
            clients[i]->CreateRoom(room);
            pumpAll([&] { return clients[i]->InRoom(); });
        } else {
            clients[i]->JoinRoom(room);
        }
    }
    if (!pumpAll(
            [&] { return std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->InRoom(); }); }))
        return false;
    const double oursBefore = server.CpuSeconds();
    const std::uint64_t relayedBefore = server.Stats().posesRelayed;
    Drive(
        seconds,
        [&](int i, int n) {
            clients[i]->SendPoses(static_cast<std::uint32_t>(n * 50),
                                  {PoseOf(clients[i]->LocalPlayer()->actorNumber, n)});
        },
        [&](int i) { clients[i]->Service(); });
    const double ours = server.CpuSeconds() - oursBefore;
    const std::uint64_t relayed = server.Stats().posesRelayed - relayedBefore;
    clients.clear();
    server.Stop();

    // Reference.
    RawRelay relay;
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < kPlayers; ++i) {
        peers.push_back(std::make_unique<RawPeer>(relay.port()));
        // One at a time, so that the relay's groups of eight are the rooms.
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (!peers.back()->connected && Clock::now() < end) {
            peers.back()->Service();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!peers.back()->connected) return false;
    }
    const double rawBefore = relay.CpuSeconds();
    Drive(
        seconds,
        [&](int i, int n) {
            peers[i]->Send(rs::protocol::EncodePoses(static_cast<std::uint32_t>(n * 50), {PoseOf(i + 1, n)}));
        },
        [&](int i) { peers[i]->Service(); });
    const double raw = relay.CpuSeconds() - rawBefore;
    std::printf(
        "16 rooms of 8 moving players (%llu pose messages relayed to 7 each in %.0f s): server CPU %.3f s, "
        "raw ENet relay %.3f s; ratio %.2f (aim: at most 1.3)\n",
        static_cast<unsigned long long>(relayed), seconds, ours, raw, ours / raw);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 3.0;
    bool ok = BytesPerCharacter(seconds);
    ok = ServerCpu(seconds) && ok;
    if (!ok) std::fprintf(stderr, "a measurement could not be set up\n");
    return ok ? 0 : 1;
}
