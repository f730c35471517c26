// Client-server layer costs, each against a reference measured in the same run:
//   BM_CommandRoundTrip/<bytes>: a command with a byte array from a client to the server, whose handler
//     sends it back as a client call, over loopback with both engines stepping frames; against a raw
//     ENet round trip of a packet of the same size between two ENet hosts serviced the same way. The
//     two run in turns each iteration; the counters are the median times and the median ratio.
//   BM_LocalCommand/<bytes>: a host's own command whose handler sends a client call to the host's own
//     client (each: encode, checks, dispatch by name, decode, handler), against the two handlers
//     called directly, each with its own copy of the bytes.
// The sizes: no array, a small one, and one voice packet of the minimum size (8350 float samples).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <enet/enet.h>

#include "platform/clientserver.h"
#include "platform/clientserver/Protocol.h"
#include "platform/net/EnetLibrary.h"

using namespace propyard;

namespace {

using Clock = std::chrono::steady_clock;

struct Echo : NetworkBehaviour {
    int pongs = 0;
    std::size_t received = 0;
    void CmdPing(const ByteArray& b) { CallClients("RpcPong", b); }
    void RpcPong(const ByteArray& b) {
        ++pongs;
        received += b ? b->size() : 0;
    }
};

EngineConfig Quiet() {
    EngineConfig c;
    c.consoleLog = false;
    return c;
}

// An engine with the layer, the echo component and its player template.
struct Peer {
    Engine e{Quiet()};
    NetworkManager& net = InstallClientServer(e);
    Peer() {
        ComponentType<Echo, NetworkBehaviour>(e.types(), "Echo");
        NetworkMessages<Echo>(e.types()).Command("CmdPing", &Echo::CmdPing).ClientCall("RpcPong", &Echo::RpcPong);
        auto t = std::make_shared<Template>(e);
        t->SetRoot(t->prototypes().CreateObject("Player"));
        t->root().AddComponent<NetworkIdentity>();
        t->root().AddComponent<Echo>();
        e.assets().Add<Template>("resources/Bench/Player", t);
        net.playerTemplate = "resources/Bench/Player";
        net.bindAddress = "127.0.0.1";
        net.port = 0;
    }
    Echo* Own() {
        NetworkIdentity* p = net.LocalPlayer();
        return p ? p->GetComponent<Echo>() : nullptr;
    }
};

ByteArray Payload(int bytes) {
    if (bytes < 0) return std::nullopt;
    std::vector<std::uint8_t> b(static_cast<std::size_t>(bytes));
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t(i * 31 + 7);
    return b;
}

// Two raw ENet hosts on loopback that bounce a packet.
struct RawPair {
    EnetLibrary enet;
    ENetHost* server = nullptr;
    ENetHost* client = nullptr;
    ENetPeer* toServer = nullptr;
    RawPair() {
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = 0;
        server = enet_host_create(&a, 4, 2, 0, 0);
        client = enet_host_create(nullptr, 1, 2, 0, 0);
        a.port = server->address.port;
        toServer = enet_host_connect(client, &a, 2, 0);
        bool up = false;
        for (auto end = Clock::now() + std::chrono::seconds(5); !up && Clock::now() < end;) {
            ENetEvent ev;
            while (enet_host_service(server, &ev, 0) > 0) {}
            while (enet_host_service(client, &ev, 0) > 0) up |= ev.type == ENET_EVENT_TYPE_CONNECT;
        }
    }
    ~RawPair() {
        enet_host_destroy(client);
        enet_host_destroy(server);
    }
    void RoundTrip(const std::vector<std::uint8_t>& bytes) {
        enet_peer_send(toServer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(client);
        for (bool back = false; !back;) {
            ENetEvent ev;
            while (enet_host_service(server, &ev, 0) > 0)
                if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                    enet_peer_send(ev.peer, 0, enet_packet_create(ev.packet->data, ev.packet->dataLength, ENET_PACKET_FLAG_RELIABLE));
                    enet_packet_destroy(ev.packet);
                    enet_host_flush(server);
                }
            while (enet_host_service(client, &ev, 0) > 0)
                if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                    back = true;
                    enet_packet_destroy(ev.packet);
                }
        }
    }
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_CommandRoundTrip(benchmark::State& state) {
    const ByteArray payload = Payload(int(state.range(0)));
    Peer server, client;
    if (!server.net.StartServer()) {
        state.SkipWithError("the server did not start");
        return;
    }
    client.net.networkAddress = "127.0.0.1";
    client.net.port = server.net.serverPort();
    client.net.StartClient();
    for (auto end = Clock::now() + std::chrono::seconds(5); !client.Own() && Clock::now() < end;) {
        server.e.Frame(1.0f / 60.0f);
        client.e.Frame(1.0f / 60.0f);
    }
    Echo* own = client.Own();
    if (!own) {
        state.SkipWithError("the client did not connect");
        return;
    }
    // The raw packet is as large as the layer's command message.
    std::vector<std::uint8_t> args;
    clientserver::EncodeArguments(args, payload);
    clientserver::CommandMsg m;
    m.name = "CmdPing";
    m.args = args.data();
    m.argsSize = args.size();
    const std::vector<std::uint8_t> rawBytes = clientserver::Encode(m);
    RawPair raw;
    std::vector<double> ours, reference, ratios;
    for (auto _ : state) {
        auto t0 = Clock::now();
        const int before = own->pongs;
        own->SendCommand("CmdPing", payload);
        client.e.Frame(1.0f / 60.0f);
        while (own->pongs == before) {
            server.e.Frame(1.0f / 60.0f);
            client.e.Frame(1.0f / 60.0f);
        }
        const double a = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        t0 = Clock::now();
        raw.RoundTrip(rawBytes);
        const double b = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        ours.push_back(a);
        reference.push_back(b);
        ratios.push_back(a / b);
    }
    state.counters["ours_us"] = Median(ours);
    state.counters["raw_enet_us"] = Median(reference);
    state.counters["ratio"] = Median(ratios);
    state.counters["message_bytes"] = double(rawBytes.size());
}
BENCHMARK(BM_CommandRoundTrip)->Arg(-1)->Arg(64)->Arg(8350 * 4)->Iterations(300)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_LocalCommand(benchmark::State& state) {
    const ByteArray payload = Payload(int(state.range(0)));
    Peer host;
    host.net.StartHost();
    Echo* own = host.Own();
    if (!own) {
        state.SkipWithError("the host has no player object");
        return;
    }
    // On a host the command's handler runs at once, and so does its client call to the local client
    // (it owns the object and the call is not registered without the owner).
    std::vector<double> ours, reference, ratios;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < 100; ++i) own->SendCommand("CmdPing", payload);
        const double a = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / 100;
        t0 = Clock::now();
        for (int i = 0; i < 100; ++i) {
            // The same two handlers, each handed its own copy of the bytes as decoding does.
            ByteArray first = payload;
            benchmark::DoNotOptimize(first);
            ByteArray second = first;
            own->RpcPong(second);
            benchmark::DoNotOptimize(second);
        }
        const double b = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / 100;
        ours.push_back(a);
        reference.push_back(b);
        ratios.push_back(a / std::max(b, 1.0));
    }
    state.counters["ours_ns"] = Median(ours);
    state.counters["direct_ns"] = Median(reference);
    state.counters["ratio"] = Median(ratios);
}
BENCHMARK(BM_LocalCommand)->Arg(-1)->Arg(64)->Arg(8350 * 4)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
