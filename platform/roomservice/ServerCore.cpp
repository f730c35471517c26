#include "platform/roomservice/ServerCore.h"

#include <algorithm>

namespace propyard::roomservice {

using namespace protocol;

namespace {
constexpr int kLogsPerSecondPerClient = 20; // then summarised, so a flood cannot flood the log
constexpr std::size_t kMaxPropertyKeyBytes = 256;
constexpr std::size_t kMaxResourcePathBytes = 256;
} // namespace

const char* RefusalName(Refusal kind) {
    switch (kind) {
    case Refusal::MessageTooLarge:
        return "message_too_large";
    case Refusal::MalformedMessage:
        return "malformed_message";
    case Refusal::ProtocolViolation:
        return "protocol_violation";
    case Refusal::VersionMismatch:
        return "version_mismatch";
    case Refusal::ServerFull:
        return "server_full";
    case Refusal::HelloTimeout:
        return "hello_timeout";
    case Refusal::BadRoomName:
        return "bad_room_name";
    case Refusal::RoomNameTaken:
        return "room_name_taken";
    case Refusal::TooManyRooms:
        return "too_many_rooms";
    case Refusal::RoomNotFound:
        return "room_not_found";
    case Refusal::RoomFull:
        return "room_full";
    case Refusal::RoomClosed:
        return "room_closed";
    case Refusal::AlreadyInRoom:
        return "already_in_room";
    case Refusal::NotInRoom:
        return "not_in_room";
    case Refusal::BadDisplayName:
        return "bad_display_name";
    case Refusal::TooManyProperties:
        return "too_many_properties";
    case Refusal::PropertiesTooLarge:
        return "properties_too_large";
    case Refusal::BadPropertyKey:
        return "bad_property_key";
    case Refusal::PropertyNotOwner:
        return "property_not_owner";
    case Refusal::RateLimited:
        return "rate_limited";
    case Refusal::DestroyNotOwner:
        return "destroy_not_owner";
    case Refusal::UnknownView:
        return "unknown_view";
    case Refusal::BadViewId:
        return "bad_view_id";
    case Refusal::BadResourcePath:
        return "bad_resource_path";
    case Refusal::NotMasterClient:
        return "not_master_client";
    case Refusal::CallTargetMissing:
        return "call_target_missing";
    case Refusal::PoseRateLimited:
        return "pose_rate_limited";
    case Refusal::PoseNotOwner:
        return "pose_not_owner";
    case Refusal::Count:
        break;
    }
    return "unknown";
}

ServerCore::ServerCore(const ServerSettings& settings, Transport& transport, ServerLog& log)
    : m_settings(settings), m_transport(transport), m_log(log) {}

ServerCore::~ServerCore() = default;

// ----- Connections -----

void ServerCore::OnConnect(SessionId id, std::string_view address, std::uint64_t nowMs) {
    m_nowMs = nowMs;
    Session& s = m_sessions[id];
    s.id = id;
    s.address = std::string(address);
    s.connectedAtMs = nowMs;
    s.tokens = m_settings.limits.maxCallsPerSecond;
    s.tokensAtMs = nowMs;
    s.poseTokens = m_settings.limits.maxPoseMessagesPerSecond;
    s.poseTokensAtMs = nowMs;
    if (m_shuttingDown) {
        s.state = Session::State::Closing;
        SendTo(s, EncodeBye(DisconnectCause::ServerShutdown, "server shutting down"));
        m_transport.Disconnect(id, DisconnectCause::ServerShutdown);
        return;
    }
    std::size_t active = 0;
    for (const auto& [_, other] : m_sessions)
        if (other.state != Session::State::Closing) ++active;
    if (active > m_settings.limits.maxClients) {
        Kick(s, Refusal::ServerFull, DisconnectCause::ServerFull, "server full");
        return;
    }
    m_log.Info("client_connected", {{"client", id}, {"address", s.address}});
}

void ServerCore::OnDisconnect(SessionId id, bool timedOut) {
    auto it = m_sessions.find(id);
    if (it == m_sessions.end()) return;
    Session& s = it->second;
    if (s.state != Session::State::Closing) {
        RemoveFromRoom(s);
        m_log.Info("client_disconnected", {{"client", id}, {"cause", timedOut ? "timeout" : "client"}});
    }
    m_sessions.erase(it);
    FlushLobby();
}

void ServerCore::Tick(std::uint64_t nowMs) {
    m_nowMs = nowMs;
    for (auto& [id, s] : m_sessions)
        if (s.state == Session::State::AwaitHello &&
            nowMs - s.connectedAtMs > m_settings.limits.helloTimeoutMs)
            Kick(s, Refusal::HelloTimeout, DisconnectCause::Kicked, "no hello in time");
    FlushLobby();
}

void ServerCore::Shutdown(std::string_view reason) {
    m_shuttingDown = true;
    m_log.Info("shutdown", {{"reason", reason}, {"clients", static_cast<std::uint64_t>(m_sessions.size())}});
    for (auto& [id, s] : m_sessions) {
        if (s.state == Session::State::Closing) continue;
        s.state = Session::State::Closing;
        SendTo(s, EncodeBye(DisconnectCause::ServerShutdown, reason));
        m_transport.Disconnect(id, DisconnectCause::ServerShutdown);
    }
    m_rooms.clear();
    m_dirtyRooms.clear();
    for (auto& [id, s] : m_sessions)
        s.room = nullptr;
}

void ServerCore::OnMessage(SessionId id, std::string_view bytes, const ClientMessage* message,
                           std::string_view decodeError, std::uint64_t nowMs) {
    m_nowMs = nowMs;
    auto it = m_sessions.find(id);
    if (it == m_sessions.end()) return;
    Session& s = it->second;
    if (s.state == Session::State::Closing) return;
    ++m_messagesIn;
    m_bytesIn += bytes.size();
    if (bytes.size() > m_settings.limits.maxMessageBytes) {
        Kick(s, Refusal::MessageTooLarge, DisconnectCause::Kicked,
             "message too large: " + std::to_string(bytes.size()) + " bytes, at most " +
                 std::to_string(m_settings.limits.maxMessageBytes));
        FlushLobby();
        return;
    }
    if (!message) {
        Kick(s, Refusal::MalformedMessage, DisconnectCause::Kicked,
             "malformed message: " + std::string(decodeError));
        FlushLobby();
        return;
    }
    if (s.state == Session::State::AwaitHello) {
        if (const auto* hello = std::get_if<c2s::Hello>(message))
            Handle(s, *hello);
        else
            Kick(s, Refusal::ProtocolViolation, DisconnectCause::Kicked, "expected hello first");
        return;
    }
    if (std::holds_alternative<c2s::Hello>(*message)) {
        Kick(s, Refusal::ProtocolViolation, DisconnectCause::Kicked, "hello sent twice");
        FlushLobby();
        return;
    }
    // Every request counts against the rate limit, except leaving, which only ever reduces the load.
    // Poses have their own budget (Handle(Poses)).
    const bool leaving =
        std::holds_alternative<c2s::LeaveRoom>(*message) || std::holds_alternative<c2s::LeaveLobby>(*message);
    const bool pose = std::holds_alternative<c2s::Poses>(*message);
    if (!leaving && !pose && !WithinRate(s)) return;
    std::visit([&](const auto& m) { Handle(s, m); }, *message);
    FlushLobby();
}

// ----- Helpers -----

void ServerCore::SendTo(Session& s, std::string_view bytes) {
    ++m_messagesOut;
    m_bytesOut += bytes.size();
    m_transport.Send(&s.id, 1, bytes);
}

void ServerCore::SendRoom(Room& room, std::string_view bytes, const Session* except) {
    const SessionId* ids = room.sessionIds.data();
    std::size_t count = room.sessionIds.size();
    if (except) {
        m_scratch.clear();
        for (SessionId id : room.sessionIds)
            if (id != except->id) m_scratch.push_back(id);
        ids = m_scratch.data();
        count = m_scratch.size();
    }
    if (count == 0) return;
    m_messagesOut += count;
    m_bytesOut += bytes.size() * count;
    m_transport.Send(ids, count, bytes);
}

void ServerCore::Kick(Session& s, Refusal kind, DisconnectCause cause, std::string_view reason) {
    ++m_refusals[static_cast<int>(kind)];
    m_log.Warning("client_kicked", {{"client", s.id}, {"kind", RefusalName(kind)}, {"reason", reason}});
    RemoveFromRoom(s);
    s.inLobby = false;
    s.state = Session::State::Closing;
    SendTo(s, EncodeBye(cause, reason));
    m_transport.Disconnect(s.id, cause);
}

void ServerCore::Refuse(Session& s, Refusal kind, std::string_view detail, std::int16_t noticeCode) {
    ++m_refusals[static_cast<int>(kind)];
    if (m_nowMs - s.logWindowMs >= 1000) {
        s.logWindowMs = m_nowMs;
        s.logsInWindow = 0;
    }
    if (s.logsInWindow < kLogsPerSecondPerClient) {
        ++s.logsInWindow;
        if (s.suppressedLogs > 0) {
            m_log.Warning("refused", {{"client", s.id},
                                      {"kind", RefusalName(kind)},
                                      {"detail", detail},
                                      {"suppressed", s.suppressedLogs}});
            s.suppressedLogs = 0;
        } else {
            m_log.Warning("refused", {{"client", s.id}, {"kind", RefusalName(kind)}, {"detail", detail}});
        }
    } else {
        ++s.suppressedLogs;
    }
    if (noticeCode != 0) SendTo(s, EncodeRefused(noticeCode, detail));
}

bool ServerCore::InRoom(Session& s) {
    if (s.room) return true;
    Refuse(s, Refusal::NotInRoom, "not in a room", ReturnCode::NotInRoom);
    return false;
}

bool ServerCore::WithinRate(Session& s) {
    const double rate = m_settings.limits.maxCallsPerSecond;
    s.tokens = std::min(rate, s.tokens + (m_nowMs - s.tokensAtMs) * rate / 1000.0);
    s.tokensAtMs = m_nowMs;
    if (s.tokens >= 1) {
        s.tokens -= 1;
        s.rateNoticeSent = false;
        return true;
    }
    // One notice per burst of refusals (and at most one a second), so a flood is not answered in kind.
    const bool notify = !s.rateNoticeSent || m_nowMs - s.lastRateNoticeMs >= 1000;
    if (notify) {
        s.rateNoticeSent = true;
        s.lastRateNoticeMs = m_nowMs;
    }
    Refuse(s, Refusal::RateLimited,
           "more than " + std::to_string(m_settings.limits.maxCallsPerSecond) + " requests per second",
           notify ? ReturnCode::RateLimited : 0);
    return false;
}

int ServerCore::MasterOf(const Room& room) const {
    return room.members.empty() ? 0 : room.members.begin()->first;
}

RoomInfo ServerCore::InfoOf(const Room& room) {
    RoomInfo info;
    info.name = room.name;
    info.playerCount = static_cast<int>(room.members.size());
    info.maxPlayers = static_cast<int>(room.maxPlayers);
    info.isOpen = room.isOpen;
    info.isVisible = room.isVisible;
    return info;
}

void ServerCore::SendFullRoomList(Session& s) {
    std::vector<RoomInfo> list;
    for (const auto& [name, room] : m_rooms)
        if (room->isVisible) list.push_back(InfoOf(*room));
    SendTo(s, EncodeRoomList(true, list));
}

void ServerCore::FlushLobby() {
    if (m_dirtyRooms.empty()) return;
    std::vector<RoomInfo> changes;
    for (const std::string& name : m_dirtyRooms) {
        auto it = m_rooms.find(name);
        if (it != m_rooms.end() && it->second->isVisible) {
            changes.push_back(InfoOf(*it->second));
        } else {
            RoomInfo gone;
            gone.name = name;
            gone.removedFromList = true;
            if (it != m_rooms.end()) gone = InfoOf(*it->second), gone.removedFromList = true;
            changes.push_back(gone);
        }
    }
    m_dirtyRooms.clear();
    m_scratch.clear();
    for (const auto& [id, s] : m_sessions)
        if (s.inLobby && !s.room && s.state == Session::State::Ready) m_scratch.push_back(id);
    if (m_scratch.empty()) return;
    const std::string bytes = EncodeRoomList(false, changes);
    m_messagesOut += m_scratch.size();
    m_bytesOut += bytes.size() * m_scratch.size();
    m_transport.Send(m_scratch.data(), m_scratch.size(), bytes);
}

// ----- Messages -----

void ServerCore::Handle(Session& s, const c2s::Hello& m) {
    std::string why;
    if (m.protocolVersion != kProtocolVersion)
        why = "protocol version " + std::to_string(m.protocolVersion) + " not supported (server speaks " +
              std::to_string(kProtocolVersion) + ")";
    else if (m.appId != m_settings.appId)
        why = "application id mismatch";
    else if (m.appVersion != m_settings.appVersion)
        why = "application version mismatch (server runs " + m_settings.appVersion + ")";
    if (!why.empty()) {
        Kick(s, Refusal::VersionMismatch, DisconnectCause::VersionMismatch, why);
        return;
    }
    s.state = Session::State::Ready;
    const ServerLimits& l = m_settings.limits;
    ServerLimitsInfo info{l.maxMessageBytes,        l.maxRoomNameLength,         l.maxDisplayNameLength,
                          l.maxPropertiesPerPlayer, l.maxPropertyBytesPerPlayer, l.maxCallsPerSecond,
                          l.maxPlayersPerRoom};
    SendTo(s, EncodeWelcome(info));
}

void ServerCore::Handle(Session& s, const c2s::SetName& m) {
    if (!IsCleanText(m.name, 0, m_settings.limits.maxDisplayNameLength)) {
        Refuse(s, Refusal::BadDisplayName,
               "bad display name: at most " + std::to_string(m_settings.limits.maxDisplayNameLength) +
                   " bytes of UTF-8 without control characters",
               ReturnCode::BadDisplayName);
        return;
    }
    s.name = std::string(m.name);
    if (s.room) SendRoom(*s.room, EncodeNameChanged(s.actor, s.name));
}

void ServerCore::Handle(Session& s, const c2s::JoinLobby&) {
    if (s.room) {
        Refuse(s, Refusal::AlreadyInRoom, "cannot join the lobby from a room", ReturnCode::AlreadyInRoom);
        return;
    }
    s.inLobby = true;
    SendTo(s, EncodeJoinedLobby());
    SendFullRoomList(s);
}

void ServerCore::Handle(Session& s, const c2s::LeaveLobby&) {
    s.inLobby = false;
}

void ServerCore::Handle(Session& s, const c2s::CreateRoom& m) {
    const ServerLimits& l = m_settings.limits;
    auto fail = [&](Refusal kind, std::int16_t code, const std::string& message) {
        Refuse(s, kind, message);
        SendTo(s, EncodeCreateFailed(code, message));
    };
    if (s.room) return fail(Refusal::AlreadyInRoom, ReturnCode::AlreadyInRoom, "already in a room");
    if (!IsCleanText(m.name, 1, l.maxRoomNameLength))
        return fail(Refusal::BadRoomName, ReturnCode::BadRoomName,
                    "bad room name: 1 to " + std::to_string(l.maxRoomNameLength) +
                        " bytes of UTF-8 without control characters");
    if (m_rooms.count(m.name))
        return fail(Refusal::RoomNameTaken, ReturnCode::RoomNameTaken, "room name taken");
    if (m_rooms.size() >= l.maxRooms)
        return fail(Refusal::TooManyRooms, ReturnCode::ServerFull, "server full");
    auto room = std::make_unique<Room>();
    room->name = std::string(m.name);
    room->maxPlayers = m.maxPlayers == 0 ? l.maxPlayersPerRoom : std::min(m.maxPlayers, l.maxPlayersPerRoom);
    room->isOpen = m.isOpen;
    room->isVisible = m.isVisible;
    Room& r = *room;
    m_rooms.emplace(r.name, std::move(room));
    m_log.Info("room_created", {{"room", r.name}, {"client", s.id}, {"max_players", r.maxPlayers}});
    EnterRoom(s, r);
}

void ServerCore::Handle(Session& s, const c2s::JoinRoom& m) {
    auto fail = [&](Refusal kind, std::int16_t code, const std::string& message) {
        Refuse(s, kind, message);
        SendTo(s, EncodeJoinFailed(code, message));
    };
    if (s.room) return fail(Refusal::AlreadyInRoom, ReturnCode::AlreadyInRoom, "already in a room");
    auto it = m_rooms.find(m.name);
    if (it == m_rooms.end()) return fail(Refusal::RoomNotFound, ReturnCode::RoomNotFound, "room not found");
    Room& r = *it->second;
    if (!r.isOpen) return fail(Refusal::RoomClosed, ReturnCode::RoomClosed, "room closed");
    if (r.members.size() >= r.maxPlayers || r.nextActor > kMaxActorNumber)
        return fail(Refusal::RoomFull, ReturnCode::RoomFull, "room full");
    EnterRoom(s, r);
}

void ServerCore::EnterRoom(Session& s, Room& r) {
    s.actor = r.nextActor++;
    s.room = &r;
    Member& member = r.members[s.actor];
    member.session = &s;
    r.sessionIds.push_back(s.id);

    std::vector<RawPlayer> players;
    players.reserve(r.members.size());
    for (const auto& [actor, mem] : r.members) {
        RawPlayer p;
        p.actor = actor;
        p.name = mem.session->name;
        for (const auto& [key, value] : mem.properties)
            p.properties.push_back({key, value});
        players.push_back(std::move(p));
    }
    SendTo(s, EncodeJoinedRoom(r.name, r.maxPlayers, r.isOpen, r.isVisible, r.sceneIndex, s.actor,
                               MasterOf(r), players));
    for (const LiveObject& o : r.objects)
        SendTo(s, o.event);
    RawPlayer self;
    self.actor = s.actor;
    self.name = s.name;
    SendRoom(r, EncodePlayerEntered(self), &s);
    MarkDirty(r);
    m_log.Info("player_joined", {{"room", r.name}, {"client", s.id}, {"actor", s.actor}, {"name", s.name}});
}

void ServerCore::RemoveFromRoom(Session& s) {
    if (!s.room) return;
    Room& r = *s.room;
    const int actor = s.actor;
    const int oldMaster = MasterOf(r);
    r.members.erase(actor);
    r.sessionIds.erase(std::remove(r.sessionIds.begin(), r.sessionIds.end(), s.id), r.sessionIds.end());
    s.room = nullptr;
    s.actor = 0;
    // The leaver's objects go first, while the others still know the player.
    for (auto it = r.objects.begin(); it != r.objects.end();) {
        if (it->owner == actor) {
            SendRoom(r, EncodeDestroyed(0, it->viewId));
            it = r.objects.erase(it);
        } else {
            ++it;
        }
    }
    m_log.Info("player_left", {{"room", r.name}, {"client", s.id}, {"actor", actor}});
    if (r.members.empty()) {
        m_log.Info("room_removed", {{"room", r.name}});
        const std::string name = r.name;
        m_dirtyRooms.insert(name);
        m_rooms.erase(name); // r is gone from here on
        return;
    }
    SendRoom(r, EncodePlayerLeft(actor));
    if (oldMaster == actor) {
        const int master = MasterOf(r);
        SendRoom(r, EncodeMasterSwitched(master));
        m_log.Info("master_switched", {{"room", r.name}, {"actor", master}});
    }
    MarkDirty(r);
}

void ServerCore::Handle(Session& s, const c2s::LeaveRoom& m) {
    if (!InRoom(s)) return;
    // The lobby hears of the change before this client is back in it with a fresh full list.
    const bool lobby = s.inLobby;
    s.inLobby = false;
    RemoveFromRoom(s);
    FlushLobby();
    s.inLobby = lobby;
    SendTo(s, EncodeLeftRoom());
    if (lobby) SendFullRoomList(s);
}

void ServerCore::Handle(Session& s, const c2s::SetProps& m) {
    if (!InRoom(s)) return;
    if (m.targetActor != s.actor) {
        Refuse(s, Refusal::PropertyNotOwner,
               "properties of player " + std::to_string(m.targetActor) +
                   " can only be written by that player",
               ReturnCode::PropertiesRefused);
        return;
    }
    if (m.properties.empty()) return;
    const ServerLimits& l = m_settings.limits;
    Member& member = s.room->members[s.actor];
    std::size_t count = member.properties.size();
    std::size_t bytes = member.propertyBytes;
    for (const RawProperty& p : m.properties) {
        if (!IsCleanText(p.key, 1, kMaxPropertyKeyBytes)) {
            Refuse(s, Refusal::BadPropertyKey, "bad property key", ReturnCode::PropertiesRefused);
            return;
        }
        auto it = member.properties.find(p.key);
        if (it == member.properties.end()) {
            ++count;
            bytes += p.key.size() + p.value.size();
        } else {
            bytes = bytes - it->second.size() + p.value.size();
        }
    }
    if (count > l.maxPropertiesPerPlayer) {
        Refuse(s, Refusal::TooManyProperties,
               "more than " + std::to_string(l.maxPropertiesPerPlayer) + " properties",
               ReturnCode::PropertiesRefused);
        return;
    }
    if (bytes > l.maxPropertyBytesPerPlayer) {
        Refuse(s, Refusal::PropertiesTooLarge,
               "properties larger than " + std::to_string(l.maxPropertyBytesPerPlayer) + " bytes",
               ReturnCode::PropertiesRefused);
        return;
    }
    for (const RawProperty& p : m.properties)
        member.properties[std::string(p.key)] = std::string(p.value);
    member.propertyBytes = bytes;
    SendRoom(*s.room, EncodePropsChanged(s.actor, m.properties));
}

void ServerCore::Handle(Session& s, const c2s::Call& m) {
    if (!InRoom(s)) return;
    Room& r = *s.room;
    const std::string event = EncodeCallEvent(s.actor, m.relayTail);
    switch (m.target) {
    case CallTarget::Kind::Player: {
        auto it = r.members.find(m.targetActor);
        if (it == r.members.end()) {
            Refuse(s, Refusal::CallTargetMissing,
                   "player " + std::to_string(m.targetActor) + " is not in the room",
                   ReturnCode::InvalidRequest);
            return;
        }
        SendTo(*it->second.session, event);
        break;
    }
    case CallTarget::Kind::Others:
        SendRoom(r, event, &s);
        break;
    case CallTarget::Kind::All:
        SendRoom(r, event);
        break;
    }
    ++m_callsRelayed;
}

void ServerCore::Handle(Session& s, const c2s::Instantiate& m) {
    if (!InRoom(s)) return;
    Room& r = *s.room;
    if (m.viewId / kViewIdsPerActor != s.actor || m.viewId % kViewIdsPerActor == 0) {
        Refuse(s, Refusal::BadViewId,
               "view id " + std::to_string(m.viewId) + " is outside the player's block",
               ReturnCode::InvalidRequest);
        return;
    }
    for (const LiveObject& o : r.objects)
        if (o.viewId == m.viewId) {
            Refuse(s, Refusal::BadViewId, "view id " + std::to_string(m.viewId) + " is in use",
                   ReturnCode::InvalidRequest);
            return;
        }
    if (!IsCleanText(m.resourcePath, 1, kMaxResourcePathBytes)) {
        Refuse(s, Refusal::BadResourcePath, "bad resource path", ReturnCode::InvalidRequest);
        return;
    }
    LiveObject o;
    o.viewId = m.viewId;
    o.owner = s.actor;
    o.event = EncodeInstantiated(s.actor, m.relayTail);
    SendRoom(r, o.event, &s);
    r.objects.push_back(std::move(o));
}

void ServerCore::Handle(Session& s, const c2s::Destroy& m) {
    if (!InRoom(s)) return;
    Room& r = *s.room;
    auto it = std::find_if(r.objects.begin(), r.objects.end(),
                           [&](const LiveObject& o) { return o.viewId == m.viewId; });
    if (it == r.objects.end()) {
        Refuse(s, Refusal::UnknownView, "no live object with view id " + std::to_string(m.viewId),
               ReturnCode::InvalidRequest);
        return;
    }
    if (it->owner != s.actor && MasterOf(r) != s.actor) {
        Refuse(s, Refusal::DestroyNotOwner,
               "view " + std::to_string(m.viewId) + " belongs to player " + std::to_string(it->owner),
               ReturnCode::NotOwner);
        return;
    }
    r.objects.erase(it);
    SendRoom(r, EncodeDestroyed(s.actor, m.viewId), &s);
}

void ServerCore::Handle(Session& s, const c2s::LoadScene& m) {
    if (!InRoom(s)) return;
    if (MasterOf(*s.room) != s.actor) {
        Refuse(s, Refusal::NotMasterClient, "only the master client loads scenes for the room",
               ReturnCode::NotMasterClient);
        return;
    }
    Room& r = *s.room;
    r.sceneIndex = m.buildIndex;
    r.objects.clear(); // they belong to the scene being replaced on every client
    SendRoom(r, EncodeSceneLoad(m.buildIndex));
    m_log.Info("scene_load", {{"room", r.name}, {"build_index", m.buildIndex}});
}

void ServerCore::Handle(Session& s, const c2s::SetRoomFlags& m) {
    if (!InRoom(s)) return;
    if (MasterOf(*s.room) != s.actor) {
        Refuse(s, Refusal::NotMasterClient, "only the master client changes the room's flags",
               ReturnCode::NotMasterClient);
        return;
    }
    Room& r = *s.room;
    const bool wasVisible = r.isVisible;
    r.isOpen = m.isOpen;
    r.isVisible = m.isVisible;
    SendRoom(r, EncodeRoomFlags(r.isOpen, r.isVisible));
    if (wasVisible || r.isVisible) MarkDirty(r);
}

// ----- Poses -----

void ServerCore::SendRoomPoses(Room& room, std::string_view bytes, const Session& sender) {
    m_scratch.clear();
    for (SessionId id : room.sessionIds)
        if (id != sender.id) m_scratch.push_back(id);
    if (m_scratch.empty()) return;
    m_messagesOut += m_scratch.size();
    m_bytesOut += bytes.size() * m_scratch.size();
    m_transport.SendUnreliable(m_scratch.data(), m_scratch.size(), bytes);
}

void ServerCore::Handle(Session& s, const c2s::Poses& m) {
    // Poses still on their way when their sender left the room are dropped without a word.
    if (!s.room) return;
    const double rate = m_settings.limits.maxPoseMessagesPerSecond;
    s.poseTokens = std::min(rate, s.poseTokens + (m_nowMs - s.poseTokensAtMs) * rate / 1000.0);
    s.poseTokensAtMs = m_nowMs;
    if (s.poseTokens < 1) {
        Refuse(s, Refusal::PoseRateLimited,
               "more than " + std::to_string(m_settings.limits.maxPoseMessagesPerSecond) +
                   " pose messages per second");
        return;
    }
    s.poseTokens -= 1;
    for (std::size_t i = 0; i < m.Count(); ++i) {
        const std::int32_t view = m.ViewId(i);
        if (view / kViewIdsPerActor != s.actor || view % kViewIdsPerActor == 0) {
            Refuse(s, Refusal::PoseNotOwner,
                   "pose of view " + std::to_string(view) + ", which is not the player's own");
            return;
        }
    }
    ++m_posesRelayed;
    SendRoomPoses(*s.room, EncodePoseEvent(s.actor, m.relayTail), s);
}

// ----- Statistics -----

ServerStats ServerCore::Stats() const {
    ServerStats st;
    for (const auto& [id, s] : m_sessions)
        if (s.state != Session::State::Closing) ++st.clients;
    st.rooms = m_rooms.size();
    for (const auto& [name, room] : m_rooms)
        st.playersInRooms += room->members.size();
    st.messagesIn = m_messagesIn;
    st.messagesOut = m_messagesOut;
    st.bytesIn = m_bytesIn;
    st.bytesOut = m_bytesOut;
    st.callsRelayed = m_callsRelayed;
    st.posesRelayed = m_posesRelayed;
    for (int i = 0; i < static_cast<int>(Refusal::Count); ++i)
        if (m_refusals[i]) st.refusals[RefusalName(static_cast<Refusal>(i))] = m_refusals[i];
    return st;
}

} // namespace propyard::roomservice
