#pragma once
// The client-server layer: one server and its clients, each an engine of its own. A host is a server
// and a local client in one engine (the local client needs no socket); a dedicated server has no local
// client; a client connects to a server by address. Every player connection gets a player object made
// from the player template, on the server and on every client.
//
//   NetworkManager& net = NetworkManager::Of(*this);     // one per engine, outlives scene loads
//   net.networkAddress = "192.168.1.20";                 // or "host:port"
//   net.StartClient();                                   // StartHost(), StartServer()
//   if (net.IsClientConnected()) ...                     // IsClientActive() is true while connecting too
//
// Networked objects. An object spawned by the server (the player objects, and whatever the game spawns
// with NetworkManager::Spawn) carries a NetworkIdentity on its root: its network id, its owner
// connection and the tests below. Its components that derive from NetworkBehaviour send commands (from
// the owner's client to the server's copy) and client calls (from the server to the clients' copies)
// by name:
//
//   class Shooting : public NetworkBehaviour {
//       void OnFrame() override { if (hasAuthority() && input().GetMouseButtonDown(0)) SendCommand("CmdFire"); }
//       void CmdFire();                              // runs on the server's copy
//       void RpcShot(Vector3 point, Vector3 normal); // runs on each client's copy
//   };
//   ComponentType<Shooting, NetworkBehaviour>(types, "Shooting");
//   NetworkMessages<Shooting>(types)
//       .Command("CmdFire", &Shooting::CmdFire)                                  // channel 0: reliable
//       .ClientCall("RpcShot", &Shooting::RpcShot, NetChannel::Unreliable);      // channel 1
//
// Only names registered in a type's table can be called from the wire; a subtype inherits the table of
// its registered base. Handlers take their arguments by value or const reference, of the types bool,
// int, float, std::string, Vector3, Quaternion and ByteArray (see platform/clientserver/Arguments.h for
// the encoding). The receiver decodes them against the declared types; a message whose arguments do
// not decode (another type, another count, a length over its cap) is refused, counted in stats() and
// logged (at most once a second per kind of refusal). Commands are also refused and counted when the
// sender has no authority over the object: the server stamps every command with the connection it
// came in on, and the object's owner must be that connection.
//
// Channels: 0 is reliable and ordered (everything sent on it arrives once, in order); 1 is unreliable
// (a message may be lost, and one older than the newest already received is dropped; nothing is resent).
// A message larger than one datagram travels in fragments and is delivered whole or not at all, on both.
//
// Delivery: the manager services the network once per frame before the components' per-frame calls
// (unscaled: a time scale of 0 does not stop it) and delivers commands, client calls and spawns there,
// on the main thread, in the order they arrived. On a host, a command of the local client and a client
// call to the local client run at once, inside SendCommand / CallClients.
//
// Sessions belong to the scene they started in: when that scene is unloaded (another scene loads), the
// manager stops whatever runs. A client follows the server's scene: when the server runs another scene
// (by build index, or by name for scenes outside the build list), the client loads it before its
// objects are spawned.
//
// Settings: networkAddress, port, bindAddress, playerTemplate, limits and the timeouts below. The player
// template can also come from the scene: "settings": {"clientServer": {"playerTemplate":
// "resources/Net/Player"}}; the manager's own field wins when it is set. Player objects appear at the
// active objects tagged "SpawnPoint", in turn (at the template's own pose when there are none).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>
#include "platform/clientserver/Arguments.h"
#include "platform/engine/core/Component.h"
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/Event.h"
#include "platform/engine/core/Reflect.h"
#include "platform/engine/math/Math.h"

namespace propyard {

class NetworkIdentity;
class NetworkBehaviour;
class NetworkManager;

inline constexpr std::uint16_t kDefaultClientServerPort = 7777;
// Connection ids: the server numbers its remote connections 1, 2, 3 ... (never reused while it runs);
// the host's local client is connection 0; -1 is no connection (objects owned by the server).
inline constexpr int kNoConnection = -1;
inline constexpr int kLocalConnection = 0;

enum class NetChannel : std::uint8_t { Reliable = 0, Unreliable = 1 };
const char* NetChannelName(NetChannel channel);

enum class NetworkMode : std::uint8_t { Offline, Server, Host, Client };
const char* NetworkModeName(NetworkMode mode);

// Caps on what travels, and the output budget of every peer. Settings with sound defaults; every cap
// applies to what is sent and to what is received.
struct NetworkLimits {
    std::uint32_t maxMessageBytes = 1024 * 1024;  // one message (command, call, spawn) on the wire
    std::uint32_t maxByteArrayBytes = 512 * 1024; // one byte-array argument
    std::uint32_t maxStringBytes = 4096;          // one string argument
    std::uint32_t maxArguments = 16;              // arguments of one command or call
    std::uint32_t maxNameLength = 64;             // command and call names
    std::uint32_t maxPathLength = 256;            // template paths and scene names
    std::uint32_t maxConnections = 64;            // remote clients of a server; more are told it is full
    // Output budget per peer: unreliable messages over the rate, or while the peer's backlog (bytes
    // handed to the network and not yet delivered or acknowledged) is over the cap, are dropped and
    // counted ("output_budget"); a reliable message that would take the backlog over the cap closes
    // the connection instead ("output_backlog"), since dropping it would break its channel's order.
    std::uint32_t outputBytesPerSecond = 8 * 1024 * 1024; // bursts of up to one second's worth pass
    std::uint32_t maxOutputBacklogBytes = 16 * 1024 * 1024;
};

// Counters of one manager since it was made (they survive stops and starts). Refusal kinds:
// "no_authority", "unknown_object", "unknown_name", "bad_arguments", "malformed", "not_ready",
// "too_large", "output_budget", "output_backlog", "bad_template".
struct NetworkStats {
    std::uint64_t messagesIn = 0, messagesOut = 0; // network messages (the local client's do not count)
    std::uint64_t bytesIn = 0, bytesOut = 0;
    std::uint64_t commandsRun = 0, callsRun = 0;   // handler calls
    std::map<std::string, std::uint64_t, std::less<>> refusals;
    std::uint64_t Refusals(std::string_view kind) const;
};

// Why a client's connection ended (the server sends it along with the disconnect).
enum class DisconnectReason : std::uint8_t {
    None,
    ClientStopped,     // StopClient on this client
    ConnectFailed,     // the server could not be reached, or the address not resolved
    ConnectionLost,    // the server went silent
    ServerStopped,
    ServerFull,
    VersionMismatch,   // client and server speak different protocol versions
    ProtocolViolation, // the server refused what this client sent (or the reverse)
    OutputBacklog,     // the peer did not take what was sent to it fast enough
    SceneChanged,      // this engine loaded another scene
};
const char* DisconnectReasonText(DisconnectReason reason);

// One connection as the server sees it.
struct NetworkConnectionInfo {
    int id = kNoConnection;
    std::string address; // "ip:port", or "local" for the host's own client
    bool ready = false;  // the client has the server's scene loaded and gets the objects
};

namespace clientserver {
// One registered command or client call.
struct NetMethod {
    std::string name;
    bool command = false; // true: client to server; false: server to clients
    NetChannel channel = NetChannel::Reliable;
    bool excludeOwner = false; // client calls only: not to the owner's client
    std::vector<ArgType> signature;
    // Decodes the arguments and calls the handler on `target` (of the registered type); false, with the
    // reader's error set, when they do not decode (the handler is not called then).
    std::function<bool(Component& target, ArgReader& args)> invoke;
};
// The commands and client calls of one component type, kept in its TypeInfo.
struct NetTable {
    std::vector<NetMethod> methods;
    const NetMethod* Find(std::string_view name) const;
};
// The table of a type or of its nearest base that has one; null for none.
const NetMethod* FindNetMethod(const TypeInfo* type, std::string_view name);
NetTable& NetTableOf(TypeInfo& type);
} // namespace clientserver

// Registers the commands and client calls of component type T (registered with ComponentType first).
// A name is either a command or a client call of a type; a second registration of a name is ignored
// (the first stays). Names longer than NetworkLimits::maxNameLength cannot be sent.
template <class T> class NetworkMessages {
public:
    explicit NetworkMessages(TypeRegistry& r) : m_table(clientserver::NetTableOf(TypeOf(r))) {
        static_assert(std::is_base_of_v<NetworkBehaviour, T>, "commands and client calls belong to NetworkBehaviours");
    }
    // A command: sent by the owner's client, run on the server's copy, refused from other senders.
    template <class... A> NetworkMessages& Command(std::string name, void (T::*fn)(A...), NetChannel channel = NetChannel::Reliable) {
        return Add(std::move(name), fn, true, channel, false);
    }
    // A client call: sent by the server, run on every client's copy of the object, or on every one but
    // the owner's when excludeOwner is set.
    template <class... A> NetworkMessages& ClientCall(std::string name, void (T::*fn)(A...),
                                                      NetChannel channel = NetChannel::Reliable, bool excludeOwner = false) {
        return Add(std::move(name), fn, false, channel, excludeOwner);
    }

private:
    template <class... A> NetworkMessages& Add(std::string name, void (T::*fn)(A...), bool command, NetChannel channel, bool excludeOwner) {
        clientserver::NetMethod m;
        m.name = std::move(name);
        m.command = command;
        m.channel = channel;
        m.excludeOwner = excludeOwner;
        m.signature = {clientserver::ArgTraits<std::decay_t<A>>::type...};
        m.invoke = [fn](Component& target, clientserver::ArgReader& r) {
            std::tuple<std::decay_t<A>...> args;
            if (!clientserver::DecodeArguments(r, args)) return false;
            T& t = static_cast<T&>(target);
            std::apply([&](auto&... a) { (t.*fn)(a...); }, args);
            return true;
        };
        Insert(std::move(m));
        return *this;
    }
    // The registered type; a type never registered gets the registry's implicit entry (components
    // added from code), which a later ComponentType registration replaces: register the type first.
    static TypeInfo& TypeOf(TypeRegistry& r) {
        if (const TypeInfo* t = r.Find<T>()) return const_cast<TypeInfo&>(*t);
        std::unique_ptr<Component> (*make)() = nullptr;
        if constexpr (std::is_default_constructible_v<T>) make = [] { return std::unique_ptr<Component>(new T()); };
        return const_cast<TypeInfo&>(r.Implicit(typeid(T), make, [](Component* c) -> void* { return dynamic_cast<T*>(c); }));
    }
    void Insert(clientserver::NetMethod m);
    clientserver::NetTable& m_table;
};

// The network identity of a spawned object, on its root. It names the object on every peer (the same
// network id everywhere) and says what this engine's copy is. Every flag is false and netId() 0 on an
// object that was never spawned (a scene object, a template's own prototype).
class NetworkIdentity : public Component {
public:
    std::uint32_t netId() const { return m_netId; }
    // The connection whose client controls the object; kNoConnection for objects of the server.
    int ownerConnection() const { return m_owner; }
    // This copy is the server's (a dedicated server's or a host's).
    bool isServer() const { return m_isServer; }
    // This copy is a client's (a remote client's, or the host's while its local client runs).
    bool isClient() const { return m_isClient; }
    // This copy is the local player's own player object (on its client only; on a host, the host's).
    bool isLocalPlayer() const { return m_isLocalPlayer; }
    // This engine controls the object: the owner's client's copy; for objects of the server, the
    // server's copy. Commands are accepted from the owner's client only.
    bool hasAuthority() const { return m_hasAuthority; }
    bool isSpawned() const { return m_netId != 0; }
    // The object is the player object of its owner's connection.
    bool isPlayerObject() const { return m_isPlayerObject; }
    // The template path the object was made from, as every peer loads it.
    const std::string& templatePath() const { return m_templatePath; }
    // The networked components of the object's tree, in the order every peer numbers them.
    const std::vector<Ref<NetworkBehaviour>>& behaviours() const { return m_behaviours; }

    void OnDestroyed() override;

private:
    friend class NetworkManager;
    friend class NetworkBehaviour;
    std::uint32_t m_netId = 0;
    int m_owner = kNoConnection;
    bool m_isServer = false, m_isClient = false, m_isLocalPlayer = false, m_hasAuthority = false;
    bool m_isPlayerObject = false;
    std::string m_templatePath;
    std::vector<Ref<NetworkBehaviour>> m_behaviours;
    NetworkManager* m_manager = nullptr;
};

// Base of networked components: the tests of the object's identity, the start notifications, and
// sending the commands and client calls of the component's table. Components of objects that were
// never spawned (a physics gun in a single-player scene) can derive from it and use none of it: it
// adds no per-frame work and no callbacks of its own.
class NetworkBehaviour : public Component {
public:
    // The identity of the spawned object this component belongs to; null when it was never spawned.
    NetworkIdentity* identity() const { return m_identity.get(); }
    std::uint32_t netId() const { return identity() ? identity()->netId() : 0; }
    bool isServer() const { return identity() && identity()->isServer(); }
    bool isClient() const { return identity() && identity()->isClient(); }
    bool isLocalPlayer() const { return identity() && identity()->isLocalPlayer(); }
    bool hasAuthority() const { return identity() && identity()->hasAuthority(); }
    int ownerConnection() const { return identity() ? identity()->ownerConnection() : kNoConnection; }

    // The server started the object (server's copy): the layer has set up the identity and numbered
    // the behaviours before this runs, so the base's part is done; overrides need not call it. Runs
    // after OnCreated/OnEnabled and before OnStarted of the same spawn.
    virtual void OnStartServer() {}
    // The object appeared on a client (after OnStartServer on a host).
    virtual void OnStartClient() {}
    // On the client that owns it, after OnStartClient, when the object is its player object.
    virtual void OnStartLocalPlayer() {}
    // The object's server or client side ends (stop, despawn, disconnect), before it is destroyed.
    virtual void OnStopServer() {}
    virtual void OnStopClient() {}

    // Sends the command `name` of this component's table with the arguments to the server's copy.
    // False (and a warning, at most once a second per kind) when it cannot be sent: not a client,
    // no authority over the object, not a registered command, arguments that differ from the
    // declared ones, a message over its cap, or the output budget spent (unreliable commands).
    template <class... A> bool SendCommand(std::string_view name, const A&... args) {
        std::vector<std::uint8_t> encoded;
        std::vector<clientserver::ArgType> types = clientserver::EncodeArguments(encoded, args...);
        return SendEncoded(name, true, types, std::move(encoded));
    }
    // Server only: runs the client call `name` on every client's copy of the object (not the owner's
    // when the call is registered with excludeOwner). False (and a warning) as for SendCommand.
    template <class... A> bool CallClients(std::string_view name, const A&... args) {
        std::vector<std::uint8_t> encoded;
        std::vector<clientserver::ArgType> types = clientserver::EncodeArguments(encoded, args...);
        return SendEncoded(name, false, types, std::move(encoded));
    }
    // Server only: runs the client call `name` on the copy of one client, the connection `connection`
    // (the host's own client is kLocalConnection), whatever the call's excludeOwner says. For what
    // differs by listener (each gets what it can play). False (and a warning) as for CallClients, and
    // when that connection is not there or not ready.
    template <class... A> bool CallClient(int connection, std::string_view name, const A&... args) {
        std::vector<std::uint8_t> encoded;
        std::vector<clientserver::ArgType> types = clientserver::EncodeArguments(encoded, args...);
        return SendEncoded(name, false, types, std::move(encoded), connection);
    }
    // During a command's handler on the server: the connection it came from (stamped by the server);
    // kNoConnection elsewhere.
    int commandSender() const;

private:
    friend class NetworkManager;
    friend class NetworkIdentity;
    // `target`: one connection for CallClient, kNobody (every client) otherwise.
    bool SendEncoded(std::string_view name, bool command, const std::vector<clientserver::ArgType>& types,
                     std::vector<std::uint8_t> encoded, int target = kNoConnection - 1);
    Ref<NetworkIdentity> m_identity;
    std::uint8_t m_index = 0;
};

class NetworkManager : public EngineModule {
public:
    explicit NetworkManager(Engine& engine);
    ~NetworkManager() override; // stops whatever runs, telling the peers
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;
    // The manager of a component's engine (installed on first use).
    static NetworkManager& Of(Engine& e);
    static NetworkManager& Of(Component& c);
    Engine& engine() const { return m_engine; }

    // The server a client connects to: a host name or IPv4 address, optionally with ":port" (which
    // then wins over `port`). Read when a client starts.
    std::string networkAddress = "localhost";
    // The port a server listens on and a client connects to (0: a server takes a free port the OS picks;
    // read it back with serverPort()).
    std::uint16_t port = kDefaultClientServerPort;
    // The interface a server listens on; "0.0.0.0" for every one (LAN play), "127.0.0.1" for this machine.
    std::string bindAddress = "0.0.0.0";
    // The template of the player objects, by asset path; empty: the scene's setting.
    std::string playerTemplate;
    NetworkLimits limits;
    // A player object is spawned at the next object tagged "SpawnPoint" in turn at least this far
    // (metres, across the ground) from every other player; when every point is taken, beside one.
    float spawnClearance = 1.0f;
    int connectTimeoutMs = 5000; // a client that got no answer in this time gives up (ConnectFailed)
    int timeoutMs = 10000;       // a peer silent for this long is dropped (ConnectionLost)

    // Starting. Each returns false (with the reason logged) when it cannot start, and when something
    // already runs (stop it first). A client's start succeeds once it is connecting: the connection
    // completes, or fails, later (onClientConnect, onClientDisconnect).
    bool StartHost();
    bool StartServer();
    bool StartClient();
    // Stopping. Each does nothing when its part does not run. StopServer also ends the host's local
    // client; StopClient on a host ends only the local client (its player object goes), the server
    // goes on; StopHost ends both.
    void StopHost();
    void StopServer();
    void StopClient();

    NetworkMode mode() const;
    bool IsServerActive() const;
    // A client is connecting or connected (the host's local client included).
    bool IsClientActive() const;
    // A client is connected: the server accepted it (always, for the host's local client).
    bool IsClientConnected() const;
    // The transport in use as text: "ENet UDP, port 7777" for a server or host, "ENet UDP, server
    // 10.0.0.2:7777" for a client, "none" offline.
    std::string TransportText() const;
    // The port the server listens on (0 while no server runs).
    std::uint16_t serverPort() const;
    // This client's connection id (kLocalConnection on a host; kNoConnection while not connected).
    int connectionId() const;
    // Why the last client connection ended (None while it runs or before the first).
    DisconnectReason lastDisconnectReason() const;

    // Server side: the connections (the host's local client first), and a connection's player object.
    std::vector<NetworkConnectionInfo> Connections() const;
    NetworkIdentity* PlayerObject(int connection) const;
    // Client side: the local player's player object (null until it is spawned).
    NetworkIdentity* LocalPlayer() const;
    // The spawned objects of this engine by network id.
    NetworkIdentity* FindIdentity(std::uint32_t netId) const;
    std::vector<NetworkIdentity*> Identities() const;

    // Server only: makes a networked object from the template at `path` on the server and on every
    // ready client, owned by `owner` (a connection, or kNoConnection for the server). Null (logged)
    // when no server runs or the template does not load. Destroying the object on the server (or
    // Despawn) removes it everywhere.
    NetworkIdentity* Spawn(std::string_view path, Vector3 position, Quaternion rotation, int owner = kNoConnection);
    void Despawn(NetworkIdentity& identity);

    const NetworkStats& stats() const;
    // Counts a refusal that a handler decides itself (a command whose arguments decode but make no
    // sense) in stats() under `kind`, with a warning at most once a second per kind (none for empty text).
    void ReportRefusal(std::string_view kind, std::string_view text = {});

    // Server side: a connection is ready (its player object exists), and a connection ended.
    Event<int> onServerConnect;
    Event<int> onServerDisconnect;
    // Client side: the server accepted this client; this client's connection ended (the reason's text).
    Event<> onClientConnect;
    Event<std::string> onClientDisconnect;

    // Engine side.
    void BeginFrame() override;
    void EndFrame() override;
    void SceneUnloading() override;
    void SceneLoaded() override;

    struct Impl;

private:
    friend class NetworkIdentity;
    friend class NetworkBehaviour;
    Engine& m_engine;
    std::unique_ptr<Impl> m_impl;
};

// The engine's manager, or null when none is installed.
NetworkManager* FindClientServer(Engine& e);
// Registers NetworkIdentity, NetworkBehaviour and NetworkTransform with their fields and messages.
void RegisterClientServerTypes(TypeRegistry& r);
// Registers the types (once) and adds the manager (once).
NetworkManager& InstallClientServer(Engine& engine);

template <class T> void NetworkMessages<T>::Insert(clientserver::NetMethod m) {
    if (m_table.Find(m.name)) return; // refused: the first registration stays (see NetTableOf)
    m_table.methods.push_back(std::move(m));
}

} // namespace propyard

#include "platform/clientserver/NetworkTransform.h"
