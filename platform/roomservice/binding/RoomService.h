#pragma once
// The engine side of the room service (included by platform/roomservice.h): one service client per
// engine, networked views, networked instantiation and destruction, remote calls, player properties,
// scene synchronisation, pose replication and the callback base of components.
//
//   RoomService& rooms = RoomService::Of(*this);
//   rooms.ConnectUsingSettings();                        // OnConnectedToMaster follows
//   SceneObject* manager = rooms.Instantiate("Spawnables/PlayerManager", {}, Quaternion::identity());
//   view->RPC("RPC_TakeDamage", RpcTarget::To(view->owner()), damage);
//
// Everything runs on the engine's main thread. The service is serviced once per frame, before any
// component's per-frame call (EngineModule::BeginFrame), on unscaled time: a time scale of 0 does not
// stop the network. Every callback, remote call, networked instantiation and destruction that arrives
// is delivered then, in the order in which the server sent it.
//
// A connection that drops, or that is silent when the app comes back from the background
// (engine.applicationPaused), is restored by the service itself while the server keeps the player's
// place (status() says Reconnecting meanwhile): the room, its players and objects stay in the scene,
// and what changed comes as the usual callbacks once it is back.
//
// Which server: `--room-server HOST[:PORT]` on the command line, else the stored setting "Room Server",
// else a room server on this machine (port 5056); when none answers there, the service starts one in
// its own process (the embedded server), which listens on loopback only unless the stored setting
// "Room Server Open" (SetOpenToLan) opens it to the local network.
#include "platform/engine/core/Component.h"
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/Registry.h"
#include "platform/engine/math/Math.h"
#include "platform/roomservice.h"
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace propyard {

class SceneObject;
class RoomService;
class RoomView;

// Boxed values of properties, remote-call arguments and instantiation data (see roomservice::Value).
using RoomValue = roomservice::Value;
using RoomValues = roomservice::ValueArray;
using RoomProperties = roomservice::Properties;
using RoomInfo = roomservice::RoomInfo;
using RoomOptions = roomservice::RoomOptions;
namespace RoomReturnCode = roomservice::ReturnCode;

// ----- Players -----

// A player of the current room. The service keeps one record per player and replaces its name and
// properties as the server reports changes; handles stay readable after the player left.
class RoomPlayer {
public:
    int actorNumber() const { return m_actor; }        // 1, 2, 3 ... in the order of joining the room
    const std::string& name() const { return m_name; } // the display name
    const RoomProperties& properties() const { return m_properties; }
    // The property under `key`, or null.
    const RoomValue* Property(std::string_view key) const;
    bool isLocal() const { return m_local; }
    bool isMasterClient() const { return m_master; }
    // False once the player left the room, or the local client did.
    bool inRoom() const { return m_inRoom; }
    // Its connection dropped: it keeps its place, objects and properties until it comes back (or
    // leaves when the server's reconnect window ends).
    bool isInactive() const { return m_inactive; }

private:
    friend class RoomService;
    int m_actor = 0;
    std::string m_name;
    RoomProperties m_properties;
    bool m_local = false, m_master = false, m_inRoom = true, m_inactive = false;
};

// Stands for one player of the room. Two handles are the same player exactly when they are equal
// (identity: the service hands out one record per player and room stay), so handles serve as map keys.
// A default handle is none.
class PlayerHandle {
public:
    PlayerHandle() = default;
    explicit PlayerHandle(std::shared_ptr<const RoomPlayer> p) : m_p(std::move(p)) {}
    const RoomPlayer* get() const { return m_p.get(); }
    const RoomPlayer* operator->() const { return m_p.get(); }
    const RoomPlayer& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    friend bool operator==(const PlayerHandle& a, const PlayerHandle& b) { return a.m_p == b.m_p; }
    friend bool operator<(const PlayerHandle& a, const PlayerHandle& b) { return a.m_p < b.m_p; }
    struct Hash {
        std::size_t operator()(const PlayerHandle& h) const { return std::hash<const void*>()(h.m_p.get()); }
    };

private:
    std::shared_ptr<const RoomPlayer> m_p;
};

// ----- Connection state, for the lobby -----

enum class RoomConnectionState {
    Disconnected,   // not started, or Disconnect was called
    FindingServer,  // asking whether a room server answers on this machine
    StartingServer, // none did: starting the embedded one
    Connecting,     // connecting to `server`
    Connected,      // connected and accepted (OnConnectedToMaster has run)
    Failed,         // see `failure`
    // The connection dropped (or was silent when the app came back from the background): the service
    // is restoring it by itself, with the player's place in the room; the room and its objects stay
    // as they were meanwhile ("Reconnecting..."). Connected again once it is back, or Failed.
    Reconnecting,
};
const char* RoomConnectionStateName(RoomConnectionState s);

// Why something failed. Connection failures end the connection (OnDisconnected); room failures do not
// (OnCreateRoomFailed / OnJoinRoomFailed), but are kept in the status all the same.
enum class RoomFailure {
    None,
    ServerUnreachable, // no answer from the server
    ServerNotStarted,  // no server answered on this machine and the embedded one could not start
    BadServerAddress,  // the named server is not HOST[:PORT]
    ConnectionLost,    // the connection timed out or broke
    ServerShutdown,    // the server stopped
    ServerFull,        // the server accepts no more clients
    VersionMismatch,   // the server runs another version of the game
    Kicked,            // the server closed the connection (see the message)
    RoomFull,
    RoomNotFound,
    RoomClosed,
    RoomNameTaken,
    BadRoomName,
    RoomRefused, // any other refused create or join (the message says why)
};
// A short text for the player: "Server unreachable", "Room full", "Room not found", "Room closed",
// "Connection lost", ...
const char* RoomFailureText(RoomFailure f);
// The failure of a refused create or join by its return code.
RoomFailure RoomFailureOfReturnCode(std::int16_t code);

struct RoomConnectionStatus {
    RoomConnectionState state = RoomConnectionState::Disconnected;
    std::string server;     // "HOST:PORT" of the server connected to, or being tried
    bool embedded = false;  // that server runs in this process
    bool openToLan = false; // the embedded server listens on the local network, not only on this machine
    RoomFailure failure = RoomFailure::None; // the last failure; None again after the next success
    // For the player: RoomFailureText, then what the server or the system said, if anything
    // ("Server unreachable: 192.168.1.20:5056", "Room full").
    std::string failureMessage;
};

// ----- Remote calls -----

// Whom a remote call goes to. Every call goes through the server, so all receivers see one order; a
// call to all reaches the caller too, after the server.
struct RpcTarget {
    enum class Kind : std::uint8_t { Player, Others, All };
    Kind kind = Kind::All;
    PlayerHandle player; // for Kind::Player
    static RpcTarget To(PlayerHandle p) { return {Kind::Player, std::move(p)}; }
    static RpcTarget Others() { return {Kind::Others, {}}; }
    static RpcTarget All() { return {Kind::All, {}}; }
};

// What a remotely called method may take as its last parameter (const RemoteCallInfo&).
struct RemoteCallInfo {
    PlayerHandle sender; // the sender as the server stamped it; none when it has left the room since
    int senderActor = 0;
    int viewId = 0;
};

// How argument types travel: int (32-bit), float, bool, std::string, Vector3, byte arrays, and boxed
// values or arrays of them as they are. A received argument must hold exactly the declared type (an
// int is no float): nothing is converted. Floats and vectors must be finite.
template <class T, class = void> struct RemoteArg;
inline bool IsFiniteValue(float f) {
    return std::isfinite(f);
}
template <> struct RemoteArg<int> {
    static constexpr const char* name = "int";
    static bool From(const RoomValue& v, int& out) {
        if (const auto* p = v.Get<std::int32_t>()) return out = *p, true;
        return false;
    }
    static RoomValue To(int v) { return RoomValue(static_cast<std::int32_t>(v)); }
};
template <> struct RemoteArg<float> {
    static constexpr const char* name = "float";
    static bool From(const RoomValue& v, float& out) {
        if (const auto* p = v.Get<float>(); p && IsFiniteValue(*p)) return out = *p, true;
        return false;
    }
    static RoomValue To(float v) { return RoomValue(v); }
};
template <> struct RemoteArg<bool> {
    static constexpr const char* name = "bool";
    static bool From(const RoomValue& v, bool& out) {
        if (const auto* p = v.Get<bool>()) return out = *p, true;
        return false;
    }
    static RoomValue To(bool v) { return RoomValue(v); }
};
template <> struct RemoteArg<std::string> {
    static constexpr const char* name = "string";
    static bool From(const RoomValue& v, std::string& out) {
        if (const auto* p = v.Get<std::string>()) return out = *p, true;
        return false;
    }
    static RoomValue To(const std::string& v) { return RoomValue(v); }
};
template <> struct RemoteArg<Vector3> {
    static constexpr const char* name = "Vector3";
    static bool From(const RoomValue& v, Vector3& out) {
        if (const auto* p = v.Get<roomservice::Float3>();
            p && IsFiniteValue(p->x) && IsFiniteValue(p->y) && IsFiniteValue(p->z))
            return out = {p->x, p->y, p->z}, true;
        return false;
    }
    static RoomValue To(Vector3 v) { return RoomValue(roomservice::Float3{v.x, v.y, v.z}); }
};
template <> struct RemoteArg<RoomValue::Bytes> {
    static constexpr const char* name = "bytes";
    static bool From(const RoomValue& v, RoomValue::Bytes& out) {
        if (const auto* p = v.Get<RoomValue::Bytes>()) return out = *p, true;
        return false;
    }
    static RoomValue To(const RoomValue::Bytes& v) { return RoomValue(v); }
};
template <> struct RemoteArg<RoomValues> {
    static constexpr const char* name = "array";
    static bool From(const RoomValue& v, RoomValues& out) {
        if (const auto* p = v.Get<RoomValues>()) return out = *p, true;
        return false;
    }
    static RoomValue To(const RoomValues& v) { return RoomValue(v); }
};
template <> struct RemoteArg<RoomValue> {
    static constexpr const char* name = "value";
    static bool From(const RoomValue& v, RoomValue& out) { return out = v, true; }
    static RoomValue To(const RoomValue& v) { return v; }
};
// Boxes one call argument as RemoteArg does (other integers as int, double as float, any text as string).
template <class A> RoomValue ToRoomValue(const A& a) {
    using D = std::decay_t<A>;
    if constexpr (std::is_same_v<D, bool>)
        return RemoteArg<bool>::To(a);
    else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>)
        return RemoteArg<int>::To(static_cast<int>(a));
    else if constexpr (std::is_floating_point_v<D>)
        return RemoteArg<float>::To(static_cast<float>(a));
    else if constexpr (std::is_convertible_v<const A&, std::string_view>)
        return RoomValue(std::string_view(a));
    else
        return RemoteArg<D>::To(a);
}

// The remotely callable methods of one component type: method name -> member function with typed
// arguments, kept in the type's TypeInfo. Only names in these tables are called from the wire. Filled
// from each subsystem's explicit registration table, beside its component types (register the type
// first; a type registered with a base also answers to the base's methods):
//
//   RemoteCalls<PlayerController>(r).Add("RPC_TakeDamage", &PlayerController::RPC_TakeDamage);
struct RemoteMethod {
    std::string name;
    std::string signature; // "(float, info)", for messages
    // Decodes the arguments and calls the method of `target` (of the registered type); false, with the
    // reason, when they do not fit the signature (the method is not called then).
    std::function<bool(Component& target, const RoomValues& args, const RemoteCallInfo& info,
                       std::string& why)>
        invoke;
};
struct RemoteCallTable {
    std::vector<RemoteMethod> methods;
    const RemoteMethod* Find(std::string_view name) const;
};
RemoteCallTable& RemoteCallTableOf(TypeInfo& type);
// The method of a type or of its nearest base that has one of that name; null for none.
const RemoteMethod* FindRemoteMethod(const TypeInfo* type, std::string_view name);

template <class T> class RemoteCalls {
public:
    explicit RemoteCalls(TypeRegistry& r) : m_table(RemoteCallTableOf(TypeOf(r))) {}

    // `fn` takes arguments of RemoteArg's types, optionally followed by `const RemoteCallInfo&`. A second
    // method of the same name on the type is ignored (the first stays).
    template <class... A> RemoteCalls& Add(std::string name, void (T::*fn)(A...)) {
        if (m_table.Find(name)) return *this;
        RemoteMethod m;
        m.name = std::move(name);
        m.signature = Signature<A...>();
        m.invoke = [fn](Component& target, const RoomValues& args, const RemoteCallInfo& info,
                        std::string& why) {
            T* object = dynamic_cast<T*>(&target);
            if (!object) {
                why = "the component is of another type";
                return false;
            }
            return Invoke(object, fn, args, info, why, std::index_sequence_for<A...>());
        };
        m_table.methods.push_back(std::move(m));
        return *this;
    }

private:
    template <class X> static constexpr bool IsInfo = std::is_same_v<std::decay_t<X>, RemoteCallInfo>;
    template <class... A> static constexpr std::size_t WireCount() {
        constexpr std::size_t n = sizeof...(A);
        if constexpr (n == 0)
            return 0;
        else
            return IsInfo<std::tuple_element_t<n - 1, std::tuple<A...>>> ? n - 1 : n;
    }
    template <class... A> static std::string Signature() {
        std::string s = "(";
        ((s += (s.size() > 1 ? ", " : "") + std::string(NameOf<A>())), ...);
        return s + ")";
    }
    template <class X> static const char* NameOf() {
        if constexpr (IsInfo<X>)
            return "info";
        else
            return RemoteArg<std::decay_t<X>>::name;
    }
    template <class... A, std::size_t... I>
    static bool Invoke(T* object, void (T::*fn)(A...), const RoomValues& args, const RemoteCallInfo& info,
                       std::string& why, std::index_sequence<I...>) {
        constexpr std::size_t wire = WireCount<A...>();
        if (args.size() != wire) {
            why = "takes " + std::to_string(wire) + " argument" + (wire == 1 ? "" : "s") + " " +
                  Signature<A...>() + ", got " + std::to_string(args.size());
            return false;
        }
        std::tuple<std::decay_t<A>...> values;
        bool ok = true;
        ((ok = ok && Decode<I>(std::get<I>(values), args, info, why)), ...);
        if (!ok) return false;
        (object->*fn)(std::get<I>(values)...);
        return true;
    }
    template <std::size_t I, class X>
    static bool Decode(X& out, const RoomValues& args, const RemoteCallInfo& info, std::string& why) {
        if constexpr (IsInfo<X>) {
            out = info;
            return true;
        } else {
            if (RemoteArg<X>::From(args[I], out)) return true;
            const roomservice::ValueType got = args[I].type();
            const bool notFinite = (std::is_same_v<X, float> && got == roomservice::ValueType::Float) ||
                                   (std::is_same_v<X, Vector3> && got == roomservice::ValueType::Float3);
            why = "argument " + std::to_string(I + 1) + " must be " + RemoteArg<X>::name + ", got " +
                  (notFinite ? std::string("a value that is not finite") : roomservice::ValueTypeName(got));
            return false;
        }
    }

    // The registered type; a type never registered gets the registry's implicit entry (components added
    // from code), which a later ComponentType registration replaces: register the type first.
    static TypeInfo& TypeOf(TypeRegistry& r) {
        if (const TypeInfo* t = r.Find<T>()) return const_cast<TypeInfo&>(*t);
        std::unique_ptr<Component> (*make)() = nullptr;
        if constexpr (std::is_default_constructible_v<T>)
            make = [] { return std::unique_ptr<Component>(new T()); };
        return const_cast<TypeInfo&>(
            r.Implicit(typeid(T), make, [](Component* c) -> void* { return dynamic_cast<T*>(c); }));
    }

    RemoteCallTable& m_table;
};

// ----- The callback base -----

// A component that, while enabled, receives every service callback through its handlers. Components
// get the callbacks in the order in which they were enabled; one enabled during a callback gets the
// next one. A subclass that overrides OnEnabled or OnDisabled calls RoomBehaviour's first.
class RoomBehaviour : public Component {
public:
    void OnEnabled() override;
    void OnDisabled() override;
    RoomService& rooms() const;

    virtual void OnConnectedToMaster() {}
    virtual void OnJoinedLobby() {}
    // The whole room list each time (the rooms the lobby lists now), followed by the rooms this update
    // removed, which come with removedFromList set.
    virtual void OnRoomListUpdate(const std::vector<RoomInfo>& roomList) {}
    virtual void OnJoinedRoom() {}
    virtual void OnCreateRoomFailed(std::int16_t returnCode, const std::string& message) {}
    virtual void OnJoinRoomFailed(std::int16_t returnCode, const std::string& message) {}
    virtual void OnMasterClientSwitched(const PlayerHandle& newMasterClient) {}
    virtual void OnPlayerEnteredRoom(const PlayerHandle& newPlayer) {}
    // The player is still listed (and inRoom()) while this runs. A player whose connection dropped
    // leaves only when the server's reconnect window ends.
    virtual void OnPlayerLeftRoom(const PlayerHandle& otherPlayer) {}
    // Another player's connection dropped (isInactive() is set): it keeps its place and its objects; or
    // it came back.
    virtual void OnPlayerInactive(const PlayerHandle& player) {}
    virtual void OnPlayerReturned(const PlayerHandle& player) {}
    virtual void OnLeftRoom() {}
    // `changed` holds the keys of this write with their new values; the player's properties() are
    // updated already. The local player's own writes come back this way too.
    virtual void OnPlayerPropertiesUpdate(const PlayerHandle& targetPlayer, const RoomProperties& changed) {}
    virtual void OnPlayerNameChanged(const PlayerHandle& player) {}
    // The server refused a request that has no callback of its own.
    virtual void OnRequestRefused(std::int16_t returnCode, const std::string& message) {}
    // The connection ended (or never began): `failure` says why (None after Disconnect), `message` is
    // the status's failureMessage. Objects of the room are gone from the scene by then.
    virtual void OnDisconnected(RoomFailure failure, const std::string& message) {}
    // Any change of RoomService::status() (connecting, which server, embedded, reconnecting, failures).
    // When a dropped connection is restored, what changed meanwhile comes first as the usual
    // callbacks, then this with Connected; no OnConnectedToMaster or OnJoinedRoom runs again.
    virtual void OnConnectionStatusChanged(const RoomConnectionStatus& status) {}

private:
    friend class RoomService;
    bool m_registered = false;
};

// ----- Networked views -----

// Names one networked object on every client of the room: view id, owner and instantiation data.
// Templates instantiated through the service carry one on their root (the service adds one to a
// template without); child objects may carry views of their own, to be addressed by remote calls of
// their own components (the views of one object take consecutive ids, in the order of the tree, and
// share the owner and the instantiation data). Fields are set on the template.
class RoomView : public Component {
public:
    // The owner replicates the object's world position and rotation to the other copies: `sendRate`
    // times a second (unreliably; an unchanged pose once a second); the other copies draw about
    // `interpolationDelay` seconds behind, interpolating between received poses, and jump where two
    // poses lie more than `snapDistance` apart.
    bool synchronizeTransform = false;
    float sendRate = 20;
    float interpolationDelay = 0.1f;
    float snapDistance = 3;

    // 0 for a view that was not instantiated through the service.
    int viewId() const { return m_viewId; }
    bool isNetworked() const { return m_viewId != 0; }
    int ownerActor() const { return m_ownerActor; }
    // The owning player (none once the owner has left, or for a view that is not networked).
    PlayerHandle owner() const;
    // True on the owner's client only.
    bool IsMine() const { return m_mine; }
    const RoomValues& instantiationData() const { return m_data; }
    const std::string& resourcePath() const { return m_path; }

    // A remote call by method name through this view: the named method of that client's copy of each
    // component on this object that registered it. False (with a warning) when it cannot be sent.
    template <class... A> bool RPC(std::string_view method, const RpcTarget& target, const A&... args) {
        return RPCWithValues(method, target, RoomValues{ToRoomValue(args)...});
    }
    bool RPCWithValues(std::string_view method, const RpcTarget& target, const RoomValues& args);

    void OnDestroyed() override;

    // Replication state of the other copies (engine side).
    struct PoseSample {
        double time = 0; // the owner's clock, seconds
        Vector3 position;
        Quaternion rotation;
    };
    const std::vector<PoseSample>& poseBuffer() const { return m_samples; }

private:
    friend class RoomService;
    int m_viewId = 0;
    int m_rootViewId = 0; // the view of the object's root (this one's own id on the root)
    int m_viewCount = 1;  // on the root: its views, its own included
    int m_ownerActor = 0;
    bool m_mine = false;
    RoomValues m_data;
    std::string m_path;
    RoomService* m_service = nullptr;
    // Owner: when the next pose is due and what was last sent.
    double m_nextSendAt = 0, m_lastSentAt = -1e9;
    Vector3 m_sentPosition;
    Quaternion m_sentRotation;
    // Other copies: received poses (oldest first) and the playback clock in the owner's time.
    std::vector<PoseSample> m_samples;
    std::uint32_t m_lastStampMs = 0;
    double m_playTime = 0;
    bool m_playing = false;
};

// ----- The service -----

class RoomService : public EngineModule {
public:
    explicit RoomService(Engine& engine);
    ~RoomService() override;
    // The service of a component's engine (installed on first use).
    static RoomService& Of(Component& c);
    static RoomService& Of(Engine& e);
    Engine& engine() const { return m_engine; }

    // --- Connection
    // Connects to the server the settings name (see the top of this file), starting the embedded
    // server when needed. OnConnectedToMaster follows, or OnDisconnected with the reason. Does nothing
    // while connecting or connected.
    void ConnectUsingSettings();
    // Ends the connection; OnDisconnected(None) follows. The embedded server keeps running.
    void Disconnect();
    const RoomConnectionStatus& status() const;
    bool IsConnected() const; // connected and accepted by the server

    // `--room-server` and `--name` of this run (empty: not given). The server given here wins over the
    // stored setting; the name is the run's display name (nameOverride), which is not stored.
    void SetCommandLine(std::string roomServer, std::string playerName);
    const std::string& nameOverride() const;
    const std::string& commandLineServer() const;
    // "HOST" or "HOST:PORT" (a name or an IPv4 address; port 1..65535, default 5056).
    static bool ParseServerAddress(std::string_view text, std::string& host, std::uint16_t& port,
                                   std::string* error = nullptr);
    // The stored server ("" for this machine, with the embedded server when none answers). A text that
    // is not HOST[:PORT] is not stored: false, with the reason in `error`.
    std::string serverSetting() const;
    bool SetServerSetting(std::string_view hostPort, std::string* error = nullptr);
    // The stored choice to open the embedded server to the local network. Changing it while the
    // embedded server runs restarts that server (its clients, this one included, reconnect).
    bool openToLan() const;
    void SetOpenToLan(bool open);
    // Where other machines of the local network reach the embedded server while it is open to them
    // ("192.168.1.20", with ":PORT" when the port is not 5056); empty otherwise.
    std::vector<std::string> LocalNetworkAddresses() const;
    // The embedded server, when this process runs one.
    roomservice::RoomServer* embeddedServer() const;
    // Tests and tools: the port of the server on this machine (default 5056), the client's settings
    // (application id and version, timeouts; the host and port are chosen as above), and how long a
    // server on this machine has to answer before the embedded one is started.
    void SetLocalPort(std::uint16_t port);
    void SetClientSettings(const roomservice::ClientSettings& settings);
    void SetLocalProbeTimeoutMs(int ms);

    // --- Lobby and rooms
    bool JoinLobby();
    bool LeaveLobby();
    bool InLobby() const;
    // The rooms the lobby lists now.
    std::vector<RoomInfo> RoomList() const;
    bool CreateRoom(std::string_view name, const RoomOptions& options = {});
    bool JoinRoom(std::string_view name);
    // Leaves for good, whatever becomeInactive says (only a dropped connection keeps a place).
    bool LeaveRoom(bool becomeInactive = true);
    bool InRoom() const;
    const std::string& CurrentRoomName() const;
    // Players of the current room by actor number.
    std::vector<PlayerHandle> PlayerList() const;
    PlayerHandle LocalPlayer() const;
    PlayerHandle MasterClient() const;
    bool IsMasterClient() const;
    PlayerHandle FindPlayer(int actorNumber) const;

    // --- The local player
    // Kept across rooms and connections; other players see it once the server has taken it.
    void SetLocalPlayerName(std::string_view name);
    const std::string& LocalPlayerName() const;
    // Every client of the room, this one included, then gets OnPlayerPropertiesUpdate.
    bool SetLocalPlayerProperties(const RoomProperties& changed);

    // --- Scenes
    // While on, a scene that the master client loads for the room is loaded on every client of the
    // room by build index through the engine's scene manager (and on joining, the room's current
    // scene); the room's objects of the old scene are dropped first.
    void SetAutomaticallySyncScene(bool on);
    bool automaticallySyncScene() const;
    // Master client, in a room: loads the scene for the room (here when the server passes it on). Not in
    // a room, or with synchronisation off: loads it here only.
    bool LoadLevel(int buildIndex);

    // --- Networked objects
    // Creates a copy of the template at `resourcePath` below the resource folder ("Spawnables/..."),
    // owned by the local player, here at once and on every other client of the room (late joiners
    // too). Its view carries `data` as instantiation data and is set before any of the copy's
    // callbacks run. Null (logged) when not in a room or the template cannot be loaded. Other
    // clients accept templates under "Spawnables/" only.
    SceneObject* Instantiate(std::string_view resourcePath, Vector3 position, Quaternion rotation,
                             std::uint8_t group = 0, const RoomValues& data = {});
    // Destroys a networked object of the local player (the master client may destroy any) here and on
    // every other client. False (logged) when the object has no networked view or is not ours to destroy.
    bool Destroy(SceneObject& object);
    // The live view with that id on this client, or null.
    RoomView* FindView(int viewId) const;
    std::vector<RoomView*> Views() const;
    // See RoomView::RPC.
    bool Call(RoomView& view, std::string_view method, const RpcTarget& target, const RoomValues& args);

    // --- Diagnostics
    // What was refused from the wire, by kind: "unknown_method" (no component of the view's object
    // registered the name), "bad_arguments", "unknown_view", "template_refused", "template_missing",
    // "pose_not_owner"; and "gone_view" (not logged): calls that reached an object destroyed here since.
    std::uint64_t Refusals(std::string_view kind) const;
    const std::map<std::string, std::uint64_t, std::less<>>& refusals() const;
    roomservice::RoomClient& client();

    void BeginFrame() override;
    void AfterLateCalls() override;
    void SceneLoaded() override;
    void EndFrame() override;

    // Engine side.
    void Register(RoomBehaviour& b);
    void Unregister(RoomBehaviour& b);
    void ForgetView(RoomView& v);

private:
    struct Impl;
    Engine& m_engine;
    std::unique_ptr<Impl> m_impl;
};

// The engine's service, or null when none is installed.
RoomService* FindRoomService(Engine& e);
// Registers RoomView (and its fields) with the engine's types.
void RegisterRoomServiceTypes(TypeRegistry& r);
// Registers the types and adds the service (once).
RoomService& InstallRoomService(Engine& engine);

} // namespace propyard
