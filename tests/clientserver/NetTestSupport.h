#pragma once
// Helpers of the client-server tests: peers (each an engine with its manager) that share a player
// template made in code, a pump that runs their frames until a condition holds, a raw client that
// speaks the protocol itself (as a hostile or broken client would).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <enet/enet.h>

#include "platform/clientserver.h"
#include "platform/clientserver/Protocol.h"
#include "platform/net/EnetLibrary.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TestEngine.h"

namespace propyard::test {

// The networked component of the test player: records what reaches it.
struct Probe : NetworkBehaviour {
    std::vector<int> counts, senders;
    std::vector<ByteArray> bytes;
    std::vector<std::string> hellos, others;
    std::vector<std::vector<std::uint8_t>> blobs;
    std::vector<Vector3> points;
    int startServer = 0, startClient = 0, startLocal = 0, stopServer = 0, stopClient = 0;
    bool localAtCreated = false, serverAtCreated = false;

    void OnCreated() override {
        localAtCreated = isLocalPlayer();
        serverAtCreated = isServer();
    }
    void OnStartServer() override { ++startServer; }
    void OnStartClient() override { ++startClient; }
    void OnStartLocalPlayer() override { ++startLocal; }
    void OnStopServer() override { ++stopServer; }
    void OnStopClient() override { ++stopClient; }

    void CmdCount(int n) {
        counts.push_back(n);
        senders.push_back(commandSender());
    }
    void CmdBytes(const ByteArray& b) { bytes.push_back(b); }
    void CmdPose(Vector3 p, Quaternion q, bool flag, float f) { points.push_back(p); }
    void RpcHello(std::string s) { hellos.push_back(std::move(s)); }
    void RpcOthers(const std::string& s) { others.push_back(s); }
    void RpcBlob(const ByteArray& b) { blobs.push_back(b ? *b : std::vector<std::uint8_t>{}); }
    void RpcBlobReliable(const ByteArray& b) { RpcBlob(b); }
};

inline constexpr const char* kPlayerPath = "resources/Net/Player";
inline constexpr const char* kBallPath = "resources/Net/Ball";

inline void RegisterProbe(Engine& e) {
    ComponentType<Probe, NetworkBehaviour>(e.types(), "Probe");
    NetworkMessages<Probe>(e.types())
        .Command("CmdCount", &Probe::CmdCount)
        .Command("CmdBytes", &Probe::CmdBytes)
        .Command("CmdPose", &Probe::CmdPose, NetChannel::Unreliable)
        .ClientCall("RpcHello", &Probe::RpcHello)
        .ClientCall("RpcOthers", &Probe::RpcOthers, NetChannel::Reliable, true)
        .ClientCall("RpcBlob", &Probe::RpcBlob, NetChannel::Unreliable)
        .ClientCall("RpcBlobReliable", &Probe::RpcBlobReliable);
}

// One engine with its manager, the probe registered, the player and ball templates, listening on
// loopback on a port the OS picks.
struct Peer {
    std::unique_ptr<TestEngine> e;
    NetworkManager* net = nullptr;

    explicit Peer(EngineConfig config = TestConfig()) : e(std::make_unique<TestEngine>(std::move(config))) {
        net = &InstallClientServer(*e);
        RegisterProbe(*e);
        for (const char* path : {kPlayerPath, kBallPath}) {
            auto t = MakeTemplate(*e, path == kPlayerPath ? "Player" : "Ball");
            t->root().AddComponent<NetworkIdentity>();
            t->root().AddComponent<Probe>();
            if (path == kPlayerPath) {
                // A second networked component in a child: numbered the same on every peer.
                SceneObject& hand = t->prototypes().CreateObject("Hand", &t->root().transform());
                hand.AddComponent<Probe>();
            }
            e->assets().Add<Template>(path, t);
        }
        net->bindAddress = "127.0.0.1";
        net->port = 0;
        net->playerTemplate = kPlayerPath;
        net->connectTimeoutMs = 2000;
        net->timeoutMs = 3000;
    }
    NetworkManager& operator*() { return *net; }
    NetworkManager* operator->() { return net; }

    // A client of `server`'s port on loopback.
    void ConnectTo(Peer& server) {
        net->networkAddress = "127.0.0.1";
        net->port = server->serverPort();
        ASSERT_TRUE(net->StartClient());
    }
    // Probes of the object owned by `connection` (root first, then the hand).
    Probe* ProbeOf(int connection, int index = 0) {
        for (NetworkIdentity* id : net->Identities())
            if (id->isPlayerObject() && id->ownerConnection() == connection) {
                auto& b = id->behaviours();
                return index < int(b.size()) ? dynamic_cast<Probe*>(b[index].get()) : nullptr;
            }
        return nullptr;
    }
    int PlayerCount() {
        int n = 0;
        for (NetworkIdentity* id : net->Identities()) n += id->isPlayerObject() ? 1 : 0;
        return n;
    }
};

// Runs a frame of every peer (and `extra` work) until `done` holds; false after `maxRounds`.
inline bool Pump(const std::vector<Peer*>& peers, const std::function<bool()>& done, int maxRounds = 600,
                 const std::function<void()>& extra = {}) {
    for (int round = 0; round < maxRounds; ++round) {
        for (Peer* p : peers) p->e->Frame(1.0f / 60.0f);
        if (extra) extra();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
// Starts `server` (a host when `host` is set), connects every client to it and runs until each peer has
// every player object.
inline bool Session(Peer& server, bool host, const std::vector<Peer*>& clients) {
    if (!(host ? server->StartHost() : server->StartServer())) return false;
    std::vector<Peer*> all{&server};
    for (Peer* c : clients) {
        c->ConnectTo(server);
        all.push_back(c);
    }
    const int players = int(clients.size()) + (host ? 1 : 0);
    return Pump(all, [&] {
        for (Peer* p : all)
            if (p->PlayerCount() != players) return false;
        return true;
    });
}

// A few rounds more, for what should not happen.
inline void Settle(const std::vector<Peer*>& peers, int rounds = 30, const std::function<void()>& extra = {}) {
    Pump(peers, [] { return false; }, rounds, extra);
}

// A client that speaks the protocol with ENet directly, bypassing the layer's own checks.
class RawClient {
public:
    struct Message {
        std::uint8_t channel;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Message> received;
    bool connected = false, disconnected = false;
    std::uint32_t disconnectData = 0;

    RawClient(std::uint16_t port, std::uint32_t connectData = clientserver::kConnectData) {
        m_host = enet_host_create(nullptr, 1, clientserver::kChannelCount, 0, 0);
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        m_peer = enet_host_connect(m_host, &a, clientserver::kChannelCount, connectData);
    }
    ~RawClient() {
        if (connected && !disconnected) enet_peer_disconnect_now(m_peer, 0);
        enet_host_destroy(m_host);
    }
    void Send(const std::vector<std::uint8_t>& bytes, std::uint8_t channel = 0) {
        ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), channel == 0 ? ENET_PACKET_FLAG_RELIABLE : 0);
        enet_peer_send(m_peer, channel, p);
        enet_host_flush(m_host);
    }
    void Service() {
        ENetEvent ev;
        while (enet_host_service(m_host, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnected = true;
                disconnectData = ev.data;
            }
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                received.push_back({ev.channelID, {ev.packet->data, ev.packet->data + ev.packet->dataLength}});
                enet_packet_destroy(ev.packet);
            }
        }
    }
    // The messages of a type, decoded.
    template <class M> std::vector<M> All() const {
        std::vector<M> out;
        for (const Message& m : received) {
            M msg;
            std::string error;
            if (!m.bytes.empty() && m.bytes[0] == std::uint8_t(M::kType) &&
                clientserver::Decode(m.bytes.data(), m.bytes.size(), msg, clientserver::ProtocolCaps{}, error))
                out.push_back(msg);
        }
        return out;
    }

private:
    EnetLibrary m_enet;
    ENetHost* m_host = nullptr;
    ENetPeer* m_peer = nullptr;
};

// A UDP port with a socket bound to it that never answers: connecting there never completes.
struct SilentPort {
    int socket = -1;
    std::uint16_t port = 0;
    SilentPort() : socket(BoundLoopbackSocket()), port(LocalPort(socket)) {}
    ~SilentPort() { close(socket); }
};

} // namespace propyard::test
