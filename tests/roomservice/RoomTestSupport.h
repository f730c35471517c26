/*
 * Turns the callback-driven client library into something a test can wait on and compare with
 * plain strings. Harness::Start runs the server, Add and AddRaw connect clients to it, and Pump
 * keeps servicing those clients until a condition over their recorded state holds or the time is
 * up. Recorder collects what the library reports, while RawClient decodes the server's messages
 * itself and keeps them in arrival order. Start must come before Settings, Add or AddRaw, since
 * these read the server's port. Clients are serviced on the test's thread; the server log alone is
 * shared with the server's threads, behind a mutex.
 */
#pragma once
// Helpers of the room service tests: a callback recorder, a harness that runs a server and clients in
// one process on loopback, and a raw client that speaks the protocol directly (as a hostile or broken
// client would), bypassing the client library's own checks.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <atomic>
#include <enet/enet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/roomservice.h"
#include "platform/net/EnetLibrary.h"
#include "platform/roomservice/Protocol.h"
#include "tests/support/FrameLoop.h"
#include "tests/support/UdpRelay.h"

namespace propyard::roomservice::test {

using Strings = std::vector<std::string>;
using propyard::test::UdpRelay;

// Writes every callback as one line of text ("entered 2 Bo", "call 1 1001 RPC_Shoot [25]").
class Recorder : public RoomCallbacks {
public:
    Strings events;
    std::vector<RoomInfo> lastRooms;
    std::vector<CallInfo> calls;
    std::vector<Instantiation> instantiated;

    // Matches the whole line, so "entered 2 Bo" does not match "entered 2 Bob"; use HasPrefix when
    // the tail is unknown.
    bool Has(const std::string& line) const {
        for (const auto& e : events)
            if (e == line) return true;
        return false;
    }
    // rfind with start position 0 can match at the front alone, which makes it a starts-with test
    // without scanning the rest of the line.
    bool HasPrefix(const std::string& prefix) const {
        for (const auto& e : events)
            if (e.rfind(prefix, 0) == 0) return true;
        return false;
    }
    // Counts by prefix, so "props" covers the property updates of every player; add the actor
    // number to narrow it.
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const auto& e : events)
            if (e.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    // The swap hands over the lines and leaves `events` empty, so the next wait cannot be
    // satisfied by an old line. `lastRooms`, `calls` and `instantiated` are not cleared.
    Strings Take() {
        Strings out;
        out.swap(events);
        return out;
    }
    // Events starting with the prefix, in order.
    Strings Only(const std::string& prefix) const {
        Strings out;
        for (const auto& e : events)
            if (e.rfind(prefix, 0) == 0) out.push_back(e);
        return out;
    }

    void OnConnectedToMaster() override { events.push_back("connected"); }
    void OnJoinedLobby() override { events.push_back("lobby"); }
    // One update gives one line, with a part per room: "rooms second:1/4:closed" is one closed
    // room with 1 of 4 players. An empty update gives just "rooms".
    void OnRoomListUpdate(const std::vector<RoomInfo>& rooms) override {
        lastRooms = rooms;
        std::string s = "rooms";
        for (const RoomInfo& r : rooms) {
            s += " " + r.name + ":" + std::to_string(r.playerCount) + "/" + std::to_string(r.maxPlayers);
            if (!r.isOpen) s += ":closed";
            if (r.removedFromList) s += ":removed";
        }
        events.push_back(s);
    }
    void OnJoinedRoom() override { events.push_back("joined_room"); }
    void OnCreateRoomFailed(std::int16_t code, const std::string& message) override {
        events.push_back("create_failed " + std::to_string(code) + " " + message);
    }
    void OnJoinRoomFailed(std::int16_t code, const std::string& message) override {
        events.push_back("join_failed " + std::to_string(code) + " " + message);
    }
    void OnMasterClientSwitched(const Player& p) override {
        events.push_back("master " + std::to_string(p.actorNumber));
    }
    void OnPlayerEnteredRoom(const Player& p) override {
        events.push_back("entered " + std::to_string(p.actorNumber) + " " + p.name);
    }
    void OnPlayerLeftRoom(const Player& p) override {
        events.push_back("player_left " + std::to_string(p.actorNumber));
    }
    void OnLeftRoom() override { events.push_back("left_room"); }
    // Lists just the changed keys, in the iteration order of Properties, so expected strings must
    // follow that order.
    void OnPlayerPropertiesUpdate(const Player& target, const Properties& changed) override {
        std::string s = "props " + std::to_string(target.actorNumber);
        for (const auto& [k, v] : changed)
            s += " " + k + "=" + v.ToString();
        events.push_back(s);
    }
    void OnPlayerNameChanged(const Player& p) override {
        events.push_back("name " + std::to_string(p.actorNumber) + " " + p.name);
    }
    void OnInstantiated(const Instantiation& o) override {
        instantiated.push_back(o);
        events.push_back("instantiated " + std::to_string(o.viewId) + " " + o.resourcePath);
    }
    void OnDestroyed(int viewId, int byActor) override {
        events.push_back("destroyed " + std::to_string(viewId) + " by " + std::to_string(byActor));
    }
    // Keeps the call twice: typed in `calls` for exact comparison of arguments, and as text for
    // checks of order.
    void OnCallReceived(const CallInfo& call) override {
        calls.push_back(call);
        events.push_back("call " + std::to_string(call.senderActor) + " " + std::to_string(call.viewId) +
                         " " + call.method + " " + Value(call.args).ToString());
    }
    void OnSceneLoadRequested(int buildIndex) override {
        events.push_back("scene " + std::to_string(buildIndex));
    }
    void OnRequestRefused(std::int16_t code, const std::string& message) override {
        events.push_back("refused " + std::to_string(code) + " " + message);
    }
    // The separator before the reason is written even when the reason is empty, so such a line
    // ends in a space.
    void OnDisconnected(DisconnectCause cause, const std::string& reason) override {
        events.push_back(std::string("disconnected ") + DisconnectCauseName(cause) + " " + reason);
    }
};

// A client of the protocol without the library: sends whatever bytes it is given.
class RawClient {
public:
    std::vector<protocol::ServerMessage> received;
    bool connected = false;
    bool disconnected = false;

    // `from`: the local address to send from (any 127.x.y.z on loopback), so that tests can play
    // clients of several addresses.
    explicit RawClient(std::uint16_t port, const char* from = nullptr) {
        // With `from` set, the port stays 0 and the system picks one; without it the null address
        // makes ENet create a plain client host.
        ENetAddress local{};
        if (from) enet_address_set_host_ip(&local, from);
        m_host = enet_host_create(from ? &local : nullptr, 1, protocol::kChannelCount, 0, 0);
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        m_peer = enet_host_connect(m_host, &a, protocol::kChannelCount, 0);
    }
    // Says goodbye only on a live connection. enet_peer_disconnect_now sends at once and yields no
    // event, so nothing has to be serviced before the host is destroyed.
    ~RawClient() {
        if (m_peer && connected && !disconnected)
            enet_peer_disconnect_now(m_peer, static_cast<enet_uint32>(DisconnectCause::ClientRequest));
        enet_host_destroy(m_host);
    }
    // ENet copies the bytes into the packet, so a temporary string is fine. The flush sends them
    // now instead of at the next Service.
    void Send(const std::string& bytes) {
        ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        enet_peer_send(m_peer, 0, p);
        enet_host_flush(m_host);
    }
    // A timeout of 0 makes this drain what is ready without blocking. A message that fails to
    // decode fails the test but is still appended, so counts of `received` include it.
    void Service() {
        ENetEvent ev;
        while (enet_host_service(m_host, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) disconnected = true;
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                protocol::ServerMessage m;
                std::string error;
                const std::string_view bytes(reinterpret_cast<const char*>(ev.packet->data),
                                             ev.packet->dataLength);
                EXPECT_TRUE(protocol::DecodeServerMessage(bytes, m, error)) << error;
                received.push_back(std::move(m));
                // Freed only after decoding, because `bytes` is a view into the packet's own data.
                enet_packet_destroy(ev.packet);
            }
        }
    }
    // Searches from the newest message back. The pointer leads into `received`, so it may dangle
    // once Service appends another message; fetch it again after pumping.
    template <class T> const T* Last() const {
        for (auto it = received.rbegin(); it != received.rend(); ++it)
            if (const T* m = std::get_if<T>(&*it)) return m;
        return nullptr;
    }

private:
    // As a member it is constructed before the constructor's body creates the host, and destroyed
    // after the destructor's body has destroyed that host.
    EnetLibrary m_enet;
    ENetHost* m_host = nullptr;
    ENetPeer* m_peer = nullptr;
};

// A server and clients in this process. Pump services every client until a condition holds.
class Harness {
public:
    struct Client {
        RoomClient client;
        Recorder rec;
    };

    // Port 0 lets the system choose a free port, so tests running side by side do not collide;
    // Settings asks the server which one it got.
    static ServerSettings TestSettings() {
        ServerSettings s;
        s.bindAddress = "127.0.0.1";
        s.port = 0;
        s.shutdownGraceMs = 500;
        return s;
    }

    // The server is stopped here in the body, while the log mutex and list still exist. They are
    // declared after `server`, so they are destroyed before it, and the log callback uses them.
    ~Harness() {
        clients.clear();
        raws.clear();
        if (server) server->Stop();
    }

    // Replaces a log callback already set in `s`. The lock is needed because the server logs from
    // its own threads. A failed ASSERT here returns from Start, not from the calling test.
    void Start(ServerSettings s = TestSettings()) {
        s.log = [this](const ServerLogLine& line) {
            std::lock_guard lock(m_logMutex);
            m_logs.push_back(line.text);
        };
        server = std::make_unique<RoomServer>(s);
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
    }

    ClientSettings Settings() const {
        ClientSettings c;
        c.port = server->port();
        c.connectTimeoutMs = 3000;
        return c;
    }

    // A client connected to the server (and, when `lobby`, in the lobby), with its name set.
    Client& Add(const std::string& name, bool lobby = false) {
        // Held by pointer so that the returned reference, and the recorder's address given to the
        // client, stay valid when the vector grows.
        clients.push_back(std::make_unique<Client>());
        Client& c = *clients.back();
        // Registered before Connect so that no callback is missed.
        c.client.AddCallbacks(&c.rec);
        c.client.SetLocalPlayerName(name);
        EXPECT_TRUE(c.client.Connect(Settings()));
        EXPECT_TRUE(Pump([&] { return c.rec.Has("connected"); })) << name << " did not connect";
        if (lobby) {
            EXPECT_TRUE(c.client.JoinLobby());
            EXPECT_TRUE(Pump([&] { return c.rec.HasPrefix("rooms"); })) << name << " got no room list";
        }
        // Drops the connection and lobby lines, so a test starts with an empty record; `lastRooms`
        // keeps the first list.
        c.rec.Take();
        return c;
    }

    // With `hello` false the connection is up but no hello was sent, which lets a test send
    // something else first or stay silent.
    RawClient& AddRaw(bool hello = true, const char* from = nullptr) {
        raws.push_back(std::make_unique<RawClient>(server->port(), from));
        RawClient& r = *raws.back();
        EXPECT_TRUE(Pump([&] { return r.connected; }));
        if (hello) {
            r.Send(protocol::EncodeHello("propyard", "1"));
            EXPECT_TRUE(Pump([&] { return r.Last<protocol::s2c::Welcome>() != nullptr; }));
        }
        return r;
    }

    // Creates `room` with `owner` and joins every other client to it; clears their records.
    void Room(const std::string& room, std::vector<Client*> members) {
        ASSERT_TRUE(members[0]->client.CreateRoom(room));
        ASSERT_TRUE(Pump([&] { return members[0]->client.InRoom(); }));
        // Joins one at a time, so actor numbers follow the order of `members`: the first is 1 and
        // the master client, the second is 2.
        for (std::size_t i = 1; i < members.size(); ++i) {
            ASSERT_TRUE(members[i]->client.JoinRoom(room));
            ASSERT_TRUE(Pump([&] { return members[i]->client.InRoom(); }));
        }
        const std::size_t n = members.size();
        // Being in the room is not enough: earlier members may not have heard of later ones yet,
        // and a late "entered" line would spoil the cleared records.
        ASSERT_TRUE(Pump([&] {
            for (Client* c : members)
                if (c->client.Players().size() != n) return false;
            return true;
        }));
        for (Client* c : members)
            c->rec.Take();
    }

    void ServiceAll() {
        for (auto& c : clients)
            c->client.Service();
        for (auto& r : raws)
            r->Service();
    }

    // Returns false on timeout, so callers check the result. Clients outside the harness must be
    // serviced inside `done`.
    bool Pump(const std::function<bool()>& done, int timeoutMs = 5000) {
        return propyard::test::FramesUntil([this] { ServiceAll(); }, done, timeoutMs);
    }

    // Services for a while, so that anything that would arrive has arrived.
    void Settle(int ms = 100) {
        // The condition is never true, so the whole time passes and the false result is expected.
        // Meant for checks that something did not arrive.
        Pump([] { return false; }, ms);
    }

    // Counts lines containing the fragment, not occurrences within a line.
    int LogCount(const std::string& fragment) {
        std::lock_guard lock(m_logMutex);
        int n = 0;
        for (const auto& l : m_logs)
            if (l.find(fragment) != std::string::npos) ++n;
        return n;
    }
    // Copies under the lock, so the caller can read the result while the server goes on logging.
    Strings Logs() {
        std::lock_guard lock(m_logMutex);
        return Strings(m_logs.begin(), m_logs.end());
    }

    std::unique_ptr<RoomServer> server;
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<std::unique_ptr<RawClient>> raws;

private:
    std::mutex m_logMutex;
    std::deque<std::string> m_logs;
};

} // namespace propyard::roomservice::test
