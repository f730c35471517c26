/*
 * Holds the rules of a room server, apart from any network code: a transport reports connections
 * and messages, and answers go back through it. A session waits for its hello, is then ready, and
 * ends as closing, where it stays until OnDisconnect erases it. Admit gates a message by size,
 * type and rate before OnMessage hands the decoded form to a Handle overload. Refuse turns down
 * one request, while Kick ends the connection. Room changes gather by name until FlushLobby sends
 * them to lobby clients and the directory. With a directory, creating or finding a room may wait
 * for OnClaimed or OnLookedUp.
 */
#include "platform/roomservice/ServerCore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <sys/random.h>

namespace propyard::roomservice {

using namespace protocol;

namespace {
constexpr int kLogsPerSecondPerClient = 20; // then summarised, so a flood cannot flood the log
constexpr int kConnectionLogsPerSecond = 20; // refused connection requests, for the whole server
// Bounds the key in bytes, not characters, and applies to each key separately; the sum of keys and
// values is held by maxPropertyBytesPerPlayer.
constexpr std::size_t kMaxPropertyKeyBytes = 256;
constexpr std::size_t kMaxResourcePathBytes = 256;
// A hello is a version and two short strings; anything longer before it is not a hello.
constexpr std::size_t kMaxHelloBytes = 1024;
// Full room lists per client: a burst of this many, then this many a second.
constexpr double kLobbyListsPerSecond = 2;
// With 2 a second, a client that has used up its 3 lists has earned the next after 500 ms and is
// back at the full burst after 1500 ms.
constexpr double kLobbyListBurst = 3;
// Connection requests remembered at once, over all addresses.
constexpr std::size_t kMaxAttemptsOverLimit = 64;
// An address whose client was disconnected for flooding: for this long its new connections start
// with empty request budgets (they fill at the usual rate), so that reconnecting buys no burst.
constexpr std::uint64_t kFloodPenaltyMs = 10000;
// Caps the memory spent on penalties. Once the table is full, new addresses are not added, but one
// already in it still has its penalty renewed.
constexpr std::size_t kMaxFloodersRemembered = 4096;

// A secret no one can guess or derive: bytes of the system's generator.
bool RandomBytes(char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the
        // loop goes on from what it has. Any other error returns false with the buffer partly
        // filled, and the caller must not use it.
        const ssize_t r = getrandom(out + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// Compares secrets in a time that does not depend on where they differ.
bool SameSecret(std::string_view a, std::string_view b) {
    // Different lengths are told apart at once. That gives away nothing about the content, since
    // the tokens made in EnterRoom have one fixed length.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // The differences are gathered with OR and looked at only after the loop; leaving at the first
    // mismatch would make the time depend on how much of the secret was right.
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}
} // namespace

std::string PeerAddress::HostText() const {
    const auto* b = reinterpret_cast<const unsigned char*>(&host);
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

std::string PeerAddress::Text() const {
    return HostText() + ":" + std::to_string(port);
}

// Packs host and port into one number, the shift leaving 16 low bits for the port, then mixes in
// connectId with multiplications and shifts. Requests from one host that differ just in port or
// connectId therefore spread over the table.
std::size_t ServerCore::AttemptHash::operator()(const AttemptKey& k) const {
    std::uint64_t h = (static_cast<std::uint64_t>(k.host) << 16 | k.port) * 0x9e3779b97f4a7c15ull;
    h ^= (h >> 29) ^ (static_cast<std::uint64_t>(k.connectId) * 0xbf58476d1ce4e5b9ull);
    return static_cast<std::size_t>(h ^ (h >> 31));
}

// Gives the stable name of a refusal, used as "kind" in the log and as the key in Stats, so a
// changed string changes both. The switch has no default, which lets the compiler warn when a new
// kind is left out here.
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
    case Refusal::AlreadyInLobby:
        return "already_in_lobby";
    case Refusal::LobbyRateLimited:
        return "lobby_rate_limited";
    case Refusal::InstantiationTooLarge:
        return "instantiation_too_large";
    case Refusal::ObjectsTooLarge:
        return "objects_too_large";
    case Refusal::OutputBudget:
        return "output_budget";
    case Refusal::TooManyPending:
        return "too_many_pending";
    case Refusal::TooManyFromAddress:
        return "too_many_from_address";
    case Refusal::ServerBusy:
        return "server_busy";
    case Refusal::HandshakeTimeout:
        return "handshake_timeout";
    case Refusal::PoseRateLimited:
        return "pose_rate_limited";
    case Refusal::PoseNotOwner:
        return "pose_not_owner";
    case Refusal::Flooding:
        return "flooding";
    case Refusal::RejoinRefused:
        return "rejoin_refused";
    case Refusal::CallTargetInactive:
        return "call_target_inactive";
    case Refusal::DirectoryUnavailable:
        return "directory_unavailable";
    // The number of kinds rather than a kind; it is listed to keep the switch complete and ends up
    // as "unknown".
    case Refusal::Count:
        break;
    }
    return "unknown";
}

// The directory is kept as a plain pointer taken from the settings. Null means that this server
// works alone, which is why its uses are guarded.
ServerCore::ServerCore(const ServerSettings& settings, Transport& transport, ServerLog& log)
    : m_settings(settings), m_transport(transport), m_log(log), m_directory(settings.directory.get()) {}

ServerCore::~ServerCore() = default;

// ----- Connections -----

bool ServerCore::AdmitConnection(const PeerAddress& from, std::uint32_t connectId, std::uint64_t nowMs) {
    // Decides whether a connection request may go on. An admitted one counts against its address
    // until OnConnect, OnHandshakeTimeout or Tick takes it out of m_attempts. The time is stored
    // first because RefuseConnection limits its log lines by it.
    m_nowMs = nowMs;
    const AttemptKey key{from.host, from.port, connectId};
    // Counting a repeated request again would let one slow handshake use up its address's whole
    // allowance.
    if (m_attempts.count(key)) return true; // a retransmission
    const ServerLimits& l = m_settings.limits;
    // For an address not seen before, this creates an entry with zero counts, which a refusal has
    // to remove again.
    AddressCount& c = m_addresses[from.host];
    // Pending covers both stages before an accepted hello: requests still in their handshake and
    // connections whose hello has not come. With maxPendingPerAddress 8, an address with 5 of the
    // first and 3 of the second is refused a ninth. The total adds the established clients and is
    // held to maxClientsPerAddress.
    const auto pending = static_cast<std::uint32_t>(c.attempts + c.pending);
    const auto total = pending + static_cast<std::uint32_t>(c.established);
    bool admitted = false;
    if (pending >= l.maxPendingPerAddress)
        RefuseConnection(from, Refusal::TooManyPending);
    else if (total >= l.maxClientsPerAddress)
        RefuseConnection(from, Refusal::TooManyFromAddress);
    else if (m_attempts.size() >= l.maxClients + kMaxAttemptsOverLimit)
        RefuseConnection(from, Refusal::ServerBusy);
    else
        admitted = true;
    if (!admitted) {
        // A total of zero means the entry holds nothing, so it goes; otherwise refused requests
        // from many addresses would leave the map growing.
        if (total == 0) m_addresses.erase(from.host);
        return false;
    }
    // The stored time is that of the first request. Retransmissions do not renew it, so repeating
    // a request cannot keep it alive past the expiry in Tick.
    m_attempts.emplace(key, nowMs);
    ++c.attempts;
    return true;
}

void ServerCore::OnHandshakeTimeout(const PeerAddress& from, std::uint32_t connectId) {
    auto it = m_attempts.find({from.host, from.port, connectId});
    // The attempt may already have become a connection or been expired by Tick. Returning here
    // keeps the address's count from being lowered twice for one attempt.
    if (it == m_attempts.end()) return;
    m_attempts.erase(it);
    auto a = m_addresses.find(from.host);
    // The decrement sits inside the condition and must stay right after the check for end(), since
    // the later tests are skipped once one is false. The entry is erased when its three counts are
    // zero.
    if (a != m_addresses.end() && --a->second.attempts == 0 && a->second.pending == 0 &&
        a->second.established == 0)
        m_addresses.erase(a);
    // Nothing is left to refuse at this point; the call counts and logs the failure. This method
    // receives no time, so the log window uses the one stored by an earlier call.
    RefuseConnection(from, Refusal::HandshakeTimeout);
}

// Turns a request into a session that still owes its hello. The address's count moves from
// attempts to pending, and the session begins with full request budgets unless the address is
// under a flood penalty.
void ServerCore::OnConnect(SessionId id, const PeerAddress& from, std::uint32_t connectId, std::uint64_t nowMs) {
    m_nowMs = nowMs;
    AddressCount& c = m_addresses[from.host];
    auto attempt = m_attempts.find({from.host, from.port, connectId});
    // Tick may have expired the attempt already. Then there is no attempt to take off, and the
    // connection just adds to pending.
    if (attempt != m_attempts.end()) {
        m_attempts.erase(attempt);
        --c.attempts;
    }
    ++c.pending;
    Session& s = m_sessions[id];
    s.id = id;
    s.address = from;
    s.addressText = from.Text();
    s.connectedAtMs = nowMs;
    // A full budget is one second's worth of requests, so with 100 calls a second a new client may
    // send 100 at once.
    s.tokens = m_settings.limits.maxCallsPerSecond;
    s.tokensAtMs = nowMs;
    s.lobbyTokens = kLobbyListBurst;
    s.lobbyTokensAtMs = nowMs;
    s.poseTokens = m_settings.limits.maxPoseMessagesPerSecond;
    s.poseTokensAtMs = nowMs;
    // Both budgets start empty here but refill from now on: at 100 requests a second the first
    // token is there after 10 ms. The lobby budget is not touched.
    if (auto f = m_flooders.find(from.host); f != m_flooders.end() && nowMs < f->second)
        s.tokens = s.poseTokens = 0;
    // The session is kept even though it is turned away at once, so that OnDisconnect finds it and
    // takes it off the address's count.
    if (m_shuttingDown) {
        s.state = Session::State::Closing;
        Goodbye(s, DisconnectCause::ServerShutdown, "server shutting down");
        return;
    }
    // The new session is in the map by now and counts itself, hence the > below: with maxClients
    // 2, the third connection makes 3 and is kicked. Sessions that are closing take up no place.
    std::size_t active = 0;
    for (const auto& [_, other] : m_sessions)
        if (other.state != Session::State::Closing) ++active;
    if (active > m_settings.limits.maxClients) {
        Kick(s, Refusal::ServerFull, DisconnectCause::ServerFull, "server full");
        return;
    }
    m_log.Info("client_connected", {{"client", id}, {"address", s.addressText}});
}

// Takes a session out of its address's counts, to be called once, just before it is erased. The
// established flag decides which count, because the state of a kicked session is Closing whether
// or not its hello was accepted.
void ServerCore::Forget(Session& s) {
    auto it = m_addresses.find(s.address.host);
    if (it == m_addresses.end()) return;
    AddressCount& c = it->second;
    --(s.established ? c.established : c.pending);
    if (c.attempts == 0 && c.pending == 0 && c.established == 0) m_addresses.erase(it);
}

// The one place where a session is erased; Kick and Shutdown merely mark it. By the time of the
// erase no room member may still point to the session, which Deactivate and RemoveFromRoom see to
// here and the closing paths have seen to before.
void ServerCore::OnDisconnect(SessionId id, bool timedOut, std::uint64_t nowMs) {
    m_nowMs = nowMs;
    auto it = m_sessions.find(id);
    if (it == m_sessions.end()) return;
    Session& s = it->second;
    if (s.state != Session::State::Closing) {
        // A lost connection keeps the player's place for a rejoin, but only if there is a token to
        // prove the claim with. A client that disconnected by itself, or a player without a token,
        // leaves the room at once.
        if (timedOut && s.room && !s.room->members[s.actor].token.empty())
            Deactivate(s);
        else
            RemoveFromRoom(s);
        m_log.Info("client_disconnected", {{"client", id}, {"cause", timedOut ? "timeout" : "client"}});
    }
    Forget(s);
    m_sessions.erase(it);
    // Flushed after the erase, so that the departed session is not among the receivers.
    FlushLobby();
}

// The periodic work: late hellos, deferred room lists, stale attempts, ended penalties and
// inactive players, then the load report. Kick leaves the session in the map, so calling it inside
// the loop over m_sessions does not disturb the iteration.
void ServerCore::Tick(std::uint64_t nowMs) {
    m_nowMs = nowMs;
    for (auto& [id, s] : m_sessions) {
        // In the second branch TakeLobbyList has to come last: it spends a token, which must not
        // happen for clients that have no list pending.
        if (s.state == Session::State::AwaitHello && nowMs - s.connectedAtMs > m_settings.limits.helloTimeoutMs)
            Kick(s, Refusal::HelloTimeout, DisconnectCause::Kicked, "no hello in time");
        else if (s.listPending && s.state == Session::State::Ready && TakeLobbyList(s))
            SendFullRoomList(s);
    }
    // Requests that never became connections (the network layer drops their handshakes at the same
    // age, or never gave them a slot) stop counting against their address.
    const std::uint64_t expiry = m_settings.limits.handshakeTimeoutMs + 1000ull;
    // With handshakeTimeoutMs 3000, an attempt goes at the first tick more than 4000 ms after it
    // was made. The extra second leaves OnHandshakeTimeout time to come first; an attempt that
    // ends here is neither logged nor counted as a refusal.
    for (auto it = m_attempts.begin(); it != m_attempts.end();) {
        if (nowMs - it->second <= expiry) {
            ++it;
            continue;
        }
        auto a = m_addresses.find(it->first.host);
        if (a != m_addresses.end() && --a->second.attempts == 0 && a->second.pending == 0 &&
            a->second.established == 0)
            m_addresses.erase(a);
        it = m_attempts.erase(it);
    }
    for (auto it = m_flooders.begin(); it != m_flooders.end();)
        it = nowMs >= it->second ? m_flooders.erase(it) : std::next(it);
    // Runs before the report and the flush, so that players and rooms removed now are missing from
    // the load and go out in this same tick.
    ExpireInactive(nowMs);
    if (m_directory && !m_shuttingDown) {
        // Players include the inactive ones, whose places are still held, while clients are
        // connections that are not closing. The two can therefore differ either way.
        DirectoryLoad load;
        for (const auto& [id, s] : m_sessions)
            if (s.state != Session::State::Closing) ++load.clients;
        load.rooms = static_cast<std::uint32_t>(m_rooms.size());
        for (const auto& [name, room] : m_rooms)
            load.players += static_cast<std::uint32_t>(room->members.size());
        load.maxClients = m_settings.limits.maxClients;
        m_directory->Report(load);
    }
    FlushLobby();
}

// ----- The directory -----

void ServerCore::OnDirectoryState(bool up, const std::string& detail) {
    // Repeated reports of the same state are dropped. m_directoryTold lets the first report
    // through even when it equals the value m_directoryUp started with.
    if (m_shuttingDown || (up == m_directoryUp && m_directoryTold)) return;
    m_directoryUp = up;
    m_directoryTold = true;
    if (up) {
        m_log.Info("directory_up", {{"directory", m_directory->Describe()}, {"server", m_self.id}});
        return;
    }
    m_log.Warning("directory_down", {{"directory", m_directory->Describe()}, {"detail", detail}});
    // Without the directory nothing is known of the others: lobbies show this server's rooms only.
    for (const auto& [name, room] : m_remoteRooms)
        MarkListed(name);
    // The names had to be marked first, as they are read from this map. FlushLobby looks them up
    // after the clear, finds no remote room and sends them as removed. With m_servers empty,
    // LessLoaded finds no other server either.
    m_remoteRooms.clear();
    m_servers.clear();
    FlushLobby();
}

// Finishes a creation that Handle(CreateRoom) left waiting for the directory. The session may have
// gone or been kicked in the meantime, so it is looked up again by id, and a claim won for nobody
// is given back.
void ServerCore::OnClaimed(std::uint64_t request, ClaimResult result) {
    auto it = m_claims.find(request);
    if (it == m_claims.end()) return;
    // Moved out before the entry is erased, since the name is still needed below.
    const PendingCreate p = std::move(it->second);
    m_claims.erase(it);
    // The reservation ends whatever the result; leaving it would block the name on this server for
    // good.
    m_claiming.erase(p.name);
    auto si = m_sessions.find(p.session);
    Session* s = si == m_sessions.end() ? nullptr : &si->second;
    if (s && s->claim == request) s->claim = 0;
    // True when the client can still use the answer: its claim has just been cleared, it is ready,
    // it is in no room, and the server is not shutting down.
    const bool waiting = s && s->claim == 0 && s->state == Session::State::Ready && !s->room && !m_shuttingDown;
    if (result == ClaimResult::Claimed) {
        if (waiting) {
            CreateNow(*s, p.name, p.maxPlayers, p.isOpen, p.isVisible);
        } else {
            // Its creator went meanwhile: the name is free again.
            RoomInfo gone;
            gone.name = p.name;
            gone.removedFromList = true;
            // The name is released directly and not through MarkDirty, because the room was never
            // in m_rooms or in a lobby list here.
            if (!m_shuttingDown) m_directory->Update(gone);
        }
    } else if (waiting) {
        // A result other than Claimed or Taken is treated as the directory being unreachable. If
        // no one is waiting after a failed claim there is nothing to undo, as no name was won.
        const bool taken = result == ClaimResult::Taken;
        const std::string message =
            taken ? "room name taken" : "the room directory cannot be reached; try again";
        Refuse(*s, taken ? Refusal::RoomNameTaken : Refusal::DirectoryUnavailable, message);
        SendTo(*s, EncodeCreateFailed(taken ? ReturnCode::RoomNameTaken : ReturnCode::DirectoryUnavailable, message));
    }
    FlushLobby();
}

// Merges changes into this server's picture of rooms held elsewhere, which serves lobby lists,
// name checks and redirects.
void ServerCore::OnRemoteRooms(const std::vector<DirectoryRoom>& changed) {
    if (m_shuttingDown) return;
    for (const DirectoryRoom& room : changed) {
        // Rooms held here are known from m_rooms. Storing an echo of them would make this server
        // redirect clients to itself once such a room was gone.
        if (room.server == m_self.id) continue;
        if (room.info.removedFromList) {
            auto it = m_remoteRooms.find(room.info.name);
            // A removal counts only if it comes from the server now listed for the name. If a room
            // closes on server A and the name is reused on server B, a late removal from A must
            // not erase B's room.
            if (it == m_remoteRooms.end() || it->second.server != room.server) continue;
            m_remoteRooms.erase(it);
        } else {
            m_remoteRooms[room.info.name] = room;
        }
        MarkListed(room.info.name);
    }
    FlushLobby();
}

// Takes the complete list of servers, this one included, and logs the differences from the
// previous list.
void ServerCore::OnServers(const std::vector<DirectoryServer>& servers) {
    if (m_shuttingDown) return;
    // The operator sees the others come and go (a server that dies is "gone" once its entry expires).
    auto has = [](const std::vector<DirectoryServer>& list, const std::string& id) {
        return std::any_of(list.begin(), list.end(), [&](const DirectoryServer& d) { return d.id == id; });
    };
    for (const DirectoryServer& d : servers)
        if (d.id != m_self.id && !has(m_servers, d.id))
            m_log.Info("directory_server_joined", {{"server", d.id},
                                                   {"address", d.host + ":" + std::to_string(d.port)},
                                                   {"servers", static_cast<std::uint64_t>(servers.size())}});
    for (const DirectoryServer& d : m_servers)
        if (d.id != m_self.id && !has(servers, d.id))
            m_log.Info("directory_server_gone", {{"server", d.id},
                                                 {"address", d.host + ":" + std::to_string(d.port)},
                                                 {"servers", static_cast<std::uint64_t>(servers.size())}});
    // Replaced last, because the loops above compare old with new. This also discards the players
    // that CreateRoom added by estimate to servers it redirected to.
    m_servers = servers;
}

// Says goodbye to the sessions and drops the rooms in one go, without the player-left messages
// that RemoveMember would send to clients that are being closed anyway. The flag is set first;
// later calls test it and neither create rooms nor publish changes. The sessions stay until
// OnDisconnect.
void ServerCore::Shutdown(std::string_view reason) {
    m_shuttingDown = true;
    m_log.Info("shutdown", {{"reason", reason}, {"clients", static_cast<std::uint64_t>(m_sessions.size())}});
    for (auto& [id, s] : m_sessions) {
        if (s.state == Session::State::Closing) continue;
        s.state = Session::State::Closing;
        Goodbye(s, DisconnectCause::ServerShutdown, reason);
    }
    m_rooms.clear();
    m_dirtyRooms.clear();
    m_fullList.reset();
    m_inactive = 0;
    // The rooms were destroyed above, so these pointers would dangle.
    for (auto& [id, s] : m_sessions)
        s.room = nullptr;
}

// The gate a message passes before it is decoded; false means that it must be dropped. Messages
// refused by Gate still count in the totals, but those for unknown or closing sessions do not.
bool ServerCore::Admit(SessionId id, std::string_view bytes, std::uint64_t nowMs) {
    m_nowMs = nowMs;
    auto it = m_sessions.find(id);
    if (it == m_sessions.end()) return false;
    Session& s = it->second;
    if (s.state == Session::State::Closing) return false;
    ++m_messagesIn;
    m_bytesIn += bytes.size();
    const bool admitted = Gate(s, bytes);
    // A refusal may have kicked the client out of a room, which changes the lobby list. An
    // admitted message needs no flush here, since OnMessage does it.
    if (!admitted) FlushLobby();
    return admitted;
}

// Runs the cheapest checks first: size, then message type, then rate. Oversized messages and a
// hello out of place end the connection; going over a rate is refused and leads to a kick only
// through OverRate.
bool ServerCore::Gate(Session& s, std::string_view bytes) {
    if (bytes.size() > m_settings.limits.maxMessageBytes) {
        Kick(s, Refusal::MessageTooLarge, DisconnectCause::Kicked,
             "message too large: " + std::to_string(bytes.size()) + " bytes, at most " +
                 std::to_string(m_settings.limits.maxMessageBytes));
        return false;
    }
    const auto type = static_cast<MsgType>(PeekMessageType(bytes));
    if (s.state == Session::State::AwaitHello) {
        if (type == MsgType::Hello && bytes.size() <= kMaxHelloBytes) return true;
        Kick(s, Refusal::ProtocolViolation, DisconnectCause::Kicked, "expected hello first");
        return false;
    }
    if (type == MsgType::Hello) {
        Kick(s, Refusal::ProtocolViolation, DisconnectCause::Kicked, "hello sent twice");
        return false;
    }
    // Poses have a budget of their own. Every other request counts against the rate limit, except
    // leaving a room or the lobby that the client is in, which only ever reduces the load.
    if (type == MsgType::Poses) return WithinPoseRate(s);
    // Leaving is free only when there is something to leave, so repeated leave requests outside a
    // room or lobby still spend tokens. Because of the short circuit, a free request does not
    // reach WithinRate at all.
    const bool leaving = (type == MsgType::LeaveRoom && s.room) || (type == MsgType::LeaveLobby && s.inLobby);
    return leaving || WithinRate(s);
}

// Handles a message that passed Admit. A null message means it could not be decoded, and
// decodeError then says why.
void ServerCore::OnMessage(SessionId id, std::string_view bytes, const ClientMessage* message,
                           std::string_view decodeError, std::uint64_t nowMs) {
    m_nowMs = nowMs;
    auto it = m_sessions.find(id);
    if (it == m_sessions.end()) return;
    Session& s = it->second;
    // The session may have been kicked after Admit let this message through; what was still on its
    // way is dropped.
    if (s.state == Session::State::Closing) return;
    if (!message) {
        Kick(s, Refusal::MalformedMessage, DisconnectCause::Kicked,
             "malformed message: " + std::string(decodeError));
        FlushLobby();
        return;
    }
    // The state is checked again because it can change between Admit and this call. If two hellos
    // are admitted before the first is handled, the second finds the session ready and is kicked
    // here.
    if (s.state == Session::State::AwaitHello || std::holds_alternative<c2s::Hello>(*message)) {
        // Admit lets only a hello through before the hello, and none after it.
        if (const auto* hello = std::get_if<c2s::Hello>(message); hello && s.state == Session::State::AwaitHello)
            Handle(s, *hello);
        else
            Kick(s, Refusal::ProtocolViolation, DisconnectCause::Kicked, "expected hello first");
        FlushLobby();
        return;
    }
    // The overload is chosen by the message's type at compile time, so a new message type does not
    // build until it has a Handle. A handler may kick the session, hence the flush afterwards in
    // any case.
    std::visit([&](const auto& m) { Handle(s, m); }, *message);
    FlushLobby();
}

// For a message that is over the limit and of which just the size is handed in. It ends as in Gate
// but is not added to the incoming totals.
void ServerCore::OnOversized(SessionId id, std::size_t bytes, std::uint64_t nowMs) {
    m_nowMs = nowMs;
    auto it = m_sessions.find(id);
    if (it == m_sessions.end() || it->second.state == Session::State::Closing) return;
    Kick(it->second, Refusal::MessageTooLarge, DisconnectCause::Kicked,
         "message too large: " + std::to_string(bytes) + " bytes, at most " +
             std::to_string(m_settings.limits.maxMessageBytes));
    FlushLobby();
}

// Ends a client whose unsent output has outgrown its budget, instead of letting the queue grow
// further. The queued amount is logged separately because the kick's reason names only the limit.
void ServerCore::OnOutputOverflow(SessionId id, std::size_t queuedBytes, std::uint64_t nowMs) {
    m_nowMs = nowMs;
    auto it = m_sessions.find(id);
    if (it == m_sessions.end() || it->second.state == Session::State::Closing) return;
    m_log.Warning("output_budget_exceeded", {{"client", id},
                                             {"queued_bytes", static_cast<std::uint64_t>(queuedBytes)},
                                             {"budget", m_settings.limits.maxQueuedBytesPerClient}});
    Kick(it->second, Refusal::OutputBudget, DisconnectCause::Kicked,
         "too slow: more than " + std::to_string(m_settings.limits.maxQueuedBytesPerClient) +
             " bytes waiting to be sent");
    FlushLobby();
}

// ----- Helpers -----

void ServerCore::SendTo(Session& s, const Payload& payload) {
    ++m_messagesOut;
    m_bytesOut += payload.bytes.size();
    m_transport.Send(&s.id, 1, payload);
}

// Sends one encoded message to the active players of a room, leaving out except if it is given.
// The totals count receivers: 100 bytes to 3 players add 3 messages and 300 bytes.
void ServerCore::SendRoom(Room& room, std::string_view bytes, const Session* except) {
    const SessionId* ids = room.sessionIds.data();
    std::size_t count = room.sessionIds.size();
    if (except) {
        m_scratch.clear();
        for (SessionId id : room.sessionIds)
            if (id != except->id) m_scratch.push_back(id);
        // From here ids points into m_scratch, a buffer shared with SendRoomPoses and FlushLobby,
        // so nothing may refill it before the Send below.
        ids = m_scratch.data();
        count = m_scratch.size();
    }
    if (count == 0) return;
    m_messagesOut += count;
    m_bytesOut += bytes.size() * count;
    m_transport.Send(ids, count, bytes);
}

// Ends a connection for cause. The player leaves the room for good, with no place kept for a
// rejoin, and the others are told. The session itself stays in m_sessions as Closing until
// OnDisconnect, so references to it remain valid after the call, but its room pointer is null. The
// lobby is not flushed here.
void ServerCore::Kick(Session& s, Refusal kind, DisconnectCause cause, std::string_view reason) {
    ++m_refusals[static_cast<int>(kind)];
    m_log.Warning("client_kicked", {{"client", s.id},
                                    {"address", s.addressText},
                                    {"kind", RefusalName(kind)},
                                    {"reason", reason}});
    RemoveFromRoom(s);
    s.inLobby = false;
    s.listPending = false;
    s.state = Session::State::Closing;
    Goodbye(s, cause, reason);
}

// Sends the farewell together with the disconnect, which is why it does its own counting instead
// of using SendTo. It does not touch the state: callers set Closing beforehand, so that later
// messages are ignored.
void ServerCore::Goodbye(Session& s, DisconnectCause cause, std::string_view reason) {
    const std::string bye = EncodeBye(cause, reason);
    ++m_messagesOut;
    m_bytesOut += bye.size();
    m_transport.Disconnect(s.id, cause, bye);
}

// Refused requests can come by the thousand a second: the text is made only for the lines logged.
void ServerCore::RefuseConnection(const PeerAddress& from, Refusal kind) {
    ++m_refusals[static_cast<int>(kind)];
    // Windows of fixed length, opened by the first refusal after the last one ended.
    if (m_nowMs - m_connLogWindowMs >= 1000) {
        m_connLogWindowMs = m_nowMs;
        m_connLogsInWindow = 0;
    }
    // If 50 requests are refused within one window, 20 are logged and 30 counted here. The first
    // line of a later window then carries "suppressed" 30.
    if (m_connLogsInWindow >= kConnectionLogsPerSecond) {
        ++m_connLogsSuppressed;
        return;
    }
    ++m_connLogsInWindow;
    const ServerLimits& l = m_settings.limits;
    std::string detail;
    if (kind == Refusal::TooManyPending)
        detail = "more than " + std::to_string(l.maxPendingPerAddress) + " connections pending from the address";
    else if (kind == Refusal::TooManyFromAddress)
        detail = "more than " + std::to_string(l.maxClientsPerAddress) + " connections from the address";
    else if (kind == Refusal::HandshakeTimeout)
        detail = "handshake not finished in " + std::to_string(l.handshakeTimeoutMs) + " ms";
    else
        detail = "too many connection requests at once";
    if (m_connLogsSuppressed > 0) {
        m_log.Warning("connection_refused", {{"address", from.Text()},
                                             {"kind", RefusalName(kind)},
                                             {"detail", detail},
                                             {"suppressed", m_connLogsSuppressed}});
        m_connLogsSuppressed = 0;
    } else {
        m_log.Warning("connection_refused",
                      {{"address", from.Text()}, {"kind", RefusalName(kind)}, {"detail", detail}});
    }
}

// Turns down one request and keeps the connection. The refusal is counted every time, the log line
// is limited per client. A noticeCode of 0 sends nothing, for callers that answer with a message
// of their own.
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
    // The notice does not depend on the log limit, so a client is told even when the line was
    // suppressed.
    if (noticeCode != 0) SendTo(s, EncodeRefused(noticeCode, detail));
}

// The first step of handlers that need a room. On false the client has already been answered, so
// the handler just returns.
bool ServerCore::InRoom(Session& s) {
    if (s.room) return true;
    Refuse(s, Refusal::NotInRoom, "not in a room", ReturnCode::NotInRoom);
    return false;
}

// Spends one token of the request budget, or refuses. Tokens grow with the time since the last
// request and are capped at one second's worth: at 100 a second, 30 ms add 3.
bool ServerCore::WithinRate(Session& s) {
    const double rate = m_settings.limits.maxCallsPerSecond;
    // The time difference is unsigned, so the clock passed in must not run backwards; a step back
    // would look like a huge wait and fill the budget.
    s.tokens = std::min(rate, s.tokens + (m_nowMs - s.tokensAtMs) * rate / 1000.0);
    s.tokensAtMs = m_nowMs;
    if (s.tokens >= 1) {
        s.tokens -= 1;
        return true;
    }
    // At most one notice a second, so a flood is not answered in kind.
    const bool notify = !s.rateNoticeSent || m_nowMs - s.lastRateNoticeMs >= 1000;
    // rateNoticeSent lets the first notice out whatever the clock reads; after that the time of
    // the last one decides.
    if (notify) {
        s.rateNoticeSent = true;
        s.lastRateNoticeMs = m_nowMs;
    }
    Refuse(s, Refusal::RateLimited,
           "more than " + std::to_string(m_settings.limits.maxCallsPerSecond) + " requests per second",
           notify ? ReturnCode::RateLimited : 0);
    // Comes after the refusal, so the notice goes out before a possible goodbye. The session may
    // be closing when this returns, and callers must stop at the false.
    OverRate(s);
    return false;
}

// Counts requests over either rate limit, poses included, in one window per client, and kicks the
// client that goes on regardless. A limit of 0 turns this off.
void ServerCore::OverRate(Session& s) {
    const std::uint32_t limit = m_settings.limits.maxRefusedPerSecond;
    if (limit == 0) return;
    if (m_nowMs - s.floodWindowMs >= 1000) {
        s.floodWindowMs = m_nowMs;
        s.refusedInWindow = 0;
    }
    // With a limit of 500, the 501st refusal within the window leads to the kick.
    if (++s.refusedInWindow <= limit) return;
    // Refusing costs little, but receiving and acknowledging what such a client sends does not.
    if (m_flooders.size() < kMaxFloodersRemembered || m_flooders.count(s.address.host))
        m_flooders[s.address.host] = m_nowMs + kFloodPenaltyMs;
    Kick(s, Refusal::Flooding, DisconnectCause::Kicked,
         "flooding: more than " + std::to_string(limit) + " requests over the rate limits in one second");
}

int ServerCore::MasterOf(const Room& room) const {
    return room.masterActor;
}

// Builds the entry for lobbies and the directory. The player count includes inactive players,
// because their places are taken as far as JoinHere is concerned.
RoomInfo ServerCore::InfoOf(const Room& room) {
    RoomInfo info;
    info.name = room.name;
    info.playerCount = static_cast<int>(room.members.size());
    info.maxPlayers = static_cast<int>(room.maxPlayers);
    info.isOpen = room.isOpen;
    info.isVisible = room.isVisible;
    return info;
}

// Spends one token of the budget for full room lists. It sends nothing on failure: JoinLobby
// answers with a refusal, while the other callers put the list off.
bool ServerCore::TakeLobbyList(Session& s) {
    s.lobbyTokens = std::min(kLobbyListBurst,
                             s.lobbyTokens + (m_nowMs - s.lobbyTokensAtMs) * kLobbyListsPerSecond / 1000.0);
    s.lobbyTokensAtMs = m_nowMs;
    if (s.lobbyTokens < 1) return false;
    s.lobbyTokens -= 1;
    return true;
}

void ServerCore::SendFullRoomList(Session& s) {
    // From now on the client receives changes again, since FlushLobby skips clients whose full
    // list is pending.
    s.listPending = false;
    // The encoded list is kept and shared by clients that ask for it until MarkDirty or MarkListed
    // drops it. It is built at most once between two changes, however many clients join the lobby.
    if (!m_fullList) {
        // A room held here takes precedence over a remote entry of the same name, so no name is
        // listed twice.
        std::vector<RoomInfo> list;
        for (const auto& [name, room] : m_rooms)
            if (room->isVisible) list.push_back(InfoOf(*room));
        for (const auto& [name, room] : m_remoteRooms)
            if (room.info.isVisible && !m_rooms.count(name)) list.push_back(room.info);
        m_fullList = std::make_shared<const std::string>(EncodeRoomList(true, list));
    }
    SendTo(s, m_fullList);
}

// Back in the lobby after a room: the full list now, or once the client's lobby rate allows; until
// then it gets no changes (the full list will hold them).
void ServerCore::SendOrDeferRoomList(Session& s) {
    // A deferred list is sent by Tick, as soon as the budget has a token again.
    if (TakeLobbyList(s))
        SendFullRoomList(s);
    else
        s.listPending = true;
}

// To be called whenever something shown about a local room changes, including its removal. It
// stores only the name; FlushLobby reads the room's state later, so several changes in one step go
// out as one entry.
void ServerCore::MarkDirty(const std::string& roomName) {
    m_dirtyRooms.insert(roomName);
    m_fullList.reset();
    if (m_directory) m_publish.insert(roomName);
}

// The variant for remote rooms. Going through MarkDirty would publish the name as well, and
// FlushLobby, finding no local room, would tell the directory that another server's room is gone.
void ServerCore::MarkListed(const std::string& roomName) {
    m_dirtyRooms.insert(roomName);
    m_fullList.reset();
}

// Sends out what changed since the last flush, first to the directory and then to the clients in
// the lobby. Each name is resolved to its present state here, so a room that was made and removed
// in between appears as removed.
void ServerCore::FlushLobby() {
    if (!m_publish.empty() && !m_shuttingDown) {
        for (const std::string& name : m_publish) {
            auto it = m_rooms.find(name);
            RoomInfo info;
            if (it != m_rooms.end()) {
                // The directory is also told of hidden rooms, with isVisible false, whereas
                // lobbies see them as removed.
                info = InfoOf(*it->second);
            } else {
                info.name = name;
                info.removedFromList = true;
            }
            m_directory->Update(info);
        }
        m_publish.clear();
    }
    if (m_dirtyRooms.empty()) return;
    std::vector<RoomInfo> changes;
    for (const std::string& name : m_dirtyRooms) {
        // Three outcomes: a visible local room, a visible remote room when no local one has the
        // name, or a removal. A hidden local room therefore also covers a remote one of the same
        // name.
        auto it = m_rooms.find(name);
        auto remote = m_remoteRooms.find(name);
        if (it != m_rooms.end() && it->second->isVisible) {
            changes.push_back(InfoOf(*it->second));
        } else if (it == m_rooms.end() && remote != m_remoteRooms.end() && remote->second.info.isVisible) {
            changes.push_back(remote->second.info);
        } else {
            RoomInfo gone;
            gone.name = name;
            gone.removedFromList = true;
            // A room that still exists but is hidden keeps its details in the entry and is marked
            // as removed.
            if (it != m_rooms.end()) gone = InfoOf(*it->second), gone.removedFromList = true;
            changes.push_back(gone);
        }
    }
    // Cleared before it is known whether anyone listens. That loses nothing, since a client
    // entering the lobby later begins with a full list.
    m_dirtyRooms.clear();
    // inLobby stays set while a client is in a room, so the room is tested separately. Clients
    // waiting for their full list are skipped because that list will include these changes.
    m_scratch.clear();
    for (const auto& [id, s] : m_sessions)
        if (s.inLobby && !s.room && !s.listPending && s.state == Session::State::Ready) m_scratch.push_back(id);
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
    const ServerLimits& l = m_settings.limits;
    AddressCount& c = m_addresses[s.address.host];
    // Counts established clients alone: with a limit of 32, the hello of a 33rd is turned away.
    // The kicked session is still counted as pending, which is what Forget will take off.
    if (static_cast<std::uint32_t>(c.established) >= l.maxClientsPerAddress) {
        Kick(s, Refusal::TooManyFromAddress, DisconnectCause::ServerFull,
             "more than " + std::to_string(l.maxClientsPerAddress) + " connections from the address");
        return;
    }
    // The two counts and the flag must change together, since Forget reads the flag to decide
    // which count to lower.
    --c.pending;
    ++c.established;
    s.established = true;
    s.state = Session::State::Ready;
    // The values are matched to the fields by position, so their order has to follow
    // ServerLimitsInfo.
    ServerLimitsInfo info{l.maxMessageBytes,        l.maxRoomNameLength,         l.maxDisplayNameLength,
                          l.maxPropertiesPerPlayer, l.maxPropertyBytesPerPlayer, l.maxCallsPerSecond,
                          l.maxPlayersPerRoom,      m_settings.reconnectWindowMs};
    SendTo(s, EncodeWelcome(info));
}

// Sets the name to use in rooms; it may be empty, and it can be changed inside or outside a room.
void ServerCore::Handle(Session& s, const c2s::SetName& m) {
    if (!IsCleanText(m.name, 0, m_settings.limits.maxDisplayNameLength)) {
        Refuse(s, Refusal::BadDisplayName,
               "bad display name: at most " + std::to_string(m_settings.limits.maxDisplayNameLength) +
                   " bytes of UTF-8 without control characters",
               ReturnCode::BadDisplayName);
        return;
    }
    s.name = std::string(m.name);
    if (!s.room) return;
    // The room has its own copy, from which SendRoomState tells later arrivals, so it has to
    // follow the session's name.
    s.room->members[s.actor].name = s.name;
    SendRoom(*s.room, EncodeNameChanged(s.actor, s.name));
}

void ServerCore::Handle(Session& s, const c2s::JoinLobby&) {
    if (s.room) {
        Refuse(s, Refusal::AlreadyInRoom, "cannot join the lobby from a room", ReturnCode::AlreadyInRoom);
        return;
    }
    if (s.inLobby) {
        Refuse(s, Refusal::AlreadyInLobby, "already in the lobby", ReturnCode::InvalidRequest);
        return;
    }
    // Tested last, so that a request refused for another reason does not cost a lobby token.
    if (!TakeLobbyList(s)) {
        Refuse(s, Refusal::LobbyRateLimited,
               "joining the lobby more than " + std::to_string(static_cast<int>(kLobbyListsPerSecond)) +
                   " times a second",
               ReturnCode::RateLimited);
        return;
    }
    s.inLobby = true;
    // The confirmation goes out before the list, so the client knows it is in the lobby when the
    // rooms arrive.
    SendTo(s, EncodeJoinedLobby());
    SendFullRoomList(s);
}

// Sends no answer and does not complain when the client is not in the lobby. Inside a room it
// means that LeaveRoom will send no room list afterwards.
void ServerCore::Handle(Session& s, const c2s::LeaveLobby&) {
    s.inLobby = false;
    s.listPending = false;
}

// Checks the request, then creates the room at once, sends the client to a less loaded server, or
// claims the name in the directory and waits for OnClaimed.
void ServerCore::Handle(Session& s, const c2s::CreateRoom& m) {
    const ServerLimits& l = m_settings.limits;
    // Failures are counted and logged by Refuse, without a notice code, and the client gets the
    // specific CreateFailed instead.
    auto fail = [&](Refusal kind, std::int16_t code, const std::string& message) {
        Refuse(s, kind, message);
        SendTo(s, EncodeCreateFailed(code, message));
    };
    // A non-zero claim means that an earlier create or join still waits for the directory.
    // Allowing a second would let one client end up with two rooms.
    if (s.room || s.claim) return fail(Refusal::AlreadyInRoom, ReturnCode::AlreadyInRoom, "already in a room");
    if (!IsCleanText(m.name, 1, l.maxRoomNameLength))
        return fail(Refusal::BadRoomName, ReturnCode::BadRoomName,
                    "bad room name: 1 to " + std::to_string(l.maxRoomNameLength) +
                        " bytes of UTF-8 without control characters");
    // A name may be in use here, be on its way here, or be known from another server. The remote
    // picture can lag behind, which is why the directory still has the last word through the
    // claim.
    if (m_rooms.count(m.name) || m_claiming.count(m.name) || m_remoteRooms.count(m.name))
        return fail(Refusal::RoomNameTaken, ReturnCode::RoomNameTaken, "room name taken");
    // Claims in progress count as rooms; otherwise a burst of them could together exceed maxRooms
    // once granted.
    if (m_rooms.size() + m_claiming.size() >= l.maxRooms)
        return fail(Refusal::TooManyRooms, ReturnCode::ServerFull, "server full");
    // 0 asks for the server's maximum, and a larger wish is lowered without an error: with a limit
    // of 16, both 0 and 50 give 16.
    const std::uint32_t maxPlayers =
        m.maxPlayers == 0 ? l.maxPlayersPerRoom : std::min(m.maxPlayers, l.maxPlayersPerRoom);
    if (!m_directory) {
        CreateNow(s, std::string(m.name), maxPlayers, m.isOpen, m.isVisible);
        return;
    }
    // Several servers: the least loaded one holds the room, and its name is claimed over all of them
    // before the room is made.
    if (!m.redirected)
        if (DirectoryServer* other = LessLoaded()) {
            ++other->players; // until its next heartbeat says better, so that a burst spreads out
            // A request that arrives with redirected set skips this step, so two servers with
            // differing load figures cannot pass a client back and forth.
            Redirect(s, other->host, other->port, std::string(m.name));
            return;
        }
    if (!m_directoryUp)
        return fail(Refusal::DirectoryUnavailable, ReturnCode::DirectoryUnavailable,
                    "the room directory cannot be reached; try again");
    const std::uint64_t request = m_nextClaim++;
    // Everything is recorded before Claim is called, since OnClaimed ignores a request number it
    // does not find. The session is kept by id rather than by pointer because it may be gone when
    // the answer comes.
    m_claims[request] = {s.id, std::string(m.name), maxPlayers, m.isOpen, m.isVisible};
    m_claiming.insert(std::string(m.name));
    s.claim = request;
    RoomInfo info;
    info.name = std::string(m.name);
    // The creator is counted already, as it enters the room as soon as the claim succeeds.
    info.playerCount = 1;
    info.maxPlayers = static_cast<int>(maxPlayers);
    info.isOpen = m.isOpen;
    info.isVisible = m.isVisible;
    m_directory->Claim(request, info);
}

// Makes the room and puts its creator in. The caller must have ensured that the name is free here:
// emplace would not take a second room of that name, and r would then refer to a destroyed one.
void ServerCore::CreateNow(Session& s, const std::string& name, std::uint32_t maxPlayers, bool isOpen,
                           bool isVisible) {
    auto room = std::make_unique<Room>();
    room->name = name;
    room->maxPlayers = maxPlayers;
    room->isOpen = isOpen;
    room->isVisible = isVisible;
    // Taken before the pointer is moved into the map; the room itself stays where it is on the
    // heap.
    Room& r = *room;
    m_rooms.emplace(r.name, std::move(room));
    m_log.Info("room_created", {{"room", r.name}, {"client", s.id}, {"max_players", r.maxPlayers}});
    EnterRoom(s, r);
}

// Tells the client where to go and leaves the connection open; closing it is not done here.
void ServerCore::Redirect(Session& s, const std::string& host, std::uint16_t port, const std::string& room) {
    ++m_redirects;
    m_log.Info("room_redirect", {{"client", s.id}, {"room", room}, {"to", host + ":" + std::to_string(port)}});
    SendTo(s, EncodeRedirect(host, port, room));
}

// Finds the server with the fewest players, then the fewest rooms, or null if none beats this one.
// With 10 players and 3 rooms here, a server with 10 and 2 is chosen, and one with 9 players beats
// that. The pointer leads into m_servers, is good until the list is replaced, and lets the caller
// adjust the entry.
DirectoryServer* ServerCore::LessLoaded() {
    if (m_servers.size() < 2) return nullptr;
    std::uint32_t players = 0;
    for (const auto& [name, room] : m_rooms)
        players += static_cast<std::uint32_t>(room->members.size());
    // A claim in progress is counted as one room with one player, so a burst of creations raises
    // this server's load before the answers arrive.
    players += static_cast<std::uint32_t>(m_claims.size());
    const auto rooms = static_cast<std::uint32_t>(m_rooms.size() + m_claims.size());
    DirectoryServer* best = nullptr;
    std::uint32_t bestPlayers = players, bestRooms = rooms;
    for (DirectoryServer& other : m_servers) {
        // Skips this server, whose load was counted afresh above, and servers without a free
        // connection. A maxClients of 0 is not taken as full.
        if (other.id == m_self.id || (other.maxClients > 0 && other.clients >= other.maxClients)) continue;
        if (other.players < bestPlayers || (other.players == bestPlayers && other.rooms < bestRooms)) {
            best = &other;
            bestPlayers = other.players;
            bestRooms = other.rooms;
        }
    }
    return best;
}

// Looks for the room here, then among the known remote rooms, and finally in the directory. A
// redirected request goes no further than this server, so it cannot travel in circles.
void ServerCore::Handle(Session& s, const c2s::JoinRoom& m) {
    auto fail = [&](Refusal kind, std::int16_t code, const std::string& message) {
        Refuse(s, kind, message);
        SendTo(s, EncodeJoinFailed(code, message));
    };
    if (s.room || s.claim) return fail(Refusal::AlreadyInRoom, ReturnCode::AlreadyInRoom, "already in a room");
    auto it = m_rooms.find(m.name);
    if (it == m_rooms.end()) {
        if (auto remote = m_remoteRooms.find(m.name); remote != m_remoteRooms.end() && !m.redirected) {
            Redirect(s, remote->second.host, remote->second.port, remote->first);
            return;
        }
        if (m_directory && m_directoryUp && !m.redirected) {
            // A room just made on another server may not have reached this one yet: the directory
            // itself says.
            const std::uint64_t request = m_nextClaim++;
            // Recorded before Lookup is called, because OnLookedUp ignores requests it does not
            // know. Unlike a claim, a lookup reserves nothing.
            m_lookups[request] = {s.id, std::string(m.name)};
            s.claim = request;
            m_directory->Lookup(request, std::string(m.name));
            return;
        }
        return fail(Refusal::RoomNotFound, ReturnCode::RoomNotFound, "room not found");
    }
    JoinHere(s, *it->second);
}

// Finishes a join that waited for the directory; a null room means it was not found.
void ServerCore::OnLookedUp(std::uint64_t request, const DirectoryRoom* room) {
    auto it = m_lookups.find(request);
    if (it == m_lookups.end()) return;
    // The id and name are moved into a local copy, which stays valid after the entry is erased.
    const auto [session, name] = std::move(it->second);
    m_lookups.erase(it);
    auto si = m_sessions.find(session);
    // Nothing has to be undone if the client is gone, since the lookup held no name.
    if (si == m_sessions.end() || si->second.claim != request) return;
    Session& s = si->second;
    s.claim = 0;
    if (s.state != Session::State::Ready || s.room || m_shuttingDown) return;
    // A room of that name may have been created here while the answer was on its way, so the local
    // rooms come first.
    if (auto local = m_rooms.find(name); local != m_rooms.end()) return JoinHere(s, *local->second);
    if (room) return Redirect(s, room->host, room->port, name);
    Refuse(s, Refusal::RoomNotFound, "room not found");
    SendTo(s, EncodeJoinFailed(ReturnCode::RoomNotFound, "room not found"));
}

void ServerCore::JoinHere(Session& s, Room& r) {
    auto fail = [&](Refusal kind, std::int16_t code, const std::string& message) {
        Refuse(s, kind, message);
        SendTo(s, EncodeJoinFailed(code, message));
    };
    if (!r.isOpen) return fail(Refusal::RoomClosed, ReturnCode::RoomClosed, "room closed");
    // Inactive players still occupy places. Actor numbers are not reused within a room, so one
    // that has handed out its last number counts as full even when players have left.
    if (r.members.size() >= r.maxPlayers || r.nextActor > kMaxActorNumber)
        return fail(Refusal::RoomFull, ReturnCode::RoomFull, "room full");
    EnterRoom(s, r);
}

// Gives a session a new place in a room; JoinHere or CreateNow has checked that it may. The
// newcomer is fully recorded before anything is sent, gets the whole state first, and only then do
// the others hear of it.
void ServerCore::EnterRoom(Session& s, Room& r) {
    // Numbers only go up. Since view ids are derived from them, a newcomer cannot be taken for a
    // player who left.
    s.actor = r.nextActor++;
    s.room = &r;
    Member& member = r.members[s.actor];
    member.session = &s;
    member.name = s.name;
    // Without a reconnect window the token stays empty, and OnDisconnect then removes the player
    // at once.
    if (m_settings.reconnectWindowMs > 0) {
        member.token.resize(kRejoinTokenBytes);
        if (!RandomBytes(member.token.data(), member.token.size())) {
            member.token.clear(); // this player cannot rejoin; it leaves when its connection drops
            m_log.Error("rejoin_token_failed", {{"room", r.name}, {"actor", s.actor}});
        }
    }
    r.sessionIds.push_back(s.id);
    if (r.masterActor == 0) r.masterActor = s.actor; // no one active holds the role
    // Needs the member, its token and the master role to be settled, as all of them are part of
    // the message.
    SendRoomState(s, r, false);
    RawPlayer self;
    self.actor = s.actor;
    self.name = s.name;
    SendRoom(r, EncodePlayerEntered(self), &s);
    MarkDirty(r.name);
    m_log.Info("player_joined", {{"room", r.name}, {"client", s.id}, {"actor", s.actor}, {"name", s.name}});
}

// Brings one client up to date with a room, on joining and on rejoining. The member must already
// be in r.members.
void ServerCore::SendRoomState(Session& s, Room& r, bool rejoined) {
    RawJoinedRoom j;
    j.room = r.name;
    j.maxPlayers = r.maxPlayers;
    j.isOpen = r.isOpen;
    j.isVisible = r.isVisible;
    j.sceneIndex = r.sceneIndex;
    j.localActor = s.actor;
    j.masterActor = r.masterActor;
    j.rejoined = rejoined;
    // The token goes to its own player alone; the entries for the players below do not carry it.
    j.token = r.members[s.actor].token;
    j.players.reserve(r.members.size());
    for (const auto& [actor, mem] : r.members) {
        RawPlayer p;
        p.actor = actor;
        p.name = mem.name;
        p.inactive = mem.session == nullptr;
        for (const auto& [key, value] : mem.properties)
            p.properties.push_back({key, value});
        j.players.push_back(std::move(p));
    }
    // The ids of the live objects go ahead in the room message; the stored instantiate events
    // follow one by one, in the order in which the objects were made.
    j.liveViews.reserve(r.objects.size());
    for (const LiveObject& o : r.objects)
        j.liveViews.push_back(o.viewId);
    SendTo(s, EncodeJoinedRoom(j));
    for (const LiveObject& o : r.objects)
        SendTo(s, o.event);
}

// Does nothing outside a room, so Kick and OnDisconnect can call it without checking.
void ServerCore::RemoveFromRoom(Session& s) {
    if (!s.room) return;
    m_log.Info("player_left", {{"room", s.room->name}, {"client", s.id}, {"actor", s.actor}});
    RemoveMember(*s.room, s.actor, "left");
}

// Takes a player out of a room for good, whether connected or inactive, along with its objects.
// The room itself goes with its last member, so callers must not use r afterwards without looking
// it up again.
void ServerCore::RemoveMember(Room& r, int actor, std::string_view why) {
    auto it = r.members.find(actor);
    if (it == r.members.end()) return;
    if (Session* s = it->second.session) {
        // Removed from the receivers first, so that none of the messages below reach the leaver.
        r.sessionIds.erase(std::remove(r.sessionIds.begin(), r.sessionIds.end(), s->id), r.sessionIds.end());
        s->room = nullptr;
        s->actor = 0;
    } else {
        // An inactive player has no session to detach, but is counted both in the room and over
        // the whole server; the two counts move together.
        --r.inactive;
        --m_inactive;
        m_log.Info("player_left", {{"room", r.name}, {"actor", actor}, {"why", why}});
    }
    r.members.erase(it);
    // The leaver's objects go first, while the others still know the player.
    for (auto o = r.objects.begin(); o != r.objects.end();) {
        if (o->owner == actor) {
            // The 0 stands where a player's number would be, as no player asked for this
            // destruction.
            SendRoom(r, EncodeDestroyed(0, o->viewId));
            o = r.objects.erase(o);
        } else {
            ++o;
        }
    }
    // Inactive members keep the room alive: if all players lose their connections, it stays until
    // the last reconnect window ends.
    if (r.members.empty()) {
        m_log.Info("room_removed", {{"room", r.name}});
        // A copy, because r.name is destroyed together with the room while erase is still working
        // with the key.
        const std::string name = r.name;
        MarkDirty(name);
        m_rooms.erase(name); // r is gone from here on
        return;
    }
    SendRoom(r, EncodePlayerLeft(actor));
    // Follows the news of the departure and runs after the member is erased, so the role cannot go
    // back to the leaver.
    if (r.masterActor == actor) PassMaster(r);
    MarkDirty(r.name);
}

// Gives the master role to the first connected member found, or leaves it at 0 if there is none.
void ServerCore::PassMaster(Room& r) {
    r.masterActor = 0;
    for (const auto& [actor, mem] : r.members)
        if (mem.session) {
            r.masterActor = actor;
            break;
        }
    if (r.masterActor == 0) return; // the first to come back, or to join, takes the role
    SendRoom(r, EncodeMasterSwitched(r.masterActor));
    m_log.Info("master_switched", {{"room", r.name}, {"actor", r.masterActor}});
}

// Keeps the place of a player whose connection was lost. Only the link to the session is cut;
// number, token, properties and objects stay for the rejoin. The session must be in a room.
// Lobbies hear nothing, as the player count does not change.
void ServerCore::Deactivate(Session& s) {
    Room& r = *s.room;
    const int actor = s.actor;
    Member& m = r.members[actor];
    m.session = nullptr;
    m.inactiveSinceMs = m_nowMs;
    ++r.inactive;
    ++m_inactive;
    r.sessionIds.erase(std::remove(r.sessionIds.begin(), r.sessionIds.end(), s.id), r.sessionIds.end());
    s.room = nullptr;
    s.actor = 0;
    m_log.Info("player_inactive", {{"room", r.name},
                                   {"client", s.id},
                                   {"actor", actor},
                                   {"window_ms", m_settings.reconnectWindowMs}});
    SendRoom(r, EncodePlayerInactive(actor));
    // Has to come after the member's session was cleared above, or PassMaster could pick the same
    // player again.
    if (r.masterActor == actor) PassMaster(r);
}

// Removes inactive players whose window has ended: with 30000 ms, at the first tick 30000 ms or
// more after the loss. The first line spares the walk over the rooms when no one is inactive.
void ServerCore::ExpireInactive(std::uint64_t nowMs) {
    if (m_inactive == 0) return;
    // Collected first and removed afterwards, because RemoveMember erases members and possibly the
    // room from the very maps being walked.
    std::vector<std::pair<std::string, int>> ended;
    for (const auto& [name, room] : m_rooms) {
        if (room->inactive == 0) continue;
        for (const auto& [actor, mem] : room->members)
            if (!mem.session && nowMs - mem.inactiveSinceMs >= m_settings.reconnectWindowMs)
                ended.emplace_back(name, actor);
    }
    for (const auto& [name, actor] : ended) {
        // Looked up again for each player, since removing an earlier one may have ended the room.
        auto it = m_rooms.find(name);
        if (it != m_rooms.end()) RemoveMember(*it->second, actor, "reconnect window ended");
    }
}

// Puts a new connection in the place of a player who is already a member. The token proves the
// claim; whether the room is open or full is not asked, as the place was kept and counted
// throughout.
void ServerCore::Handle(Session& s, const c2s::RejoinRoom& m) {
    auto fail = [&](const std::string& message) {
        Refuse(s, Refusal::RejoinRefused, message);
        SendTo(s, EncodeJoinFailed(ReturnCode::RejoinRefused, message));
    };
    if (s.room || s.claim) {
        Refuse(s, Refusal::AlreadyInRoom, "already in a room");
        SendTo(s, EncodeJoinFailed(ReturnCode::AlreadyInRoom, "already in a room"));
        return;
    }
    if (m_settings.reconnectWindowMs == 0) return fail("rejoin refused: this server keeps no places");
    auto rit = m_rooms.find(m.room);
    if (rit == m_rooms.end()) return fail("rejoin refused: the room is gone");
    Room& r = *rit->second;
    auto mit = r.members.find(m.actor);
    if (mit == r.members.end()) return fail("rejoin refused: the player has left the room");
    Member& member = mit->second;
    // The test for an empty token is needed because a player without one cannot rejoin, and two
    // empty strings would compare as equal.
    if (member.token.empty() || !SameSecret(member.token, m.token)) return fail("rejoin refused: wrong token");

    const bool wasInactive = member.session == nullptr;
    if (Session* old = member.session) {
        // The server had not noticed that the old connection was lost: the new one takes its place.
        r.sessionIds.erase(std::remove(r.sessionIds.begin(), r.sessionIds.end(), old->id), r.sessionIds.end());
        // The old session is detached by hand and not through RemoveMember, so the player keeps
        // number, objects and master role, and the others see no departure. With its room null and
        // its state Closing, its later OnDisconnect leaves the member alone.
        old->room = nullptr;
        old->actor = 0;
        old->inLobby = false;
        old->listPending = false;
        old->state = Session::State::Closing;
        m_log.Info("session_replaced", {{"room", r.name}, {"actor", m.actor}, {"old_client", old->id}, {"client", s.id}});
        Goodbye(*old, DisconnectCause::Replaced, "replaced by a newer connection of the same player");
    } else {
        // Undoes the two increments made in Deactivate.
        --r.inactive;
        --m_inactive;
    }
    member.session = &s;
    s.room = &r;
    s.actor = m.actor;
    r.sessionIds.push_back(s.id);
    ++m_rejoins;
    // The role is vacant if no one in the room was connected; the first to return takes it.
    const bool takesMaster = r.masterActor == 0;
    if (takesMaster) r.masterActor = m.actor;
    // The name set on the new connection wins, even if it is empty or differs from the one used
    // before.
    const bool renamed = member.name != s.name;
    member.name = s.name;
    // The returning client gets the complete state, in which the changes above are already
    // contained. The others receive just the differences, which is why it is left out of the
    // messages that follow.
    SendRoomState(s, r, true);
    if (wasInactive) SendRoom(r, EncodePlayerReturned(m.actor), &s);
    if (takesMaster) SendRoom(r, EncodeMasterSwitched(m.actor), &s);
    if (renamed) SendRoom(r, EncodeNameChanged(m.actor, member.name), &s);
    m_log.Info("player_returned",
               {{"room", r.name}, {"client", s.id}, {"actor", m.actor}, {"was_inactive", wasInactive}});
}

void ServerCore::Handle(Session& s, const c2s::LeaveRoom& m) {
    if (!InRoom(s)) return;
    // The lobby hears of the change before this client is back in it with a fresh full list.
    const bool lobby = s.inLobby;
    // Switched off for the flush: once out of the room this client would count as a lobby listener
    // and receive changes before it is told that it left. The old value is restored afterwards.
    s.inLobby = false;
    RemoveFromRoom(s);
    FlushLobby();
    s.inLobby = lobby;
    SendTo(s, EncodeLeftRoom());
    if (lobby) SendOrDeferRoomList(s);
}

// Writes all properties of the request or none. The first loop works out the new totals without
// changing anything, and the values are stored once every check has passed.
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
        // A new key adds key and value, a known one just the change in its value: "hp" with a
        // 5-byte value adds 7, and a later 8-byte value makes it 7 - 5 + 8 = 10.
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
    // Goes to the sender too, and holds the changed properties rather than the full set.
    SendRoom(*s.room, EncodePropsChanged(s.actor, m.properties));
}

// Passes a call on to one player, the others or everyone. The payload is relayed as it came, while
// the sender's number is taken from the session and not from the message.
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
        if (!it->second.session) {
            // Counted directly and not through Refuse, so that calls to a player who is briefly
            // away produce neither log lines nor notices.
            ++m_refusals[static_cast<int>(Refusal::CallTargetInactive)]; // an event it would have missed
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
    // Reached only by calls that were passed on; the early returns above skip it.
    ++m_callsRelayed;
}

// Registers a new object, tells the others and keeps the encoded event for players who join later.
// Nothing is changed until the checks on id, path and size have passed.
void ServerCore::Handle(Session& s, const c2s::Instantiate& m) {
    if (!InRoom(s)) return;
    Room& r = *s.room;
    // Each player owns a block of view ids. If the block size were 1000, player 3 could use 3001
    // to 3999; 3000 leaves no remainder and is refused.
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
    const ServerLimits& l = m_settings.limits;
    if (m.dataBytes > l.maxInstantiationDataBytes) {
        Refuse(s, Refusal::InstantiationTooLarge,
               "instantiation data of " + std::to_string(m.dataBytes) + " bytes, at most " +
                   std::to_string(l.maxInstantiationDataBytes),
               ReturnCode::InvalidRequest);
        return;
    }
    Member& member = r.members[s.actor];
    LiveObject o;
    o.viewId = m.viewId;
    o.owner = s.actor;
    o.event = EncodeInstantiated(s.actor, m.relayTail);
    // The budget counts the encoded event, since that is what the server stores and replays to
    // newcomers. Destroy gives the bytes back and LoadScene resets them.
    if (member.objectBytes + o.event.size() > l.maxObjectBytesPerPlayer) {
        Refuse(s, Refusal::ObjectsTooLarge,
               "live objects of more than " + std::to_string(l.maxObjectBytesPerPlayer) + " bytes",
               ReturnCode::InvalidRequest);
        return;
    }
    member.objectBytes += o.event.size();
    // Sent before the object is moved into the list, as its event is empty or unspecified after
    // the move. The sender is left out.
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
    // The master client may destroy anyone's objects, including those of players who are inactive.
    if (it->owner != s.actor && MasterOf(r) != s.actor) {
        Refuse(s, Refusal::DestroyNotOwner,
               "view " + std::to_string(m.viewId) + " belongs to player " + std::to_string(it->owner),
               ReturnCode::NotOwner);
        return;
    }
    // Must run before the erase, which ends the life of the object it reads. find is used because
    // indexing would add a member that does not exist.
    if (auto owner = r.members.find(it->owner); owner != r.members.end())
        owner->second.objectBytes -= it->event.size();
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
    // Remembered for later arrivals, who receive it in SendRoomState.
    r.sceneIndex = m.buildIndex;
    r.objects.clear(); // they belong to the scene being replaced on every client
    // The budgets are reset along with the objects; otherwise a player would still be charged for
    // objects of earlier scenes.
    for (auto& [actor, member] : r.members)
        member.objectBytes = 0;
    // The master client gets this message as well.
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
    // A room that was hidden and stays hidden changes nothing in the lobby lists. One that has
    // just been hidden must still be marked, so that it disappears from them.
    if (wasVisible || r.isVisible) MarkDirty(r.name);
}

// ----- Poses -----

void ServerCore::SendRoomPoses(Room& room, std::string_view bytes, const Session& sender) {
    // Like SendRoom without the sender, but marked as droppable: the transport may discard a pose,
    // because a newer one replaces it.
    m_scratch.clear();
    for (SessionId id : room.sessionIds)
        if (id != sender.id) m_scratch.push_back(id);
    if (m_scratch.empty()) return;
    m_messagesOut += m_scratch.size();
    m_bytesOut += bytes.size() * m_scratch.size();
    m_transport.Send(m_scratch.data(), m_scratch.size(), bytes, Delivery::Droppable);
}

// The same token scheme as WithinRate with a separate budget, so a stream of poses does not use up
// the client's other requests. The refusal passes no notice code, but it counts towards the flood
// limit.
bool ServerCore::WithinPoseRate(Session& s) {
    const double rate = m_settings.limits.maxPoseMessagesPerSecond;
    s.poseTokens = std::min(rate, s.poseTokens + (m_nowMs - s.poseTokensAtMs) * rate / 1000.0);
    s.poseTokensAtMs = m_nowMs;
    if (s.poseTokens >= 1) {
        s.poseTokens -= 1;
        return true;
    }
    Refuse(s, Refusal::PoseRateLimited,
           "more than " + std::to_string(m_settings.limits.maxPoseMessagesPerSecond) + " pose messages per second");
    OverRate(s);
    return false;
}

void ServerCore::Handle(Session& s, const c2s::Poses& m) {
    // Poses still on their way when their sender left the room are dropped without a word. (Their rate
    // was checked before they were decoded.)
    if (!s.room) return;
    // The whole message is checked before it is relayed, so a single view outside the player's
    // block drops all poses in it.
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
    // Connections and members are counted afresh, the traffic figures are running totals. Players
    // in rooms include the inactive ones, which are also given separately.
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
    st.inactivePlayers = m_inactive;
    st.rejoins = m_rejoins;
    st.directory = m_directory != nullptr;
    st.directoryUp = m_directoryUp;
    st.servers = m_servers.size();
    st.remoteRooms = m_remoteRooms.size();
    st.redirects = m_redirects;
    // Kinds that have not occurred are left out. The loop uses the enum's values as array
    // positions, so they must run from 0 up to Count without gaps.
    for (int i = 0; i < static_cast<int>(Refusal::Count); ++i)
        if (m_refusals[i]) st.refusals[RefusalName(static_cast<Refusal>(i))] = m_refusals[i];
    return st;
}

} // namespace propyard::roomservice
