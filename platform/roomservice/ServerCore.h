#pragma once
// The room server's state and rules, apart from the network: sessions, the lobby, rooms, players,
// properties, live objects, limits and statistics. The network layer (RoomServer) feeds it connection
// events and decoded messages and carries out what it asks through the Transport; it calls every
// operation with one lock held, so the core itself is single-threaded.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/roomservice.h"
#include "platform/roomservice/Protocol.h"
#include "platform/roomservice/ServerLog.h"

namespace propyard::roomservice {

using SessionId = std::uint64_t;

class Transport {
public:
    virtual ~Transport() = default;
    // Queues one reliable message for each session, in call order per session.
    virtual void Send(const SessionId* sessions, std::size_t count, std::string_view bytes) = 0;
    // Queues one message that may be dropped (poses): unreliable and sequenced, after what is queued.
    virtual void SendUnreliable(const SessionId* sessions, std::size_t count, std::string_view bytes) {
        Send(sessions, count, bytes);
    }
    // Closes the connection once what was queued for it has been delivered.
    virtual void Disconnect(SessionId session, DisconnectCause cause) = 0;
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
    PoseRateLimited,
    PoseNotOwner,
    Count
};
const char* RefusalName(Refusal kind);

class ServerCore {
public:
    ServerCore(const ServerSettings& settings, Transport& transport, ServerLog& log);
    ~ServerCore();

    void OnConnect(SessionId id, std::string_view address, std::uint64_t nowMs);
    // `message` is null when the bytes could not be decoded (`decodeError` says why) or were not
    // decoded because they exceed the size limit.
    void OnMessage(SessionId id, std::string_view bytes, const protocol::ClientMessage* message,
                   std::string_view decodeError, std::uint64_t nowMs);
    void OnDisconnect(SessionId id, bool timedOut);
    // Periodic work: closes connections that never introduced themselves.
    void Tick(std::uint64_t nowMs);
    // Says goodbye to every client and refuses new ones.
    void Shutdown(std::string_view reason);

    ServerStats Stats() const;
    std::size_t SessionCount() const { return m_sessions.size(); }

private:
    struct Room;
    struct Session {
        SessionId id = 0;
        enum class State { AwaitHello, Ready, Closing } state = State::AwaitHello;
        std::string address;
        std::uint64_t connectedAtMs = 0;
        std::string name;
        bool inLobby = false;
        Room* room = nullptr;
        int actor = 0;
        double tokens = 0;
        std::uint64_t tokensAtMs = 0;
        std::uint64_t logWindowMs = 0;
        int logsInWindow = 0;
        std::uint64_t suppressedLogs = 0;
        std::uint64_t lastRateNoticeMs = 0;
        bool rateNoticeSent = false;
        double poseTokens = 0;
        std::uint64_t poseTokensAtMs = 0;
    };
    struct Member {
        Session* session = nullptr;
        std::map<std::string, std::string, std::less<>> properties; // key -> encoded value
        std::size_t propertyBytes = 0;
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
        std::map<int, Member> members;     // by actor number; the first is the master client
        std::vector<SessionId> sessionIds; // members' sessions, kept in step with `members`
        std::vector<LiveObject> objects;   // in creation order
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
    void SendRoomPoses(Room& room, std::string_view bytes, const Session& sender);

    void SendTo(Session& s, std::string_view bytes);
    void SendRoom(Room& room, std::string_view bytes, const Session* except = nullptr);
    void Kick(Session& s, Refusal kind, DisconnectCause cause, std::string_view reason);
    // Counts and logs a refusal (logs are throttled per client); optionally tells the client.
    void Refuse(Session& s, Refusal kind, std::string_view detail, std::int16_t noticeCode = 0);
    bool InRoom(Session& s);     // refuses when not
    bool WithinRate(Session& s); // takes one request from the client's budget; refuses when empty
    void EnterRoom(Session& s, Room& room);
    void RemoveFromRoom(Session& s);
    void SendFullRoomList(Session& s);
    void MarkDirty(const Room& room) { m_dirtyRooms.insert(room.name); }
    void FlushLobby();
    static RoomInfo InfoOf(const Room& room);
    int MasterOf(const Room& room) const;

    ServerSettings m_settings;
    Transport& m_transport;
    ServerLog& m_log;
    std::unordered_map<SessionId, Session> m_sessions;
    std::map<std::string, std::unique_ptr<Room>, std::less<>> m_rooms;
    std::set<std::string> m_dirtyRooms;
    std::uint64_t m_nowMs = 0;
    bool m_shuttingDown = false;

    std::uint64_t m_messagesIn = 0, m_messagesOut = 0, m_bytesIn = 0, m_bytesOut = 0, m_callsRelayed = 0;
    std::uint64_t m_posesRelayed = 0;
    std::uint64_t m_refusals[static_cast<int>(Refusal::Count)] = {};
    std::vector<SessionId> m_scratch;
};

} // namespace propyard::roomservice
