/*
 * Runs the life of a server, host or remote client: starting, connecting, the handshake, event
 * handling and stopping. BeginFrame polls the transports and hands their events to the server or
 * client handler; EndFrame flushes what the frame sent. A remote client connects, gets a welcome,
 * loads the server's scene if it must, and answers ready; only then does the server send it the
 * live objects and make its player. Both sides share one map of objects by network id. Sends and
 * game callbacks can close connections or stop a side, so the code copies lists and looks entries
 * up again.
 */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <thread>

#include "platform/clientserver/ManagerImpl.h"
#include "platform/engine/core/SceneFile.h"

namespace propyard {

using namespace clientserver;

namespace {

// The reason travels as the number that goes with a transport disconnect; ReasonFromData turns it
// back on the client.
std::uint32_t ReasonData(DisconnectReason r) { return std::uint32_t(r); }

// Accepts only reasons that make sense coming from a server. Any other number, such as one for
// ConnectFailed or one outside the enum, becomes ConnectionLost.
DisconnectReason ReasonFromData(std::uint32_t data) {
    switch (DisconnectReason(data)) {
    case DisconnectReason::ServerStopped:
    case DisconnectReason::ServerFull:
    case DisconnectReason::VersionMismatch:
    case DisconnectReason::ProtocolViolation:
    case DisconnectReason::OutputBacklog:
    case DisconnectReason::SceneChanged:
        return DisconnectReason(data);
    default:
        return DisconnectReason::ConnectionLost;
    }
}

// "host", "host:port" -> host and port (the default when none is given).
bool SplitAddress(const std::string& address, std::string& host, std::uint16_t& port, std::string& error) {
    host = address;
    const auto colon = address.rfind(':');
    // Only a single colon separates a port. With two or more, as in "::1", the whole text stays
    // the host and port keeps the caller's default.
    if (colon != std::string::npos && address.find(':') == colon) {
        const std::string digits = address.substr(colon + 1);
        unsigned value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // from_chars must use up the whole text: "7777" passes, while "", "77x", "0" and "70000"
        // are refused.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535) {
            error = "'" + digits + "' is not a port (1..65535)";
            return false;
        }
        host = address.substr(0, colon);
        port = std::uint16_t(value);
    }
    // Spaces around a typed address are not part of it.
    const auto first = host.find_first_not_of(" \t");
    const auto last = host.find_last_not_of(" \t");
    // Text of nothing but blanks becomes an empty host, which the next check refuses; so does
    // ":7777", whose host part is empty.
    host = first == std::string::npos ? std::string() : host.substr(first, last - first + 1);
    if (host.empty()) {
        error = "no server address";
        return false;
    }
    return true;
}

} // namespace

const char* NetChannelName(NetChannel channel) {
    return channel == NetChannel::Reliable ? "reliable" : "unreliable";
}

const char* NetworkModeName(NetworkMode mode) {
    switch (mode) {
    case NetworkMode::Offline: return "offline";
    case NetworkMode::Server: return "server";
    case NetworkMode::Host: return "host";
    case NetworkMode::Client: return "client";
    }
    return "?";
}

// This text goes to the log and is also what onClientDisconnect hands to the game.
const char* DisconnectReasonText(DisconnectReason reason) {
    switch (reason) {
    case DisconnectReason::None: return "connected";
    case DisconnectReason::ClientStopped: return "the client stopped";
    case DisconnectReason::ConnectFailed: return "the server could not be reached";
    case DisconnectReason::ConnectionLost: return "the connection was lost";
    case DisconnectReason::ServerStopped: return "the server stopped";
    case DisconnectReason::ServerFull: return "the server is full";
    case DisconnectReason::VersionMismatch: return "the server runs another version of the game";
    case DisconnectReason::ProtocolViolation: return "the server refused what this client sent";
    case DisconnectReason::OutputBacklog: return "the connection could not keep up";
    case DisconnectReason::SceneChanged: return "another scene was loaded";
    }
    return "?";
}

std::uint64_t NetworkStats::Refusals(std::string_view kind) const {
    auto it = refusals.find(kind);
    return it == refusals.end() ? 0 : it->second;
}

// Five lines of one kind within a second give one written line and held = 4; the next one after
// that second ends with "(4 more like it since the last report)". Kinds do not hold each other
// back. The held count is shown only when a later line of the kind passes.
void clientserver::LogThrottle::Write(Log& log, LogLevel level, const std::string& kind, const std::string& text,
                                      const Component* context) {
    const auto now = std::chrono::steady_clock::now();
    Entry& e = m_entries[kind];
    // The seen flag lets the first line of a kind through whatever the clock reads, since a new
    // entry's last is no real time.
    if (e.seen && now - e.last < std::chrono::seconds(1)) {
        ++e.held;
        return;
    }
    std::string line = text;
    if (e.held) line += " (" + std::to_string(e.held) + " more like it since the last report)";
    e.held = 0;
    e.last = now;
    e.seen = true;
    log.Write(level, line, context);
}

// The counter rises on each call, even when the throttle holds the line back. An empty text means
// count only, which suits things that happen in normal play, such as a message for an object just
// despawned.
void NetworkManager::Impl::Refuse(std::string_view kind, const std::string& text, LogLevel level) {
    ++stats.refusals[std::string(kind)];
    if (!text.empty()) throttle.Write(log(), level, std::string(kind), text);
}

// ---------------------------------------------------------------- the manager

NetworkManager::NetworkManager(Engine& engine) : m_engine(engine), m_impl(std::make_unique<Impl>(*this)) {}

NetworkManager::~NetworkManager() {
    // The engine goes: the peers are told, the game's listeners are not called any more.
    m_impl->closing = true;
    // Both calls do nothing when their side is not running, so no mode has to be tested here.
    StopHost();
    StopClient();
    m_impl->identities.clear();
}

// Gives null when the layer was not installed; the Of functions install it instead.
NetworkManager* FindClientServer(Engine& e) { return e.module<NetworkManager>(); }
NetworkManager& NetworkManager::Of(Engine& e) { return InstallClientServer(e); }
NetworkManager& NetworkManager::Of(Component& c) { return InstallClientServer(c.engine()); }

// Can be called again and again: a second call finds the module and returns it. The types are
// registered only once, before the manager is made.
NetworkManager& InstallClientServer(Engine& engine) {
    if (NetworkManager* m = FindClientServer(engine)) return *m;
    RegisterClientServerTypes(engine.types());
    return engine.AddModule(std::make_unique<NetworkManager>(engine));
}

bool NetworkManager::StartHost() { return m_impl->Start(true); }
bool NetworkManager::StartServer() { return m_impl->Start(false); }

// True means the attempt has begun, not that there is a connection. Success is told by
// onClientConnect once the welcome has come, a later failure by onClientDisconnect.
bool NetworkManager::StartClient() {
    Impl& m = *m_impl;
    if (m.server) {
        m.log().Warning("Client: a server runs in this game already; stop it first (a host has its own client)");
        return false;
    }
    if (m.clientState != Impl::ClientState::Off) {
        m.log().Warning("Client: already " + std::string(IsClientConnected() ? "connected" : "connecting"));
        return false;
    }
    return m.StartRemoteClient();
}

void NetworkManager::StopHost() {
    StopClient();
    StopServer();
}

void NetworkManager::StopServer() { m_impl->StopServer(DisconnectReason::ServerStopped); }

// On a host this ends only the local client, and the server goes on running for the remote ones.
void NetworkManager::StopClient() {
    Impl& m = *m_impl;
    if (m.localClient) m.StopLocalClient();
    else if (m.clientState != Impl::ClientState::Off) m.StopRemoteClient(DisconnectReason::ClientStopped, true);
}

// A client counts as Client from the first step of connecting; IsClientConnected tells whether the
// welcome has come.
NetworkMode NetworkManager::mode() const {
    if (m_impl->server) return m_impl->localClient ? NetworkMode::Host : NetworkMode::Server;
    return m_impl->clientState != Impl::ClientState::Off ? NetworkMode::Client : NetworkMode::Offline;
}
bool NetworkManager::IsServerActive() const { return bool(m_impl->server); }
bool NetworkManager::IsClientActive() const {
    return m_impl->localClient || m_impl->clientState != Impl::ClientState::Off;
}
bool NetworkManager::IsClientConnected() const {
    return m_impl->localClient || m_impl->clientState == Impl::ClientState::Connected;
}

std::string NetworkManager::TransportText() const {
    const Impl& m = *m_impl;
    if (m.server) return "ENet UDP, port " + std::to_string(m.server->port());
    if (m.clientState != Impl::ClientState::Off) {
        // Until the name is resolved serverIp is 0, so the typed host name is shown in its place.
        const std::string where = m.serverIp ? IPv4Text(m.serverIp) : m.serverHost;
        return "ENet UDP, server " + where + ":" + std::to_string(m.serverPort);
    }
    return "none";
}

std::uint16_t NetworkManager::serverPort() const { return m_impl->server ? m_impl->server->port() : 0; }

// A remote client learns its id from the welcome, so before that this is kNoConnection.
int NetworkManager::connectionId() const {
    if (m_impl->localClient) return kLocalConnection;
    return m_impl->clientState == Impl::ClientState::Connected ? m_impl->clientConnection : kNoConnection;
}

DisconnectReason NetworkManager::lastDisconnectReason() const { return m_impl->lastReason; }

// The host's local client is listed too, and so are connections that have not sent ready yet.
std::vector<NetworkConnectionInfo> NetworkManager::Connections() const {
    std::vector<NetworkConnectionInfo> out;
    for (auto& [id, c] : m_impl->connections) out.push_back({id, c.address, c.ready});
    return out;
}

// Only the server side fills the connections, so on a remote client this is null for any id;
// LocalPlayer searches the objects instead.
NetworkIdentity* NetworkManager::PlayerObject(int connection) const {
    auto it = m_impl->connections.find(connection);
    return it == m_impl->connections.end() ? nullptr : it->second.player.get();
}

NetworkIdentity* NetworkManager::LocalPlayer() const {
    for (auto& [netId, ref] : m_impl->identities)
        if (ref && ref->isLocalPlayer()) return ref.get();
    return nullptr;
}

NetworkIdentity* NetworkManager::FindIdentity(std::uint32_t netId) const {
    auto it = m_impl->identities.find(netId);
    return it == m_impl->identities.end() ? nullptr : it->second.get();
}

std::vector<NetworkIdentity*> NetworkManager::Identities() const {
    std::vector<NetworkIdentity*> out;
    for (auto& [netId, ref] : m_impl->identities)
        if (ref) out.push_back(ref.get());
    return out;
}

// An owner of kNoConnection leaves the object to the server. Any other owner must be a present
// connection, though it need not be ready yet. Null means that nothing was spawned.
NetworkIdentity* NetworkManager::Spawn(std::string_view path, Vector3 position, Quaternion rotation, int owner) {
    Impl& m = *m_impl;
    if (!m.server) {
        m.log().Warning("Spawn('" + std::string(path) + "'): only a server spawns networked objects");
        return nullptr;
    }
    if (owner != kNoConnection && !m.connections.count(owner)) {
        m.log().Warning("Spawn('" + std::string(path) + "'): no connection " + std::to_string(owner));
        return nullptr;
    }
    return m.SpawnOnServer(std::string(path), position, rotation, owner, false);
}

void NetworkManager::Despawn(NetworkIdentity& identity) {
    if (identity.isServer() && m_impl->server) m_impl->DespawnOnServer(identity, true);
    else m_engine.log().Warning("Despawn: only the server despawns networked objects", &identity);
}

const NetworkStats& NetworkManager::stats() const { return m_impl->stats; }

void NetworkManager::ReportRefusal(std::string_view kind, std::string_view text) {
    m_impl->Refuse(kind, std::string(text));
}

void NetworkManager::BeginFrame() { m_impl->Service(); }

// Flushing here sends what the frame's game code queued, without waiting for the next BeginFrame.
// By now no event handler runs, so the stopped transports can be destroyed.
void NetworkManager::EndFrame() {
    Impl& m = *m_impl;
    if (m.server) m.server->Flush();
    if (m.client) m.client->Flush();
    m.retired.clear();
}

void NetworkManager::SceneUnloading() {
    Impl& m = *m_impl;
    // Without this return the client would drop its connection in the middle of the load that the
    // welcome asked for.
    if (m.followingScene) return; // the client is loading the server's scene
    if (mode() == NetworkMode::Offline) return;
    m.log().Info(std::string("Network ") + NetworkModeName(mode()) + " stopped: the scene is unloaded");
    // The clients stop before the server, so the local client's objects are despawned while the
    // server can still tell the others. StopServer returns at once if no server runs.
    if (m.localClient) m.StopLocalClient();
    if (m.clientState != Impl::ClientState::Off) m.StopRemoteClient(DisconnectReason::SceneChanged, true);
    m.StopServer(DisconnectReason::ServerStopped);
}

void NetworkManager::SceneLoaded() {
    Impl& m = *m_impl;
    // The scene's settings for the layer, checked where they are read.
    Scene& s = m_engine.scene();
    // A wrong type is only reported and does not stop the scene from loading; a missing setting is
    // no error here.
    if (const DataValue* cs = s.settings().Find("clientServer")) {
        const DataValue* t = cs->isObject() ? cs->Find("playerTemplate") : nullptr;
        if (!cs->isObject())
            m.log().Error("scene '" + s.name() + "': settings.clientServer: expected an object, got " + cs->kindName());
        else if (t && !t->isString())
            m.log().Error("scene '" + s.name() + "': settings.clientServer.playerTemplate: expected a template path, got " +
                          t->kindName());
    }
    // Second half of following the server's scene. Ready is held back until now because the server
    // answers it with its objects, which belong in the new scene. The connection may have ended
    // during the load, so the state is tested before sending.
    if (m.followingScene) {
        m.followingScene = false;
        m.followRequested = false;
        if (m.client && m.clientState == Impl::ClientState::Connected) {
            std::vector<std::uint8_t> ready = Encode(ReadyMsg{});
            m.client->Send(1, NetChannel::Reliable, ready.data(), ready.size());
        }
    }
}

// ---------------------------------------------------------------- starting and stopping

bool NetworkManager::Impl::Start(bool host) {
    const char* who = host ? "Host" : "Server";
    // Server and remote client share the one identities map, so a game runs only one of them at a
    // time.
    if (server || clientState != ClientState::Off) {
        log().Warning(std::string(who) + ": the game runs as " + NetworkModeName(self.mode()) + " already; stop it first");
        return false;
    }
    std::string error;
    // The transport gets four places more than the limit, so that a peer over it can still connect
    // and be told ServerFull by HandleServerEvent. With a limit of 8 it takes 12.
    server = Transport::Listen(self.bindAddress, self.port, std::size_t(self.limits.maxConnections) + 4, self.limits,
                               self.timeoutMs, error);
    if (!server) {
        log().Error(std::string(who) + ": " + error);
        return false;
    }
    nextSpawnPoint = 0;
    log().Info(std::string(who) + ": listening on " + self.bindAddress + ":" + std::to_string(server->port()) +
               " (scene '" + engine.scene().name() + "')");
    if (PlayerTemplatePath().empty())
        log().Warning(std::string(who) +
                      ": no player template (NetworkManager::playerTemplate or the scene's "
                      "settings.clientServer.playerTemplate); connections get no player object");
    // The local client has no handshake: its connection is entered by hand and ready at once.
    // Objects that exist already get their flags set anew, now that a client side runs, and the
    // player is made before onServerConnect so that listeners can find it.
    if (host) {
        localClient = true;
        lastReason = DisconnectReason::None;
        Connection& c = connections[kLocalConnection];
        c.id = kLocalConnection;
        c.address = "local";
        c.local = true;
        c.ready = true;
        for (auto& [netId, ref] : identities)
            if (ref) ApplyFlags(*ref);
        SpawnPlayer(c);
        self.onServerConnect.Invoke(kLocalConnection);
        // A listener of onServerConnect may have stopped the client, so the flag is read again.
        if (localClient) self.onClientConnect.Invoke();
    }
    return true;
}

bool NetworkManager::Impl::StartRemoteClient() {
    std::string error;
    std::uint16_t port = self.port;
    std::string host;
    if (!SplitAddress(self.networkAddress, host, port, error)) {
        log().Warning("Client: cannot connect to '" + self.networkAddress + "': " + error);
        return false;
    }
    serverHost = host;
    serverPort = port;
    serverIp = 0;
    lastReason = DisconnectReason::None;
    log().Info("Client: connecting to " + host + ":" + std::to_string(port));
    // An address in numbers needs no resolver and connects at once. ConnectResolved may fail on
    // the spot and set the state back to Off, which makes this return false, after
    // onClientDisconnect has already been called.
    if (ParseIPv4(host, serverIp)) {
        clientState = ClientState::Connecting;
        ConnectResolved();
        return clientState != ClientState::Off;
    }
    clientState = ClientState::Resolving;
    resolution = std::make_shared<Resolution>();
    // The thread holds its own share of the Resolution and a copy of the host, and nothing of the
    // manager. The client may therefore stop, or the manager go, while the resolver still works;
    // the late result is then read by no one.
    std::thread([r = resolution, host] {
        std::uint32_t ip = 0;
        std::string err;
        const bool ok = ResolveIPv4(host, ip, err);
        // The slow lookup ran without the lock; it is held only to hand over the results, so
        // Service never waits for the resolver.
        std::lock_guard lock(r->mutex);
        r->ok = ok;
        r->ipv4 = ip;
        r->error = err;
        r->done = true;
    }).detach();
    return true;
}

void NetworkManager::Impl::ConnectResolved() {
    std::string error;
    // kConnectData goes with the connection request, and the server compares it with its own to
    // refuse another protocol version.
    client = Transport::Connect(serverIp, serverPort, kConnectData, self.limits, self.connectTimeoutMs, self.timeoutMs, error);
    if (!client) {
        log().Warning("Client: cannot connect to " + serverHost + ":" + std::to_string(serverPort) + ": " + error);
        StopRemoteClient(DisconnectReason::ConnectFailed, false);
        return;
    }
    clientState = ClientState::Connecting;
}

void NetworkManager::Impl::StopServer(DisconnectReason why) {
    if (!server) return;
    // Must come while server is still set, since despawning the local player's objects tells the
    // remote clients. It also removes connection 0 and reports it, so the list of ids below does
    // not hold it again.
    if (localClient) StopLocalClient();
    // The server's objects go with it; the clients drop their copies when their connection ends.
    std::vector<Ref<NetworkIdentity>> all;
    // A copy, because despawning and the game code it calls may change the map during the loop.
    for (auto& [netId, ref] : identities) all.push_back(ref);
    for (auto& ref : all)
        if (ref && ref->isServer()) DespawnOnServer(*ref, false);
    std::vector<int> ids;
    for (auto& [id, c] : connections) ids.push_back(id);
    connections.clear();
    server->Close(ReasonData(why));
    // The stop may come from inside a handler whose event still belongs to this transport, so it
    // is kept alive instead of destroyed. The move leaves server null, which makes mode() Offline.
    retired.push_back(std::move(server));
    log().Info("Server: stopped");
    // Listeners are called last, when the server is fully down, so one of them may start a new
    // session. The ids were saved because the connections are already cleared.
    if (!closing)
        for (int id : ids) self.onServerDisconnect.Invoke(id);
}

void NetworkManager::Impl::StopLocalClient() {
    if (!localClient) return;
    // Cleared first, so a callback that stops the client again returns at once and sees no local
    // client any more.
    localClient = false;
    auto it = connections.find(kLocalConnection);
    // The local player's objects go; the rest lose their client side.
    std::vector<Ref<NetworkIdentity>> all;
    for (auto& [netId, ref] : identities) all.push_back(ref);
    for (auto& ref : all) {
        if (!ref) continue;
        if (ref->ownerConnection() == kLocalConnection) {
            DespawnOnServer(*ref, true);
            continue;
        }
        // OnStopClient runs before ApplyFlags, while the object still counts as a client object.
        // The callback may destroy the object, hence the new test of ref after it.
        for (auto& b : ref->m_behaviours)
            if (b && ref->isClient()) b->OnStopClient();
        if (ref) ApplyFlags(*ref);
    }
    if (it != connections.end()) connections.erase(kLocalConnection);
    lastReason = DisconnectReason::ClientStopped;
    log().Info("Host: the local client stopped");
    if (closing) return;
    self.onServerDisconnect.Invoke(kLocalConnection);
    self.onClientDisconnect.Invoke(DisconnectReasonText(DisconnectReason::ClientStopped));
}

void NetworkManager::Impl::StopRemoteClient(DisconnectReason why, bool tellServer) {
    // The state goes to Off before any callback, so a stop from inside one ends here and
    // onClientDisconnect is called once per session.
    if (clientState == ClientState::Off) return;
    const bool wasConnected = clientState == ClientState::Connected;
    const std::string where = serverHost + ":" + std::to_string(serverPort);
    clientState = ClientState::Off;
    // Drops this side's share only; a resolver thread still at work keeps its own and ends by
    // itself.
    resolution.reset();
    followingScene = followRequested = false;
    if (client) {
        // tellServer is false when the link is already gone or was never made; there is no one to
        // tell then.
        if (tellServer) client->Close(ReasonData(why));
        retired.push_back(std::move(client));
    }
    std::vector<Ref<NetworkIdentity>> all;
    for (auto& [netId, ref] : identities) all.push_back(ref);
    for (auto& ref : all)
        if (ref) DespawnOnClient(*ref);
    identities.clear();
    clientConnection = kNoConnection;
    lastReason = why;
    const std::string text = DisconnectReasonText(why);
    // Ends that someone asked for are logged as information, failures as warnings.
    if (why == DisconnectReason::ClientStopped || why == DisconnectReason::ServerStopped || why == DisconnectReason::SceneChanged)
        log().Info("Client: disconnected from " + where + ": " + text);
    else if (!wasConnected && why == DisconnectReason::ConnectFailed)
        log().Warning("Client: cannot connect to " + where + ": " + text);
    else
        log().Warning("Client: disconnected from " + where + ": " + text);
    // Comes last, with the objects gone and lastReason set, so a listener may call StartClient
    // again.
    if (!closing) self.onClientDisconnect.Invoke(text);
}

// ---------------------------------------------------------------- servicing

void NetworkManager::Impl::Service() {
    if (clientState == ClientState::Resolving && resolution) {
        bool done, ok;
        std::string error;
        {
            // The results are copied in a block of their own because the lock must be released
            // before resolution.reset(), which may destroy the mutex. Until done is set, the
            // copied values are not used.
            std::lock_guard lock(resolution->mutex);
            done = resolution->done;
            ok = resolution->ok;
            serverIp = resolution->ipv4;
            error = resolution->error;
        }
        if (done) {
            resolution.reset();
            if (ok) {
                ConnectResolved();
            } else {
                log().Warning("Client: " + error);
                StopRemoteClient(DisconnectReason::ConnectFailed, false);
            }
        }
    }
    // SceneLoaded clears both flags when the load succeeds. If nothing is pending and they are
    // still set, the load ended without a scene, and the client would otherwise wait forever
    // without sending ready.
    if (followRequested && !engine.scenes().hasPending() && followingScene) {
        // The load of the server's scene was requested and did not happen: the scene is missing here.
        log().Warning("Client: cannot load the server's scene; disconnecting");
        StopRemoteClient(DisconnectReason::SceneChanged, true);
    }
    // The loops below test the pointer before each poll, because a handler may stop its side and
    // leave it null.
    TransportEvent e;
    while (server && server->Poll(e)) HandleServerEvent(e);
    while (client && client->Poll(e)) HandleClientEvent(e);
    retired.clear();
}

void NetworkManager::Impl::HandleServerEvent(const TransportEvent& e) {
    // A remote connection's id is its transport peer number, while the local client has an id of
    // its own outside the transport.
    const int id = int(e.peer);
    switch (e.kind) {
    case TransportEvent::Kind::Connected: {
        const std::string address = server->PeerAddress(e.peer);
        // A refused peer gets no entry in connections, so its later Disconnected event finds
        // nothing and raises no callback.
        if (e.data != kConnectData) {
            log().Info("Server: refused " + address + ": another protocol version");
            server->Disconnect(e.peer, ReasonData(DisconnectReason::VersionMismatch));
            return;
        }
        // The host's own client does not count: with a limit of 4, a host takes 4 remote clients
        // besides itself.
        std::size_t remote = 0;
        for (auto& [cid, c] : connections) remote += c.local ? 0 : 1;
        if (remote >= self.limits.maxConnections) {
            log().Info("Server: refused " + address + ": the server is full");
            server->Disconnect(e.peer, ReasonData(DisconnectReason::ServerFull));
            return;
        }
        Connection& c = connections[id];
        c.id = id;
        c.peer = e.peer;
        c.address = address;
        log().Info("Server: connection " + std::to_string(id) + " from " + address);
        // The welcome names the scene to follow. The connection is not ready yet, so it gets no
        // spawns or calls until its own ready message comes.
        WelcomeMsg w;
        w.connectionId = std::uint32_t(id);
        w.sceneIndex = engine.scene().buildIndex();
        w.sceneName = engine.scene().name();
        SendFromServer(c, NetChannel::Reliable, Encode(w));
        return;
    }
    case TransportEvent::Kind::Disconnected: {
        auto it = connections.find(id);
        if (it == connections.end()) return;
        // What the lost connection owned is despawned for everyone. The list is gathered first
        // because each despawn may change the map.
        std::vector<Ref<NetworkIdentity>> owned;
        for (auto& [netId, ref] : identities)
            if (ref && ref->ownerConnection() == id) owned.push_back(ref);
        for (auto& ref : owned)
            if (ref) DespawnOnServer(*ref, true);
        log().Info("Server: connection " + std::to_string(id) + " closed (" +
                   (e.data ? DisconnectReasonText(DisconnectReason(e.data)) : "lost") + ")");
        // Erased by id and not through the iterator, since sends and callbacks during the despawns
        // may have removed the entry already.
        connections.erase(id);
        self.onServerDisconnect.Invoke(id);
        return;
    }
    case TransportEvent::Kind::Received: {
        auto it = connections.find(id);
        if (it == connections.end()) return;
        // Counted before decoding, so malformed messages are in the totals too.
        ++stats.messagesIn;
        stats.bytesIn += e.size;
        MsgType type{};
        if (!PeekType(e.bytes, e.size, type)) return Refuse("malformed", "Server: an empty message from connection " + std::to_string(id));
        std::string error;
        if (type == MsgType::Ready) {
            ReadyMsg m;
            if (!Decode(e.bytes, e.size, m, Caps(), error))
                return Refuse("malformed", "Server: connection " + std::to_string(id) + ": " + error);
            // A repeated ready is ignored; otherwise the client would get all objects and a player
            // a second time.
            if (!it->second.ready) OnReady(it->second);
            return;
        }
        if (type == MsgType::Command) {
            CommandMsg m;
            if (!Decode(e.bytes, e.size, m, Caps(), error))
                return Refuse("malformed", "Server: connection " + std::to_string(id) + ": " + error);
            if (!it->second.ready)
                return Refuse("not_ready", "Server: command '" + m.name + "' from connection " + std::to_string(id) +
                                               " before it was ready");
            // The sender is the connection the transport reports, not something the message says,
            // and the ownership check in Dispatch rests on that.
            Dispatch(m, true, id);
            return;
        }
        Refuse("malformed", "Server: connection " + std::to_string(id) + " sent a message of type " +
                                std::to_string(int(type)) + ", which clients do not send");
        return;
    }
    }
}

// Ready is set first, so objects made from here on reach this client through SendToReady. Only the
// id is kept, because each send may close the connection and end c; it is looked up again after
// every step that can do so.
void NetworkManager::Impl::OnReady(Connection& c) {
    c.ready = true;
    const int id = c.id;
    // Every live object, in the order they were made, then the connection's player object.
    std::vector<Ref<NetworkIdentity>> all;
    for (auto& [netId, ref] : identities) all.push_back(ref);
    for (auto& ref : all) {
        auto it = connections.find(id);
        if (it == connections.end()) return; // closed while sending
        if (ref) SendFromServer(it->second, NetChannel::Reliable, Encode(SpawnMessage(*ref)));
    }
    auto it = connections.find(id);
    if (it == connections.end()) return;
    // The player comes after the existing objects, so the client already has those when its own
    // object arrives.
    SpawnPlayer(it->second);
    it = connections.find(id);
    if (it == connections.end()) return;
    NetworkIdentity* player = it->second.player.get();
    log().Info("Server: connection " + std::to_string(id) + " is ready" +
               (player ? "; its player object is '" + player->object().name() + "' (network id " +
                             std::to_string(player->netId()) + ")"
                       : std::string()));
    // Last of all, so a listener finds the connection ready and its player, if there is a template
    // for one, in place.
    self.onServerConnect.Invoke(id);
}

// The connection may be gone when this returns: one over its backlog is closed and erased here.
// Callers must not use c afterwards without looking it up again.
void NetworkManager::Impl::SendFromServer(Connection& c, NetChannel channel, const std::vector<std::uint8_t>& bytes) {
    if (c.local || !server) return;
    const SendResult r = server->Send(c.peer, channel, bytes.data(), bytes.size());
    switch (r) {
    case SendResult::Sent:
        ++stats.messagesOut;
        stats.bytesOut += bytes.size();
        return;
    case SendResult::TooLarge:
        Refuse("too_large", "Server: a message of " + std::to_string(bytes.size()) + " bytes is over the cap of " +
                                std::to_string(self.limits.maxMessageBytes));
        return;
    case SendResult::OverBudget:
        Refuse("output_budget", {});
        return;
    case SendResult::OverBacklog: {
        Refuse("output_backlog", "Server: connection " + std::to_string(c.id) + " does not keep up (" +
                                     std::to_string(server->Backlog(c.peer)) + " bytes waiting); it is closed");
        // Closed at once: what it owns goes, as for a lost connection.
        const std::uint32_t peer = c.peer;
        server->Disconnect(peer, ReasonData(DisconnectReason::OutputBacklog));
        // A made-up event takes the same path as a real loss, so the owned objects, the entry and
        // the callback are dealt with in one place. Should the transport report this peer later as
        // well, it finds no entry and nothing happens twice.
        TransportEvent gone;
        gone.kind = TransportEvent::Kind::Disconnected;
        gone.peer = peer;
        gone.data = ReasonData(DisconnectReason::OutputBacklog);
        HandleServerEvent(gone);
        return;
    }
    case SendResult::NoPeer:
    case SendResult::Failed:
        return;
    }
}

void NetworkManager::Impl::SendToReady(NetChannel channel, const std::vector<std::uint8_t>& bytes, int except) {
    // The ids are copied because SendFromServer may erase a connection, and not only the one it
    // sends to if a callback closes others.
    std::vector<int> ids;
    for (auto& [id, c] : connections)
        if (c.ready && !c.local && id != except) ids.push_back(id);
    for (int id : ids) {
        auto it = connections.find(id);
        if (it != connections.end()) SendFromServer(it->second, channel, bytes);
    }
}

void NetworkManager::Impl::HandleClientEvent(const TransportEvent& e) {
    switch (e.kind) {
    case TransportEvent::Kind::Connected:
        // A transport link is not yet a session; only the welcome makes the client Connected.
        clientState = ClientState::Handshaking;
        return;
    case TransportEvent::Kind::Disconnected: {
        // A link lost before it stood is a server that could not be reached, whatever number came
        // with it. From Handshaking on the number counts, which is how VersionMismatch and
        // ServerFull reach the player.
        const bool connecting = clientState == ClientState::Connecting;
        StopRemoteClient(connecting ? DisconnectReason::ConnectFailed : ReasonFromData(e.data), false);
        return;
    }
    case TransportEvent::Kind::Received:
        ++stats.messagesIn;
        stats.bytesIn += e.size;
        HandleClientMessage(e.bytes, e.size);
        return;
    }
}

void NetworkManager::Impl::HandleClientMessage(const std::uint8_t* data, std::size_t size) {
    MsgType type{};
    std::string error;
    if (!PeekType(data, size, type)) return Refuse("malformed", "Client: an empty message from the server");
    if (clientState == ClientState::Handshaking) {
        WelcomeMsg w;
        // Nothing but a welcome is accepted first. For a message of another type error stays
        // empty, as Decode is not run.
        if (type != MsgType::Welcome || !Decode(data, size, w, Caps(), error)) {
            Refuse("malformed", "Client: the server's first message is no welcome: " + error);
            StopRemoteClient(DisconnectReason::ProtocolViolation, true);
            return;
        }
        clientConnection = int(w.connectionId);
        clientState = ClientState::Connected;
        log().Info("Client: connected to " + serverHost + ":" + std::to_string(serverPort) + " as connection " +
                   std::to_string(clientConnection));
        // Follow the server's scene before its objects come.
        Scene& s = engine.scene();
        // The index decides when the server has one: 2 matches only build index 2, whatever the
        // names are. With a negative index the names are compared.
        const bool same = w.sceneIndex >= 0 ? s.buildIndex() == w.sceneIndex : s.name() == w.sceneName;
        SceneManager& scenes = engine.scenes();
        // The scene is here already, so ready goes out at once; in the loading branches
        // SceneLoaded sends it.
        if (same) {
            std::vector<std::uint8_t> ready = Encode(ReadyMsg{});
            client->Send(1, NetChannel::Reliable, ready.data(), ready.size());
        } else if (w.sceneIndex >= 0 && w.sceneIndex < scenes.sceneCount()) {
            log().Info("Client: loading the server's scene " + std::to_string(w.sceneIndex) + " ('" + w.sceneName + "')");
            // Both flags must be set before LoadScene, because SceneUnloading reads followingScene
            // to keep the connection.
            followingScene = followRequested = true;
            scenes.LoadScene(w.sceneIndex);
        } else if (scenes.IndexOf(w.sceneName) >= 0 || engine.assets().FileExists("scenes/" + w.sceneName, "json")) {
            log().Info("Client: loading the server's scene '" + w.sceneName + "'");
            followingScene = followRequested = true;
            scenes.LoadScene(std::string_view(w.sceneName));
        } else {
            log().Warning("Client: the server runs scene '" + w.sceneName + "', which this game does not have; "
                          "staying in '" + s.name() + "'");
            // Ready is sent all the same, so the client stays connected and gets the server's
            // objects in its own scene.
            std::vector<std::uint8_t> ready = Encode(ReadyMsg{});
            client->Send(1, NetChannel::Reliable, ready.data(), ready.size());
        }
        // May come before the server's scene is loaded and before any networked object has
        // arrived.
        self.onClientConnect.Invoke();
        return;
    }
    // Messages that come during the load are dropped; the server sends the live objects only after
    // ready.
    if (clientState != ClientState::Connected || followingScene) return;
    switch (type) {
    case MsgType::Spawn: {
        SpawnMsg m;
        if (!Decode(data, size, m, Caps(), error)) return Refuse("malformed", "Client: " + error);
        // Id 0 is refused along with ids in use, so a new object can never take the place of a
        // known one in the map.
        if (m.netId == 0 || identities.count(m.netId))
            return Refuse("malformed", "Client: the server spawned network id " + std::to_string(m.netId) + " twice");
        NetworkIdentity* id = Instantiate(m.templatePath, m.position, m.rotation, m.netId, m.owner,
                                          (m.flags & SpawnMsg::kPlayerObject) != 0, false, error);
        if (!id) return Refuse("bad_template", "Client: cannot make the server's object '" + m.templatePath + "': " + error,
                               LogLevel::Error);
        return;
    }
    case MsgType::Despawn: {
        DespawnMsg m;
        if (!Decode(data, size, m, Caps(), error)) return Refuse("malformed", "Client: " + error);
        auto it = identities.find(m.netId);
        if (it == identities.end()) return Refuse("unknown_object", {});
        // The reference is copied and the entry erased before the object ends, so code run by
        // DespawnOnClient no longer finds it under its id.
        Ref<NetworkIdentity> ref = it->second;
        identities.erase(it);
        if (ref) DespawnOnClient(*ref);
        return;
    }
    case MsgType::Call: {
        CallMsg m;
        if (!Decode(data, size, m, Caps(), error)) return Refuse("malformed", "Client: " + error);
        // Client calls have no sender, and Dispatch checks ownership only for commands.
        Dispatch(m, false, kNoConnection);
        return;
    }
    // A second welcome ends here as well: it is counted as malformed, and the connection stays
    // open.
    default:
        Refuse("malformed", "Client: the server sent a message of type " + std::to_string(int(type)));
        return;
    }
}

} // namespace propyard
