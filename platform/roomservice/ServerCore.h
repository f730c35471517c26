#pragma once
// The room server's state and rules, apart from the network: sessions, the lobby, rooms, players,
// properties, live objects, limits (per client, per address) and statistics. The network layer
// (RoomServer) feeds it connection requests and events, received messages (ReceiveMessage: checked,
// then decoded outside the lock, then handled) and what it notices about clients (oversized messages,
// output budgets run out), and carries out what it asks through the Transport; it calls every
// operation with one lock held, so the core itself is single-threaded.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/roomservice.h"
#include "platform/roomservice/Directory.h"
#include "platform/roomservice/Protocol.h"
#include "platform/roomservice/ServerLog.h"

namespace propyard::roomservice {

using SessionId = std::uint64_t;

// Where a connection comes from. IPv4, as the transport speaks it.
struct PeerAddress {
    std::uint32_t host = 0; // in network byte order
    std::uint16_t port = 0;
    std::string HostText() const; // "192.0.2.7"
    std::string Text() const;     // "192.0.2.7:5056"
};

// How the transport carries a message to its receivers. Every receiver has an output budget (bytes
// waiting to be sent to it, ServerLimits::maxQueuedBytesPerClient): a message that would take a
// receiver past it first makes room by dropping the Droppable messages waiting for that receiver; if
// it is itself Droppable and there is still no room, it is dropped (and counted); if it must be
// delivered, the receiver is disconnected as too slow.
enum class Delivery : std::uint8_t {
    Reliable,  // reliable and ordered on channel 0; every message of protocol version 1
    Droppable, // unreliable and sequenced on channel 1: traffic that the next message replaces (poses)
};

// The bytes of one message. When `shared` holds them, the transport may keep a reference to them
// instead of a copy (the lobby's full room list goes to many receivers at different times).
struct Payload {
    Payload(std::string_view b) : bytes(b) {}
    Payload(const std::string& b) : bytes(b) {}
    Payload(std::shared_ptr<const std::string> s) : bytes(*s), shared(std::move(s)) {}
    std::string_view bytes;
    std::shared_ptr<const std::string> shared;
};

class Transport {
public:
    virtual ~Transport() = default;
    // Queues one message for each session, in call order per session and delivery.
    virtual void Send(const SessionId* sessions, std::size_t count, const Payload& payload,
                      Delivery delivery = Delivery::Reliable) = 0;
    // Sends `goodbye` after what is queued for the session (or, for a session whose output budget ran
    // out, instead of it), then closes the connection once it has been delivered.
    virtual void Disconnect(SessionId session, DisconnectCause cause, std::string_view goodbye) = 0;
};

// Every kind of refusal the server counts (ServerStats::refusals uses these names).
enum class Refusal : std::uint8_t {
    MessageTooLarge,
    MalformedMessage,
    ProtocolViolation,
    VersionMismatch,
    ServerFull,
    HelloTimeout,
    BadRoomName,
    RoomNameTaken,
    TooManyRooms,
    RoomNotFound,
    RoomFull,
    RoomClosed,
    AlreadyInRoom,
    NotInRoom,
    BadDisplayName,
    TooManyProperties,
    PropertiesTooLarge,
    BadPropertyKey,
    PropertyNotOwner,
    RateLimited,
    DestroyNotOwner,
    UnknownView,
    BadViewId,
    BadResourcePath,
    NotMasterClient,
    CallTargetMissing,
    AlreadyInLobby,
    LobbyRateLimited,
    InstantiationTooLarge,
    ObjectsTooLarge,
    OutputBudget,
    TooManyPending,
    TooManyFromAddress,
    ServerBusy,
    HandshakeTimeout,
    PoseRateLimited,
    PoseNotOwner,
    Flooding,
    RejoinRefused,
    CallTargetInactive, // a call to a player whose connection dropped: lost, counted, not logged
    DirectoryUnavailable,
    Count
};
const char* RefusalName(Refusal kind);

class ServerCore {
public:
    ServerCore(const ServerSettings& settings, Transport& transport, ServerLog& log);
    ~ServerCore();

    // A connection request, before the network layer gives it a slot. False refuses it (counted and
    // logged): the address already has as many connections pending, or in all, as it may.
    // Retransmissions of an admitted request are admitted again.
    bool AdmitConnection(const PeerAddress& from, std::uint32_t connectId, std::uint64_t nowMs);
    // An admitted request whose handshake did not finish in time; the network layer dropped it.
    void OnHandshakeTimeout(const PeerAddress& from, std::uint32_t connectId);
    void OnConnect(SessionId id, const PeerAddress& from, std::uint32_t connectId, std::uint64_t nowMs);
    // The checks that need no decoding (size, hello first, rate limit), before a received message is
    // decoded. True: decode it and hand it to OnMessage. See ReceiveMessage.
    bool Admit(SessionId id, std::string_view bytes, std::uint64_t nowMs);
    // `message` is null when the bytes could not be decoded (`decodeError` says why).
    void OnMessage(SessionId id, std::string_view bytes, const protocol::ClientMessage* message,
                   std::string_view decodeError, std::uint64_t nowMs);
    // The client began sending a message larger than the limit (seen before it was assembled).
    void OnOversized(SessionId id, std::size_t bytes, std::uint64_t nowMs);
    // The client's output budget is used up by messages that must be delivered.
    void OnOutputOverflow(SessionId id, std::size_t queuedBytes, std::uint64_t nowMs);
    // `timedOut`: the connection was lost (no goodbye): its player, if in a room, becomes inactive
    // for the reconnect window instead of leaving.
    void OnDisconnect(SessionId id, bool timedOut, std::uint64_t nowMs);
    // Periodic work: closes connections that never introduced themselves, forgets connection requests
    // that never completed, sends deferred room lists, ends the places of players whose reconnect
    // window is over.
    void Tick(std::uint64_t nowMs);
    // Says goodbye to every client and refuses new ones.
    void Shutdown(std::string_view reason);

    // With a directory (ServerSettings::directory): this server's identity there, then the
    // directory's answers (Directory.h).
    void SetIdentity(const DirectoryIdentity& self) { m_self = self; }
    void OnDirectoryState(bool up, const std::string& detail);
    void OnClaimed(std::uint64_t request, ClaimResult result);
    void OnLookedUp(std::uint64_t request, const DirectoryRoom* room);
    void OnRemoteRooms(const std::vector<DirectoryRoom>& changed);
    void OnServers(const std::vector<DirectoryServer>& servers);

    ServerStats Stats() const;
    std::size_t SessionCount() const { return m_sessions.size(); }

private:
    struct Room;
    struct Session {
        SessionId id = 0;
        enum class State { AwaitHello, Ready, Closing } state = State::AwaitHello;
        bool established = false; // counted as established for its address (else as pending)
        PeerAddress address;
        std::string addressText;
        std::uint64_t connectedAtMs = 0;
        std::string name;
        bool inLobby = false;
        bool listPending = false; // in the lobby, waiting for its full room list (lobby rate)
        Room* room = nullptr;
        int actor = 0;
        double tokens = 0;
        std::uint64_t tokensAtMs = 0;
        double lobbyTokens = 0;
        std::uint64_t lobbyTokensAtMs = 0;
        std::uint64_t logWindowMs = 0;
        int logsInWindow = 0;
        std::uint64_t suppressedLogs = 0;
        std::uint64_t lastRateNoticeMs = 0;
        bool rateNoticeSent = false;
        double poseTokens = 0;
        std::uint64_t poseTokensAtMs = 0;
        std::uint64_t floodWindowMs = 0; // requests refused for their rate in the second from then
        std::uint32_t refusedInWindow = 0;
        // A request of its waits for the directory's answer: a room of its making for its name, or a
        // join for where the room is.
        std::uint64_t claim = 0;
    };
    struct Member {
        Session* session = nullptr; // null while the player is inactive
        std::string name;
        std::map<std::string, std::string, std::less<>> properties; // key -> encoded value
        std::size_t propertyBytes = 0;
        std::size_t objectBytes = 0; // of this player's live objects' stored events
        std::string token;           // the rejoin token; empty when the player cannot rejoin
        std::uint64_t inactiveSinceMs = 0;
    };
    struct LiveObject {
        int viewId = 0;
        int owner = 0;
        std::string event; // the encoded Instantiated message, replayed to late joiners
    };
    struct Room {
        std::string name;
        std::uint32_t maxPlayers = 0;
        bool isOpen = true;
        bool isVisible = true;
        int sceneIndex = -1;
        int nextActor = 1;
        int masterActor = 0;               // 0 while no player is active
        std::map<int, Member> members;     // by actor number, inactive ones included
        std::vector<SessionId> sessionIds; // the active members' sessions
        std::size_t inactive = 0;          // members without a session
        std::vector<LiveObject> objects;   // in creation order
    };
    struct AddressCount {
        int attempts = 0;    // admitted connection requests not yet connected
        int pending = 0;     // connected, no hello yet
        int established = 0; // past hello (until disconnected)
    };
    struct AttemptKey {
        std::uint32_t host = 0;
        std::uint16_t port = 0;
        std::uint32_t connectId = 0;
        bool operator==(const AttemptKey&) const = default;
    };
    struct AttemptHash {
        std::size_t operator()(const AttemptKey& k) const;
    };

    void Handle(Session& s, const protocol::c2s::Hello& m);
    void Handle(Session& s, const protocol::c2s::SetName& m);
    void Handle(Session& s, const protocol::c2s::JoinLobby& m);
    void Handle(Session& s, const protocol::c2s::LeaveLobby& m);
    void Handle(Session& s, const protocol::c2s::CreateRoom& m);
    void Handle(Session& s, const protocol::c2s::JoinRoom& m);
    void Handle(Session& s, const protocol::c2s::LeaveRoom& m);
    void Handle(Session& s, const protocol::c2s::SetProps& m);
    void Handle(Session& s, const protocol::c2s::Call& m);
    void Handle(Session& s, const protocol::c2s::Instantiate& m);
    void Handle(Session& s, const protocol::c2s::Destroy& m);
    void Handle(Session& s, const protocol::c2s::LoadScene& m);
    void Handle(Session& s, const protocol::c2s::SetRoomFlags& m);
    void Handle(Session& s, const protocol::c2s::Poses& m);
    void Handle(Session& s, const protocol::c2s::RejoinRoom& m);
    void SendRoomPoses(Room& room, std::string_view bytes, const Session& sender);
    bool WithinPoseRate(Session& s); // takes one pose message from the client's own budget

    bool Gate(Session& s, std::string_view bytes);
    void SendTo(Session& s, const Payload& payload);
    void SendRoom(Room& room, std::string_view bytes, const Session* except = nullptr);
    void Kick(Session& s, Refusal kind, DisconnectCause cause, std::string_view reason);
    void Goodbye(Session& s, DisconnectCause cause, std::string_view reason);
    // Counts and logs a refusal (logs are throttled per client); optionally tells the client.
    void Refuse(Session& s, Refusal kind, std::string_view detail, std::int16_t noticeCode = 0);
    // Counts and logs a refused connection request (logs are throttled for the whole server).
    void RefuseConnection(const PeerAddress& from, Refusal kind);
    bool InRoom(Session& s);     // refuses when not
    bool WithinRate(Session& s); // takes one request from the client's budget; refuses when empty
    // A request refused for its rate: counts it, and disconnects a client far past its limits.
    void OverRate(Session& s);
    bool TakeLobbyList(Session& s);
    void JoinHere(Session& s, Room& room); // a join of a room of this server: its checks, then in
    void EnterRoom(Session& s, Room& room);
    void CreateNow(Session& s, const std::string& name, std::uint32_t maxPlayers, bool isOpen, bool isVisible);
    void Redirect(Session& s, const std::string& host, std::uint16_t port, const std::string& room);
    // The server a room should be created on, when that is not this one; null to stay here.
    DirectoryServer* LessLoaded();
    // A room of another server changed: lobbies hear of it (nothing is published).
    void MarkListed(const std::string& roomName);
    // The room as this session's player finds it on entering or rejoining, then its live objects.
    void SendRoomState(Session& s, Room& room, bool rejoined);
    void RemoveFromRoom(Session& s);
    // The player leaves for good: its objects go, the others are told, the room goes when empty.
    void RemoveMember(Room& room, int actor, std::string_view why);
    // The session's player keeps its place, inactive, until it rejoins or its window ends.
    void Deactivate(Session& s);
    // The master is gone or inactive: the lowest active actor takes the role (none if none is active).
    void PassMaster(Room& room);
    void ExpireInactive(std::uint64_t nowMs);
    void SendFullRoomList(Session& s);
    void SendOrDeferRoomList(Session& s);
    void MarkDirty(const std::string& roomName);
    void FlushLobby();
    void Forget(Session& s); // its address's counts
    static RoomInfo InfoOf(const Room& room);
    int MasterOf(const Room& room) const;

    ServerSettings m_settings;
    Transport& m_transport;
    ServerLog& m_log;
    std::unordered_map<SessionId, Session> m_sessions;
    std::map<std::string, std::unique_ptr<Room>, std::less<>> m_rooms;
    std::set<std::string> m_dirtyRooms;
    std::shared_ptr<const std::string> m_fullList; // the encoded full room list, until the next change
    std::unordered_map<std::uint32_t, AddressCount> m_addresses;
    std::unordered_map<std::uint32_t, std::uint64_t> m_flooders; // address -> end of its penalty
    std::unordered_map<AttemptKey, std::uint64_t, AttemptHash> m_attempts; // -> when admitted
    std::uint64_t m_nowMs = 0;
    bool m_shuttingDown = false;

    std::uint64_t m_connLogWindowMs = 0;
    int m_connLogsInWindow = 0;
    std::uint64_t m_connLogsSuppressed = 0;

    std::uint64_t m_messagesIn = 0, m_messagesOut = 0, m_bytesIn = 0, m_bytesOut = 0, m_callsRelayed = 0;
    std::uint64_t m_posesRelayed = 0;
    std::uint64_t m_rejoins = 0;
    std::size_t m_inactive = 0; // members without a session, over all rooms

    Directory* m_directory = nullptr;
    DirectoryIdentity m_self;
    bool m_directoryUp = false;
    bool m_directoryTold = false; // its state was logged once
    std::map<std::string, DirectoryRoom, std::less<>> m_remoteRooms;
    std::vector<DirectoryServer> m_servers;
    struct PendingCreate {
        SessionId session = 0;
        std::string name;
        std::uint32_t maxPlayers = 0;
        bool isOpen = true, isVisible = true;
    };
    std::unordered_map<std::uint64_t, PendingCreate> m_claims;
    std::set<std::string, std::less<>> m_claiming; // names of those
    std::unordered_map<std::uint64_t, std::pair<SessionId, std::string>> m_lookups; // joins asking where
    std::uint64_t m_nextClaim = 1; // claims' and lookups' requests
    std::set<std::string> m_publish; // rooms of this server changed since the directory last heard
    std::uint64_t m_redirects = 0;
    std::uint64_t m_refusals[static_cast<int>(Refusal::Count)] = {};
    std::vector<SessionId> m_scratch;
};

// What a network thread does with one received message: the core's checks that need no decoding under
// the lock, the decoding (the costly part) outside it, then the decoded message under the lock again.
template <class Lock>
void ReceiveMessage(ServerCore& core, Lock& lock, SessionId id, std::string_view bytes,
                    protocol::DecodeScratch& scratch, std::uint64_t nowMs) {
    {
        std::lock_guard guard(lock);
        if (!core.Admit(id, bytes, nowMs)) return;
    }
    protocol::ClientMessage message;
    std::string error;
    const bool ok = protocol::DecodeClientMessage(bytes, message, error, &scratch);
    std::lock_guard guard(lock);
    core.OnMessage(id, bytes, ok ? &message : nullptr, error, nowMs);
}

} // namespace propyard::roomservice
