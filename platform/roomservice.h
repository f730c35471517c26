#pragma once
// The room service: a room-based realtime multiplayer service. A client connects to a room server,
// joins the default lobby (the room list), creates or joins a room by name, and then exchanges with the
// other players of the room: display names, replicated player properties, remote calls, networked
// instantiation and destruction, and scene loading for the whole room.
//
// `RoomClient` is the client library; `RoomServer` is the server, embeddable in any process (the game
// starts one on localhost) and wrapped by the roomserver executable. Both are plain C++: the transport
// and the wire encoding stay below platform/roomservice/. Neither uses process-wide state of its own, so
// one process can run a server and several clients.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace propyard::roomservice {

inline constexpr std::uint16_t kDefaultPort = 5056;

struct Float3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const Float3&) const = default;
};

// A rotation as a unit quaternion.
struct Rotation {
    float x = 0, y = 0, z = 0, w = 1;
    bool operator==(const Rotation&) const = default;
};

enum class ValueType : std::uint8_t { Int, Float, Bool, String, Float3, Bytes, Array };
const char* ValueTypeName(ValueType type);

// A boxed value as it travels in properties, call arguments and instantiation data: a 32-bit signed
// integer, a 32-bit float, a bool, a string, a 3-vector, a byte array, or an array of boxed values.
class Value {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Array = std::vector<Value>;

    Value() : m_v(std::int32_t{0}) {}
    Value(std::int32_t v) : m_v(v) {}
    Value(float v) : m_v(v) {}
    Value(double v) : m_v(static_cast<float>(v)) {} // stored as a 32-bit float
    Value(bool v) : m_v(v) {}
    Value(std::string v) : m_v(std::move(v)) {}
    Value(std::string_view v) : m_v(std::string(v)) {}
    Value(const char* v) : m_v(std::string(v)) {}
    Value(Float3 v) : m_v(v) {}
    Value(Bytes v) : m_v(std::move(v)) {}
    Value(Array v) : m_v(std::move(v)) {}

    ValueType type() const { return static_cast<ValueType>(m_v.index()); }
    template <class T> bool Is() const { return std::holds_alternative<T>(m_v); }
    // The stored value of type T, or null when the value holds another type.
    template <class T> const T* Get() const { return std::get_if<T>(&m_v); }

    // Typed reads with a fallback for a value of another type (no conversions between types).
    std::int32_t AsInt(std::int32_t fallback = 0) const;
    float AsFloat(float fallback = 0) const;
    bool AsBool(bool fallback = false) const;
    std::string AsString(std::string_view fallback = {}) const;

    // The text form: integers in decimal ("42"), floats in their shortest form, "true"/"false", strings
    // as they are, vectors as "(x, y, z)", bytes as "bytes[n]", arrays as "[a, b]".
    std::string ToString() const;

    bool operator==(const Value& other) const { return m_v == other.m_v; }

private:
    std::variant<std::int32_t, float, bool, std::string, Float3, Bytes, Array> m_v;
};

using ValueArray = Value::Array;
// A player's property table, or the keys changed by one write.
using Properties = std::map<std::string, Value, std::less<>>;

// 16-bit return codes of refused requests (room creation and joining, and refusal notices).
namespace ReturnCode {
inline constexpr std::int16_t Ok = 0;
inline constexpr std::int16_t RoomNameTaken = 1;
inline constexpr std::int16_t BadRoomName = 2;
inline constexpr std::int16_t ServerFull = 3; // no room can be created: the server's room limit
inline constexpr std::int16_t RoomNotFound = 4;
inline constexpr std::int16_t RoomFull = 5;
inline constexpr std::int16_t RoomClosed = 6;
inline constexpr std::int16_t AlreadyInRoom = 7;
inline constexpr std::int16_t NotInRoom = 8;
inline constexpr std::int16_t BadDisplayName = 9;
inline constexpr std::int16_t PropertiesRefused = 10; // too many, too large, or not the writer's own
inline constexpr std::int16_t NotOwner = 11;          // destroying an object of someone else
inline constexpr std::int16_t NotMasterClient = 12;   // an operation reserved to the master client
inline constexpr std::int16_t RateLimited = 13;       // more room operations per second than allowed
inline constexpr std::int16_t InvalidRequest = 14;    // unknown view id, bad view id, bad argument
inline constexpr std::int16_t RejoinRefused = 15;     // a wrong or expired rejoin token, or the room is gone
inline constexpr std::int16_t DirectoryUnavailable = 16; // rooms cannot be created while the directory is down
inline constexpr std::int16_t ServerUnreachable = 17; // the server holding the room did not answer
} // namespace ReturnCode

enum class DisconnectCause : std::uint8_t {
    None,
    ClientRequest,   // Disconnect() was called
    ConnectFailed,   // the server could not be reached
    ConnectionLost,  // the connection timed out
    ServerShutdown,  // the server stopped
    ServerFull,      // the server has as many clients as it accepts
    VersionMismatch, // protocol, application id or application version differ
    Kicked,          // the server closed the connection for a protocol violation (see the reason)
    ProtocolError,   // the server sent something this client cannot read
    Replaced,        // a newer connection of the same player took its place in the room
    RejoinFailed,    // the connection dropped and the place in the room could not be restored
};
const char* DisconnectCauseName(DisconnectCause cause);

// One entry of the lobby's room list.
struct RoomInfo {
    std::string name;
    int playerCount = 0;
    int maxPlayers = 0;
    bool isOpen = true;
    bool isVisible = true;
    bool removedFromList = false; // the room is gone from the list (closed to listing, or removed)
    bool operator==(const RoomInfo&) const = default;
};

struct RoomOptions {
    int maxPlayers = 0; // 0: the server's players-per-room limit; larger values are capped to it
    bool isOpen = true;
    bool isVisible = true;
};

// A player of the current room. The client keeps one object per player: a reference stays valid, and
// is the same for the same player, from the player's entry (or the local join) until the player-left
// callback for it has returned or the local client has left the room. Compare players by address or by
// actor number.
struct Player {
    int actorNumber = 0; // 1, 2, 3 ... in the order of joining; never reused inside a room
    std::string name;
    Properties properties;
    bool isLocal = false;
    // Its connection dropped: it keeps its place (actor number, name, properties, objects) until it
    // comes back or the server's reconnect window ends, when it leaves.
    bool isInactive = false;
};

// One networked object: created by its owner with Instantiate, known to every client of the room.
struct Instantiation {
    int viewId = 0;
    int ownerActor = 0;
    std::string resourcePath;
    Float3 position;
    Rotation rotation;
    std::uint8_t group = 0; // interest group
    ValueArray data;        // instantiation data
    // The object's views take the ids viewId .. viewId + viewCount - 1 (a template with views on child
    // objects). Only the owner's library keeps the count, to hand out free ids; it is not sent: every
    // client counts the template's views.
    int viewCount = 1;
};

// Whom a remote call goes to. Every call travels through the server, so all receivers see one order.
struct CallTarget {
    enum class Kind : std::uint8_t { Player, Others, All };
    Kind kind = Kind::All;
    int actor = 0; // for Kind::Player
    static CallTarget ToPlayer(int actorNumber) { return {Kind::Player, actorNumber}; }
    static CallTarget Others() { return {Kind::Others, 0}; }
    static CallTarget All() { return {Kind::All, 0}; } // the caller included
};

struct CallInfo {
    const Player* sender = nullptr; // null if the sender is no longer in the room
    int senderActor = 0;
    int viewId = 0;
    std::string method;
    ValueArray args;
};

// The pose of one networked object, as its owner replicates it (world position and rotation). Poses
// travel unreliably: a lost or late one is simply replaced by the next.
struct ViewPose {
    int viewId = 0;
    Float3 position;
    Rotation rotation;
    bool operator==(const ViewPose&) const = default;
};

// The client's connection as a game shows it. Reconnecting: the connection dropped (or the app came
// back from the background to a silent one) and the client is restoring it by itself, with its place
// in the room or the lobby; the room stays as it was meanwhile. Following a server's redirect to
// another server is not shown: the state stays Connected.
enum class ConnectionState : std::uint8_t { Disconnected, Connecting, Connected, Reconnecting };
const char* ConnectionStateName(ConnectionState state);

// Service callbacks. Register with RoomClient::AddCallbacks; every handler runs inside
// RoomClient::Service on the caller's thread. Handlers may call any RoomClient operation, and may add
// or remove callback targets (a target removed during a dispatch gets no further calls).
class RoomCallbacks {
public:
    virtual ~RoomCallbacks() = default;
    virtual void OnConnectedToMaster() {}
    virtual void OnJoinedLobby() {}
    // The full list when the lobby is joined (or re-entered after leaving a room), then the changed
    // entries only; removed rooms come with removedFromList set.
    virtual void OnRoomListUpdate(const std::vector<RoomInfo>& rooms) {}
    virtual void OnJoinedRoom() {}
    virtual void OnCreateRoomFailed(std::int16_t returnCode, const std::string& message) {}
    virtual void OnJoinRoomFailed(std::int16_t returnCode, const std::string& message) {}
    virtual void OnMasterClientSwitched(const Player& newMaster) {}
    virtual void OnPlayerEnteredRoom(const Player& player) {}
    // The player left for good: it left, was removed, or did not come back within the reconnect window.
    virtual void OnPlayerLeftRoom(const Player& player) {}
    // The player's connection dropped; it keeps its place (isInactive is set), or it came back.
    virtual void OnPlayerInactive(const Player& player) {}
    virtual void OnPlayerReturned(const Player& player) {}
    virtual void OnLeftRoom() {}
    // `changed` holds the keys of this write with their new values; target.properties is already updated.
    virtual void OnPlayerPropertiesUpdate(const Player& target, const Properties& changed) {}
    virtual void OnPlayerNameChanged(const Player& player) {}
    // Objects of other clients (and, for a late joiner, every live object in creation order).
    virtual void OnInstantiated(const Instantiation& object) {}
    // Objects destroyed by another client or removed because their owner left; byActor 0 is the server.
    virtual void OnDestroyed(int viewId, int byActor) {}
    virtual void OnCallReceived(const CallInfo& call) {}
    // Poses that another player (`senderActor`, stamped by the server) sent at `timeMs` of its own clock.
    virtual void OnPosesReceived(int senderActor, std::uint32_t timeMs, const std::vector<ViewPose>& poses) {}
    // Only while scene synchronisation is on (SetSceneSync).
    virtual void OnSceneLoadRequested(int buildIndex) {}
    // The server refused a request that has no callback of its own (see ReturnCode).
    virtual void OnRequestRefused(std::int16_t returnCode, const std::string& message) {}
    virtual void OnDisconnected(DisconnectCause cause, const std::string& reason) {}
    // Any change of connectionState(). A restored connection runs no OnConnectedToMaster, OnJoinedLobby
    // or OnJoinedRoom again: what changed meanwhile comes as the usual callbacks (players who entered,
    // left, went inactive or returned, properties, names, the master, the scene, objects created and
    // destroyed), then this one with Connected. Remote calls sent meanwhile are lost.
    virtual void OnConnectionStateChanged(ConnectionState state) {}
};

struct ClientSettings {
    std::string host = "127.0.0.1";
    std::uint16_t port = kDefaultPort;
    std::string appId = "propyard";
    std::string appVersion = "1";
    int connectTimeoutMs = 5000;
    int timeoutMs = 10000; // a connection silent for this long is lost
    // A lost connection is restored by the client itself (see ConnectionState), for as long as the
    // server keeps places (its reconnect window; a server whose window is 0 keeps none, and then the
    // loss ends the connection as without this).
    bool autoReconnect = true;
};

// The limits the server announced when the connection was accepted.
struct ServerLimitsInfo {
    std::uint32_t maxMessageBytes = 0;
    std::uint32_t maxRoomNameLength = 0;
    std::uint32_t maxDisplayNameLength = 0;
    std::uint32_t maxPropertiesPerPlayer = 0;
    std::uint32_t maxPropertyBytesPerPlayer = 0;
    std::uint32_t maxCallsPerSecond = 0;
    std::uint32_t maxPlayersPerRoom = 0;
    std::uint32_t reconnectWindowMs = 0; // how long a dropped player keeps its place; 0: not at all
};

// The client library. Not thread-safe: call everything from one thread, the one that calls Service.
// Operations return false when they cannot be sent in the current state (not connected, not in a room,
// a message larger than the server accepts, a view the local player cannot destroy); the server checks
// everything again and answers with a callback.
class RoomClient {
public:
    RoomClient();
    ~RoomClient(); // drops the connection at once (no callbacks)
    RoomClient(const RoomClient&) = delete;
    RoomClient& operator=(const RoomClient&) = delete;

    // Starts connecting; OnConnectedToMaster follows, or OnDisconnected with the cause.
    bool Connect(const ClientSettings& settings);
    // Closes the connection (and ends any reconnection); OnDisconnected(ClientRequest) follows from
    // Service. The room is left for good.
    void Disconnect();
    // The app came back to the foreground: a connection that has heard nothing from the server for a
    // few seconds is taken for lost and restored at once (the server may not have noticed yet; the
    // restored connection takes the old one's place).
    void ResumedFromBackground();
    // Sends what is queued, receives, and runs every callback. Call it once per frame (or more often).
    void Service();

    void AddCallbacks(RoomCallbacks* target);
    void RemoveCallbacks(RoomCallbacks* target);

    bool JoinLobby();
    bool LeaveLobby();
    bool CreateRoom(std::string_view name, const RoomOptions& options = {});
    bool JoinRoom(std::string_view name);
    // Leaves for good, whatever becomeInactive says: only a dropped connection keeps a place.
    bool LeaveRoom(bool becomeInactive);

    // The display name, kept across rooms; sent to the server now or when connected. Other players (and
    // this one's own Player record) see it once the server has accepted it.
    void SetLocalPlayerName(std::string_view name);
    const std::string& LocalPlayerName() const;
    // Writes keys of the local player's property table; every client of the room, this one included,
    // then gets OnPlayerPropertiesUpdate with the changed keys. While reconnecting, property writes,
    // instantiations and destructions wait and go out, in order, once the place in the room is back;
    // remote calls are refused (false).
    bool SetLocalPlayerProperties(const Properties& changed);

    bool Call(const CallTarget& target, int viewId, std::string_view method, const ValueArray& args = {});

    // Creates a networked object owned by the local player and returns it (with its view id) at once;
    // the other clients get OnInstantiated. No callback runs for the caller's own object. `viewCount`
    // consecutive ids of the player's block are taken (see Instantiation::viewCount).
    std::optional<Instantiation> Instantiate(std::string_view resourcePath, Float3 position,
                                             Rotation rotation, std::uint8_t group = 0,
                                             const ValueArray& data = {}, int viewCount = 1);
    // Sends the poses of objects of the local player to the other players of the room, unreliably (a
    // newer send makes an older one that arrives late be dropped). `timeMs` is the sender's clock; the
    // receivers get OnPosesReceived. False when not in a room or the poses do not fit in one message.
    bool SendPoses(std::uint32_t timeMs, const std::vector<ViewPose>& poses);
    // Destroys an object of the local player (the master client may destroy any); the other clients get
    // OnDestroyed. No callback runs for the caller.
    bool Destroy(int viewId);

    // Master client only: asks every client of the room, this one included, to load the scene. The
    // room's live objects belong to the old scene and are dropped.
    bool LoadSceneForRoom(int buildIndex);
    // When on, OnSceneLoadRequested runs for the room's scene loads and, on joining, for its current scene.
    void SetSceneSync(bool on);
    bool sceneSync() const;
    // Master client only.
    bool SetRoomOpen(bool open);
    bool SetRoomVisible(bool visible);

    bool IsConnected() const; // connected and accepted by the server (connectionState() Connected)
    ConnectionState connectionState() const;
    // "HOST:PORT" of the server connected to (or being connected to); a redirect changes it.
    std::string ServerAddress() const;
    // What went over the connection so far, UDP payload bytes as the transport counts them (its own
    // headers included, the IP and UDP headers not).
    struct Traffic {
        std::uint64_t bytesSent = 0, bytesReceived = 0, packetsSent = 0, packetsReceived = 0;
    };
    Traffic traffic() const;
    bool InLobby() const;
    bool InRoom() const; // also while reconnecting to the room
    const ServerLimitsInfo& serverLimits() const;

    // The current room (valid while InRoom()).
    const std::string& RoomName() const;
    int RoomMaxPlayers() const;
    bool RoomIsOpen() const;
    bool RoomIsVisible() const;
    int RoomSceneIndex() const; // -1 while no scene was loaded for the room

    // Players of the current room by actor number.
    std::vector<const Player*> Players() const;
    const Player* LocalPlayer() const;
    const Player* MasterClient() const;
    bool IsMasterClient() const;
    const Player* FindPlayer(int actorNumber) const;

    // The lobby's room list as last received (removed rooms dropped), by name.
    std::vector<RoomInfo> RoomList() const;
    // Live networked objects of the room (the local player's included), by view id.
    std::vector<const Instantiation*> Instantiations() const;
    const Instantiation* FindInstantiation(int viewId) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// ----- Server -----

class Directory; // platform/roomservice/Directory.h

// Limits that keep a bad or hostile client from hurting the others. Each refusal is counted and logged.
struct ServerLimits {
    std::uint32_t maxMessageBytes = 64 * 1024; // larger messages disconnect their sender
    std::uint32_t maxRoomNameLength = 64;      // bytes of UTF-8; room names are 1..this long
    std::uint32_t maxDisplayNameLength = 32;   // bytes of UTF-8; display names may be empty
    std::uint32_t maxPropertiesPerPlayer = 64;
    std::uint32_t maxPropertyBytesPerPlayer = 16 * 1024; // keys plus encoded values
    // Requests per client and second: remote calls and every other request except poses and leaving
    // the room or the lobby the client is in (a flood of lobby joins or room requests costs the server
    // as much as one of calls). Bursts up to one second's worth pass.
    std::uint32_t maxCallsPerSecond = 100;
    std::uint32_t maxRooms = 1000;
    std::uint32_t maxPlayersPerRoom = 16; // also the size of a room created without a size
    std::uint32_t maxClients = 1024;      // further clients are told "server full"
    std::uint32_t helloTimeoutMs = 5000;  // a connection that does not introduce itself is closed
    // Live objects: the encoded instantiation data of one, and all of one player's (as the server
    // keeps them for late joiners: path, pose and data).
    std::uint32_t maxInstantiationDataBytes = 1024;
    std::uint32_t maxObjectBytesPerPlayer = 128 * 1024;
    // The output budget: bytes waiting to be sent to one client. Past it, what may be dropped is
    // dropped, and a client that still cannot keep up is disconnected as too slow. It must hold what a
    // late joiner gets at once: the room's players with their properties, and its live objects.
    std::uint32_t maxQueuedBytesPerClient = 4 * 1024 * 1024;
    // Per source address: connection requests and connections that have not said hello yet, and
    // connections in all. Further requests are refused (and logged) before they take a slot; a client
    // refused while others of its address are still connecting gets in on its next retry.
    std::uint32_t maxPendingPerAddress = 8;
    std::uint32_t maxClientsPerAddress = 32;
    std::uint32_t handshakeTimeoutMs = 3000; // a connection request not completed by then is dropped
    // Pose messages per client and second (each carries all of the client's moving objects); more are
    // dropped and counted. Poses do not count against maxCallsPerSecond.
    std::uint32_t maxPoseMessagesPerSecond = 60;
    // A client whose requests and poses are refused for their rates more than this many times within
    // one second is disconnected as flooding (logged and counted as "flooding"); 0 never disconnects.
    std::uint32_t maxRefusedPerSecond = 500;
};

enum class ServerLogLevel : std::uint8_t { Info, Warning, Error };

// One structured log line: `text` is the whole line in key=value form, starting with
// "level=... event=...", values quoted and escaped where needed.
struct ServerLogLine {
    ServerLogLevel level = ServerLogLevel::Info;
    std::string event;
    std::string text;
};

struct ServerSettings {
    std::string bindAddress = "127.0.0.1";
    std::uint16_t port = kDefaultPort; // 0 picks a free port (read it back with RoomServer::port)
    std::string appId = "propyard";
    std::string appVersion = "1";
    // Network threads. Clients are spread over them by the kernel (one UDP port shared by several
    // sockets); more than one needs SO_REUSEPORT.
    int threads = 1;
    int shutdownGraceMs = 1000; // how long Stop waits for clients to acknowledge the goodbye
    // A player whose connection drops (it times out: not a goodbye, not a leave) keeps its place in
    // its room this long, inactive, and may come back with its rejoin token; 0 removes it at once.
    std::uint32_t reconnectWindowMs = 30000;
    // A client silent this long has lost its connection (ENet's time-out; the server notices a dead
    // connection after half of it at the earliest).
    std::uint32_t clientTimeoutMs = 10000;
    // Several servers, one lobby: a directory that they all share (platform/roomservice/Directory.h;
    // the roomserver program's --directory redis://HOST:PORT). Every lobby then lists the rooms of
    // every server, a room is created on the least loaded server, a join or a creation asked of
    // another server is redirected there (the client library follows), and room names are unique over
    // all of them. Null: this server runs alone.
    std::shared_ptr<Directory> directory;
    // With a directory: where clients of the other servers are sent for this server's rooms, "HOST" or
    // "HOST:PORT" (default: the bind address, which then may not be 0.0.0.0; the port bound).
    std::string publicAddress;
    ServerLimits limits;
    // Receives every log line, on the server's threads (serialised), sometimes with the server's state
    // locked: it must not call the server. Null: lines go to stderr.
    std::function<void(const ServerLogLine&)> log;
};

struct ServerStats {
    std::uint64_t clients = 0; // connected now
    std::uint64_t rooms = 0;
    std::uint64_t playersInRooms = 0;  // inactive ones included
    std::uint64_t inactivePlayers = 0; // keeping their place, waiting for their client to come back
    std::uint64_t rejoins = 0;         // places taken back with a rejoin token
    // With a directory: whether it is reachable, the live servers (this one included), the rooms of
    // the others, and the requests sent to another server.
    bool directory = false;
    bool directoryUp = false;
    std::uint64_t servers = 0;
    std::uint64_t remoteRooms = 0;
    std::uint64_t redirects = 0;
    std::uint64_t messagesIn = 0;
    std::uint64_t messagesOut = 0; // one per recipient
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    std::uint64_t callsRelayed = 0;
    std::uint64_t posesRelayed = 0;    // pose messages received and passed on
    std::uint64_t messagesDropped = 0; // droppable messages (poses) dropped for receivers over their budget
    std::map<std::string, std::uint64_t> refusals; // by kind ("room_name_taken", "rate_limited" ...)
    std::uint64_t Refusals(std::string_view kind) const;
};

// A room server. Start runs it on its own threads; Stop (or the destructor) tells every client why,
// waits up to shutdownGraceMs for them, and joins the threads. Stats may be called from any thread.
class RoomServer {
public:
    explicit RoomServer(ServerSettings settings = {});
    ~RoomServer();
    RoomServer(const RoomServer&) = delete;
    RoomServer& operator=(const RoomServer&) = delete;

    bool Start(std::string* error = nullptr);
    void Stop(std::string_view reason = "server shutting down");
    bool running() const;
    std::uint16_t port() const; // the bound port once started
    ServerStats Stats() const;
    // CPU time used so far by the server's network threads, in seconds.
    double CpuSeconds() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace propyard::roomservice

// The engine side: the per-engine service, networked views and the callback base of components.
#include "platform/roomservice/binding/RoomService.h"
