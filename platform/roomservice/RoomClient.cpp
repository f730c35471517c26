// The room service's client library over ENet: one ENet host with one peer per client object at a
// time (the link). All work, and every callback, happens in Service on the caller's thread.
//
// A link is opened to connect, to restore a connection that dropped (Restore: new links, with a
// back-off, until one gets the place in the room or the lobby back, or the server's reconnect window
// is over), or to follow a redirect to another server (Redirect: the room request is repeated there).
// Links end inside Service, after its events have been read (EndLink), which decides what follows.
#include <algorithm>
#include <chrono>
#include <random>
#include <set>

#include <enet/enet.h>

#include "platform/roomservice.h"
#include "platform/net/EnetLibrary.h"
#include "platform/roomservice/Protocol.h"

namespace propyard::roomservice {

using namespace protocol;

namespace {
// Milliseconds on a steady clock, so a change of the system's date can't shorten or stretch a
// timeout. The values only make sense compared with each other in one process.
std::uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
// How long a closing link may wait for ENet's disconnect event before Service ends it by itself.
constexpr std::uint64_t kDisconnectWaitMs = 1000;
// Restoring: an attempt that has not reached the server in this long gives way to a fresh one (ENet
// repeats its own request after half of it), after a pause that grows to its cap.
constexpr std::uint64_t kAttemptMs = 1000;
// The pause doubles with each failed attempt until the cap: 100, 200, 400, 400 and so on, before
// Pause shortens it by a random part.
constexpr std::uint64_t kFirstPauseMs = 100;
constexpr std::uint64_t kMaxPauseMs = 400;
// Back from the background, a connection that heard nothing for this long is taken for lost (ENet
// hears from a live server at least twice a second).
constexpr std::uint32_t kSilentMs = 2000;
// Where a redirect fails, the previous server is asked again for at least this long.
constexpr std::uint64_t kFallbackMs = 10000;
// Counted for one room request: after two hops, a third redirect fails the request.
constexpr int kMaxRedirects = 2;
// What waits while reconnecting.
constexpr std::size_t kMaxOutboxMessages = 256;
// Both outbox limits hold at once. A change that would pass either one is refused, and its caller
// gets false.
constexpr std::size_t kMaxOutboxBytes = 256 * 1024;
} // namespace

struct RoomClient::Impl {
    // OpenLink leads to Connecting, ENet's connect event to Handshaking, and a Welcome of the
    // right version to Ready. A goodbye from either side leads to Closing. After every link
    // EndLink or Finish returns to None.
    enum class Link { None, Connecting, Handshaking, Ready, Closing };
    // Outlives a single link: Restore stays set while link is None between two attempts. It
    // decides what OnWelcome sends and what EndLink does next.
    enum class Purpose { Connect, Restore, Redirect };

    EnetLibrary enet;
    ENetHost* host = nullptr;
    // Memory of the host, never freed on its own. It is set to null with the host, and earlier if
    // ENet reports the disconnect.
    ENetPeer* peer = nullptr;
    Link link = Link::None;
    Purpose purpose = Purpose::Connect;
    // Set by every SetLink, so each phase is timed from its own start: Connecting and Handshaking
    // each get the whole connect timeout.
    std::uint64_t linkSinceMs = 0;
    ClientSettings settings;
    std::string serverHost;
    std::uint16_t serverPort = 0;
    ServerLimitsInfo limits;
    std::string localName;
    // What the getters tell, changed at once. `reported` trails it until ReportState has told the
    // callbacks, so two changes between reports reach them as one.
    ConnectionState shown = ConnectionState::Disconnected;
    ConnectionState reported = ConnectionState::Disconnected;

    bool inLobby = false;
    bool roomRequested = false; // a create or join is on its way
    bool inRoom = false;
    bool leaving = false;
    // Kept after sending because a redirect repeats the request on the other server, and because a
    // Redirect message must name the same room to count.
    struct Request {
        bool create = false;
        std::string name;
        RoomOptions options;
    } request;
    std::string roomName;
    int roomMaxPlayers = 0;
    bool roomOpen = true, roomVisible = true;
    int sceneIndex = -1;
    std::map<int, std::unique_ptr<Player>> players;
    int localActor = 0;
    int masterActor = 0;
    // Keyed by an object's first view id. An object with several views also takes the ids after
    // it, which have no entries of their own.
    std::map<int, Instantiation> objects;
    // Where the search for a free id goes on. It runs from 1 to kViewIdsPerActor - 1 and starts
    // over; slot 0 is never given out.
    int nextViewSlot = 1;
    bool sceneSync = false;
    std::map<std::string, RoomInfo> roomList;
    std::string token; // the rejoin token of the current room

    // Restoring and redirects.
    std::uint64_t restoreUntilMs = 0, nextAttemptMs = 0, restoreWindowMs = 0;
    // Links tried in this restore. StartAttempt raises it before opening one, so Pause sees at
    // least 1 and its shift can't be negative.
    int attempts = 0;
    bool restoreRoom = false, restoreLobby = false;
    // Encoded room changes made while restoring, in the order of the calls. RestoreDone sends them
    // and ClearRoom drops them.
    std::vector<std::string> outbox;
    std::size_t outboxBytes = 0;
    // View ids made while restoring. The server's list of live views can't hold them yet, so
    // Rejoined must not take them for destroyed.
    std::set<int> offlineCreated;
    std::map<int, int> offlineDestroyed; // view id -> its view count
    int redirects = 0;
    // The server that sent the first redirect, to return to if the chain fails.
    std::string homeHost;
    std::uint16_t homePort = 0;
    std::minstd_rand jitter{std::random_device{}()};

    // Not owned. An entry is null when its target was removed during a dispatch, until the
    // outermost dispatch is over.
    std::vector<RoomCallbacks*> targets;
    int dispatchDepth = 0;
    bool compactTargets = false;
    // Keeps Service from running inside itself, and tells the senders that Service will flush at
    // its end.
    bool inService = false;

    // Taken from the server's Bye, which comes before the disconnect event, and used when that
    // event arrives.
    DisconnectCause byeCause = DisconnectCause::None;
    std::string byeReason;
    // What ends the current link once Service has read its events.
    bool endPending = false;
    // Noted before the link state is reset: a link that never became ready gives no reason to
    // restore.
    bool endWasReady = false;
    DisconnectCause endCause = DisconnectCause::None;
    std::string endReason;
    bool finishPending = false; // end everything (Disconnect while no link is open)
    // Following a redirect destroys the host, which can't be done while its events are being read.
    // The flag stops the loop, and Service acts on it afterwards.
    bool redirectPending = false;
    bool dropPending = false;   // back from the background to a silent link

    // No callback runs from here. The immediate disconnect tells the server without waiting for an
    // answer, since nobody will read further events.
    ~Impl() {
        if (peer && (link == Link::Handshaking || link == Link::Ready))
            enet_peer_disconnect_now(peer, static_cast<std::uint32_t>(DisconnectCause::ClientRequest));
        if (host) enet_host_destroy(host);
    }

    // Goes by index and reads the size on every pass, because a callback may add targets and make
    // the vector move. A target added meanwhile still gets the current event. If the first target
    // removes the second, that slot turns null and is skipped.
    template <class F> void Dispatch(F&& f) {
        ++dispatchDepth;
        for (std::size_t i = 0; i < targets.size(); ++i)
            if (RoomCallbacks* t = targets[i]) f(*t);
        // A callback may start another dispatch. Only the outermost one erases the null slots,
        // since erasing in an inner one would shift the entries under the outer index.
        if (--dispatchDepth == 0 && compactTargets) {
            targets.erase(std::remove(targets.begin(), targets.end(), nullptr), targets.end());
            compactTargets = false;
        }
    }

    void SetLink(Link l) {
        link = l;
        linkSinceMs = NowMs();
    }

    // Runs OnConnectionStateChanged for a state not reported yet.
    void ReportState() {
        if (shown == reported) return;
        // Set before the callbacks run, so that a ReportState reached from one of them doesn't
        // report the same state again.
        reported = shown;
        // A copy, so that every target hears the same state even if an earlier one changes
        // `shown`, for example by calling Connect.
        const ConnectionState s = shown;
        Dispatch([&](RoomCallbacks& t) { t.OnConnectionStateChanged(s); });
    }

    // True means that ENet has queued the message, not that it arrived. Handshaking is allowed for
    // the hello and the name, which go out before the Welcome.
    bool Send(const std::string& bytes) {
        if (!peer || (link != Link::Ready && link != Link::Handshaking)) return false;
        // A limit of 0 means no limit is applied.
        if (limits.maxMessageBytes != 0 && bytes.size() > limits.maxMessageBytes) return false;
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        if (!packet) return false;
        if (enet_peer_send(peer, 0, packet) != 0) {
            // ENet takes over the packet only when the send succeeds; after a failure it is still
            // ours to free.
            enet_packet_destroy(packet);
            return false;
        }
        // Outside Service the message leaves now instead of waiting for the next call. Inside, one
        // flush at the end covers everything the callbacks sent.
        if (!inService) enet_host_flush(host);
        return true;
    }

    // Ready for requests of the game (not in the middle of restoring or following a redirect).
    bool Usable() const { return link == Link::Ready && purpose == Purpose::Connect; }
    bool CanUseRoom() const { return link == Link::Ready && purpose != Purpose::Restore && inRoom && !leaving; }
    // True through the whole restore, also between links. SendRoomChange then queues instead of
    // sending.
    bool RestoringRoom() const { return purpose == Purpose::Restore && restoreRoom && inRoom && !leaving; }
    // Restoring a room, whether or not the player is leaving it.
    bool RejoinPending() const { return purpose == Purpose::Restore && restoreRoom && inRoom; }

    // A change of the room's state by the local player: sent now, or kept until the place is back.
    bool SendRoomChange(const std::string& bytes) {
        if (CanUseRoom()) return Send(bytes);
        // Neither in a usable room nor restoring one. This also refuses changes after LeaveRoom,
        // since `leaving` turns both conditions off.
        if (!RestoringRoom()) return false;
        // Checked now because RestoreDone ignores the result of Send: a message that is too long
        // would vanish there although its caller had been told true.
        if (limits.maxMessageBytes != 0 && bytes.size() > limits.maxMessageBytes) return false;
        if (outbox.size() >= kMaxOutboxMessages || outboxBytes + bytes.size() > kMaxOutboxBytes) return false;
        outbox.push_back(bytes);
        outboxBytes += bytes.size();
        return true;
    }

    // Forgets the room without telling anyone; callers run OnLeftRoom where it is due. Player and
    // Instantiation pointers handed out before are invalid afterwards. The queued changes go too,
    // as they were meant for this room.
    void ClearRoom() {
        inRoom = false;
        leaving = false;
        roomName.clear();
        players.clear();
        objects.clear();
        localActor = masterActor = 0;
        sceneIndex = -1;
        token.clear();
        restoreRoom = false;
        outbox.clear();
        outboxBytes = 0;
        offlineCreated.clear();
        offlineDestroyed.clear();
    }

    // Counts of the links before the current one.
    Traffic pastTraffic;

    void DestroyHost() {
        if (!host) return;
        // ENet's counters end with the host, so they are added up first; otherwise traffic() would
        // fall back at each new link.
        pastTraffic.bytesSent += host->totalSentData;
        pastTraffic.bytesReceived += host->totalReceivedData;
        pastTraffic.packetsSent += host->totalSentPackets;
        pastTraffic.packetsReceived += host->totalReceivedPackets;
        enet_host_destroy(host);
        host = nullptr;
        peer = nullptr;
    }

    // Needs the previous host to be destroyed already, since `host` is overwritten. On failure no
    // host is left and the link state is unchanged.
    bool OpenLink() {
        ENetAddress address{};
        // A literal IP address is tried first. Only a name goes on to the resolver, which can
        // block the calling thread.
        if (enet_address_set_host_ip(&address, serverHost.c_str()) != 0 &&
            enet_address_set_host(&address, serverHost.c_str()) != 0)
            return false;
        address.port = serverPort;
        // A host without an address of its own accepts no connections; the single peer slot is for
        // the server. The zeros leave the bandwidth unlimited.
        host = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
        if (!host) return false;
        peer = enet_host_connect(host, &address, kChannelCount, 0);
        if (!peer) {
            DestroyHost();
            return false;
        }
        // With a timeout of 10000, ENet gives up on an unacknowledged packet after 5000 to 10000
        // ms. The floor of 1000 matters because ENet reads a 0 as its own default.
        const auto timeout = static_cast<enet_uint32>(std::max(1000, settings.timeoutMs));
        enet_peer_timeout(peer, 0, timeout / 2, timeout);
        // A goodbye left over from the previous link would otherwise be given as the cause when
        // this one ends.
        byeCause = DisconnectCause::None;
        byeReason.clear();
        SetLink(Link::Connecting);
        // The connect request is only queued until now; this sends it without waiting for Service.
        enet_host_flush(host);
        return true;
    }

    // Ends everything and reports it. Only called from Service.
    void Finish(DisconnectCause cause, const std::string& reason) {
        // All state is reset before the first callback, so that the game can call Connect from
        // OnDisconnected: by then the link is None and the state is Disconnected.
        DestroyHost();
        SetLink(Link::None);
        purpose = Purpose::Connect;
        ClearRoom();
        inLobby = false;
        roomRequested = false;
        roomList.clear();
        limits = {};
        redirects = 0;
        byeCause = DisconnectCause::None;
        byeReason.clear();
        shown = ConnectionState::Disconnected;
        ReportState();
        Dispatch([&](RoomCallbacks& t) { t.OnDisconnected(cause, reason); });
    }

    // The link ends (from the event loop): what follows is decided once the events are read.
    void Fail(DisconnectCause cause, const std::string& reason) {
        // A reset peer raises no disconnect event and the server isn't told, so the end has to be
        // recorded here by hand.
        if (peer) enet_peer_reset(peer);
        LinkEnds(cause, reason);
    }
    void LinkEnds(DisconnectCause cause, const std::string& reason) {
        // The first cause counts. Whatever happens to the link after that is a consequence of it.
        if (endPending) return;
        endPending = true;
        endWasReady = link == Link::Ready;
        endCause = cause;
        endReason = reason;
    }

    // Does nothing without a request on its way, so the paths that end a link can call it
    // regardless.
    void FailRequest(std::int16_t code, const std::string& message) {
        if (!roomRequested) return;
        // Cleared before the callbacks, so that the game may send its next request from within
        // them.
        roomRequested = false;
        redirects = 0;
        // Copied because a callback may start a new request, which overwrites `request` while
        // other targets are still to be called.
        const bool create = request.create;
        Dispatch([&](RoomCallbacks& t) {
            if (create)
                t.OnCreateRoomFailed(code, message);
            else
                t.OnJoinRoomFailed(code, message);
        });
    }

    std::uint64_t Pause() {
        // Attempts 1, 2 and 3 give 100, 200 and 400 ms, and later ones stay at 400. The shift is
        // capped so that a long restore can't overflow it. After the random part, a base of 400
        // becomes 300 to 400 ms.
        const std::uint64_t base = std::min(kMaxPauseMs, kFirstPauseMs << std::min(attempts - 1, 8));
        // Spread out, so that the clients of a server that restarts do not all come back at once.
        return base * (75 + jitter() % 26) / 100;
    }

    // The link dropped while ready: restore it, with the room or the lobby, while the server keeps the
    // place. `windowMs` bounds the attempts.
    void BeginRestore(std::uint64_t windowMs) {
        // Set before any callback, so that lobby and room requests made from one are refused:
        // Usable needs Purpose::Connect.
        purpose = Purpose::Restore;
        attempts = 0;
        const std::uint64_t now = NowMs();
        // The first attempt needs no pause. Service read its clock a little earlier, so the
        // attempt starts in the same call or in the next one.
        nextAttemptMs = now;
        restoreUntilMs = now + windowMs;
        restoreWindowMs = windowMs;
        shown = ConnectionState::Reconnecting;
        ReportState();
        // A create or join that was on its way is not repeated after a restore, so the game is
        // told that it failed.
        FailRequest(ReturnCode::ServerUnreachable, "connection lost");
        // Without a token the server can't be asked for the place. Only the room is given up here;
        // the connection is still restored.
        if (inRoom && token.empty()) {
            // No way back into this room.
            ClearRoom();
            Dispatch([](RoomCallbacks& t) { t.OnLeftRoom(); });
        }
        if (inRoom && leaving) {
            // The leave may not have reached the server: it goes again once the place is back (or the
            // server says the player has left already).
            outbox.assign(1, EncodeLeaveRoom(false));
            outboxBytes = outbox.front().size();
        }
        // Read after the check of the token, which may just have cleared the room.
        restoreRoom = inRoom;
        restoreLobby = inLobby;
    }

    void RestoreDone() {
        // Comes first, because the queued messages and the game's own calls need the connection to
        // count as usable again.
        purpose = Purpose::Connect;
        attempts = 0;
        restoreRoom = restoreLobby = false;
        shown = ConnectionState::Connected;
        std::vector<std::string> waiting;
        // Taken out before sending, so that the outbox is empty when the game's callbacks run.
        waiting.swap(outbox);
        outboxBytes = 0;
        offlineCreated.clear();
        offlineDestroyed.clear();
        // The order is kept: an object created and then destroyed while offline must reach the
        // server in that order.
        for (const std::string& bytes : waiting)
            Send(bytes);
        // After the queue, so that whatever the game sends from this callback follows its older
        // changes.
        ReportState();
    }

    // A window of 0 means the server keeps no place to return to. A Bye, a protocol error or a
    // deliberate end carries another cause and is final.
    bool Restorable(DisconnectCause cause) const {
        return settings.autoReconnect && limits.reconnectWindowMs > 0 && cause == DisconnectCause::ConnectionLost;
    }

    void EndLink() {
        // Cleared first and the cause copied, since the callbacks below may call Service again,
        // and that can record the end of another link.
        endPending = false;
        const DisconnectCause cause = endCause;
        const std::string reason = endReason;
        DestroyHost();
        SetLink(Link::None);
        const std::uint64_t now = NowMs();
        switch (purpose) {
        case Purpose::Connect:
            // A first connection that fails isn't tried again; only one that had been ready is.
            if (endWasReady && Restorable(cause)) {
                BeginRestore(limits.reconnectWindowMs);
                return;
            }
            Finish(cause, reason);
            return;
        case Purpose::Restore:
            // Only an answer that the server will not take this client back is final.
            if (cause == DisconnectCause::ConnectFailed || cause == DisconnectCause::ConnectionLost) {
                // No limit is checked here: Service compares the clock with the end of the window
                // before it starts the next attempt.
                nextAttemptMs = now + Pause();
                return;
            }
            // For instance a refused rejoin or another protocol version. A further attempt would
            // get the same answer.
            Finish(cause, reason);
            return;
        case Purpose::Redirect: {
            // The other server did not take the request: say so, and go back to the previous one.
            const std::string where = serverHost + ":" + std::to_string(serverPort);
            // Comes before BeginRestore, whose own FailRequest then finds no request, so the game
            // hears of the failure once.
            FailRequest(ReturnCode::ServerUnreachable, "the room's server " + where + " did not answer");
            serverHost = homeHost;
            serverPort = homePort;
            redirects = 0;
            // With a window of 5000 ms the previous server is asked for 10000 ms; with a window of
            // 60000 it is asked for the full 60000.
            BeginRestore(std::max<std::uint64_t>(kFallbackMs, limits.reconnectWindowMs));
            return;
        }
        }
    }

    void StartAttempt() {
        ++attempts;
        // No link came into being, so no EndLink will set the next time; it is set here.
        if (!OpenLink()) nextAttemptMs = NowMs() + Pause();
    }

    // The state shown to the game stays Connected during the move. The request stays pending too,
    // because OnWelcome sends it to the new server.
    void FollowRedirect() {
        redirectPending = false;
        if (peer) enet_peer_disconnect_now(peer, static_cast<std::uint32_t>(DisconnectCause::ClientRequest));
        DestroyHost();
        SetLink(Link::None);
        purpose = Purpose::Redirect;
        // Service has left its event loop by now, so this failure is handled on the spot. EndLink
        // clears endPending, and Service won't handle it twice.
        if (!OpenLink()) {
            LinkEnds(DisconnectCause::ConnectFailed, "bad server address");
            EndLink();
        }
    }

    // Null for an unknown actor. Outside a room this covers localActor and masterActor as well,
    // since `players` is empty.
    const Player* PlayerOf(int actor) const {
        auto it = players.find(actor);
        return it == players.end() ? nullptr : it->second.get();
    }

    void OnWelcome(const s2c::Welcome& m);
    void JoinedRoom(s2c::JoinedRoom& m);
    void Rejoined(s2c::JoinedRoom& m);
    void Apply(ServerMessage& message);
    void OnEvent(ENetEvent& ev);
    void Service();
};

void RoomClient::Impl::OnEvent(ENetEvent& ev) {
    switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT:
        SetLink(Link::Handshaking);
        // The hello goes first and the name right behind it, without waiting for the Welcome. This
        // happens on every new link, so a name set while offline reaches the server too.
        Send(EncodeHello(settings.appId, settings.appVersion));
        if (!localName.empty()) Send(EncodeSetName(localName));
        break;
    case ENET_EVENT_TYPE_RECEIVE: {
        const std::string_view bytes(reinterpret_cast<const char*>(ev.packet->data), ev.packet->dataLength);
        ServerMessage message;
        std::string error;
        const bool ok = DecodeServerMessage(bytes, message, error);
        // The bytes belong to the packet and `message` is used after this, so the decoder must not
        // leave views into them.
        enet_packet_destroy(ev.packet);
        // The cause isn't a lost connection, so a link that was ready is not restored after this.
        if (!ok) {
            Fail(DisconnectCause::ProtocolError, "unreadable message from the server: " + error);
            return;
        }
        // After a goodbye no more news may reach the game. A Bye is still let through because it
        // carries the server's cause.
        if (link == Link::Closing && !std::holds_alternative<s2c::Bye>(message)) return;
        Apply(message);
        break;
    }
    case ENET_EVENT_TYPE_DISCONNECT: {
        // The cause is looked for in this order: a Bye, then what the link state tells, then the
        // number sent with the disconnect. A timeout brings no such number and counts as a lost
        // connection, which may be restored.
        DisconnectCause cause = byeCause;
        std::string reason = byeReason;
        if (cause == DisconnectCause::None) {
            // Without a goodbye, the server's disconnect carries the cause alone.
            const bool known = ev.data > static_cast<std::uint32_t>(DisconnectCause::ClientRequest) &&
                               ev.data <= static_cast<std::uint32_t>(DisconnectCause::RejoinFailed);
            if (link == Link::Connecting)
                cause = DisconnectCause::ConnectFailed, reason = "no answer from the server";
            else if (link == Link::Closing)
                cause = DisconnectCause::ClientRequest;
            else if (known)
                cause = static_cast<DisconnectCause>(ev.data), reason = DisconnectCauseName(cause);
            else
                cause = DisconnectCause::ConnectionLost, reason = "connection lost";
        }
        // ENet has already reset the peer, so Fail and the destructor must not touch it again.
        peer = nullptr;
        LinkEnds(cause, reason);
        break;
    }
    case ENET_EVENT_TYPE_NONE:
        break;
    }
}

void RoomClient::Impl::OnWelcome(const s2c::Welcome& m) {
    if (m.protocolVersion != kProtocolVersion) {
        Fail(DisconnectCause::VersionMismatch, "the server speaks another protocol version");
        return;
    }
    // Stored before the first request on this link, so that Send measures against the limits of
    // the server it is now talking to.
    limits = m.limits;
    SetLink(Link::Ready);
    switch (purpose) {
    case Purpose::Connect:
        shown = ConnectionState::Connected;
        ReportState();
        Dispatch([](RoomCallbacks& t) { t.OnConnectedToMaster(); });
        return;
    case Purpose::Restore:
        // Back in the lobby first, so that leaving the room later returns there.
        if (restoreLobby) Send(EncodeJoinLobby());
        // Restoring isn't over yet when something was asked for: the answer to the rejoin, or to
        // the lobby if there was no room, calls RestoreDone. With neither to bring back, it ends
        // here.
        if (restoreRoom)
            Send(EncodeRejoinRoom(roomName, localActor, token));
        else if (!restoreLobby)
            RestoreDone();
        return;
    case Purpose::Redirect:
        // The new server doesn't know the player was in a lobby. The game hears nothing of this,
        // since `inLobby` is still true when the answer comes.
        if (inLobby) Send(EncodeJoinLobby());
        // The purpose stays Redirect until the request is answered. If the link is lost before
        // that, EndLink still goes back to the previous server.
        Send(request.create ? EncodeCreateRoom(request.name, request.options, true)
                            : EncodeJoinRoom(request.name, true));
        return;
    }
}

void RoomClient::Impl::JoinedRoom(s2c::JoinedRoom& m) {
    // Also drops what is left of an earlier room, such as the one being restored when the server
    // answers with a different place in it.
    ClearRoom();
    roomRequested = false;
    redirects = 0;
    // The redirect has reached its goal: this server is now the one to restore to, and requests
    // are allowed again.
    if (purpose == Purpose::Redirect) purpose = Purpose::Connect;
    inRoom = true;
    roomName = m.room;
    roomMaxPlayers = static_cast<int>(m.maxPlayers);
    roomOpen = m.isOpen;
    roomVisible = m.isVisible;
    sceneIndex = m.sceneIndex;
    localActor = m.localActor;
    masterActor = m.masterActor;
    token = std::move(m.token);
    // A new place brings a new block of view ids, so counting starts at its first usable slot.
    nextViewSlot = 1;
    for (PlayerRecord& r : m.players) {
        auto p = std::make_unique<Player>();
        p->actorNumber = r.actor;
        p->name = std::move(r.name);
        p->properties = std::move(r.properties);
        p->isLocal = r.actor == localActor;
        p->isInactive = r.inactive;
        players[r.actor] = std::move(p);
    }
    Dispatch([](RoomCallbacks& t) { t.OnJoinedRoom(); });
    // A negative index means the room has no scene yet. The request comes after OnJoinedRoom, so
    // the game knows its room before it starts loading.
    if (sceneSync && inRoom && sceneIndex >= 0) {
        const int index = sceneIndex;
        Dispatch([&](RoomCallbacks& t) { t.OnSceneLoadRequested(index); });
    }
}

// The place is back: what changed meanwhile is reported as it would have been, had the client heard
// it. The live objects follow as Instantiated messages; those this client knows are not reported again.
void RoomClient::Impl::Rejoined(s2c::JoinedRoom& m) {
    roomMaxPlayers = static_cast<int>(m.maxPlayers);
    roomOpen = m.isOpen;
    roomVisible = m.isVisible;
    token = std::move(m.token);
    // The pointers refer to m.players, which must stay unchanged until the end of this method.
    std::map<int, PlayerRecord*> now;
    for (PlayerRecord& r : m.players)
        now[r.actor] = &r;
    // Players who left.
    for (auto it = players.begin(); it != players.end();) {
        if (now.count(it->first)) {
            ++it;
            continue;
        }
        const int actor = it->first;
        // Keeps the player alive for the callbacks, although Players() no longer lists them.
        std::unique_ptr<Player> gone = std::move(it->second);
        it = players.erase(it);
        // These objects get no OnDestroyed of their own; the game learns of their end from
        // OnPlayerLeftRoom.
        for (auto o = objects.begin(); o != objects.end();)
            o = o->second.ownerActor == actor ? objects.erase(o) : std::next(o);
        Dispatch([&](RoomCallbacks& t) { t.OnPlayerLeftRoom(*gone); });
    }
    // Players who came, and what changed of the others.
    for (auto& [actor, record] : now) {
        auto it = players.find(actor);
        if (it == players.end()) {
            auto p = std::make_unique<Player>();
            p->actorNumber = actor;
            p->name = record->name;
            p->properties = record->properties;
            p->isLocal = actor == localActor;
            // Stays valid after the move, because the map takes over the pointer and the Player
            // itself doesn't change its address.
            const Player& ref = *p;
            players[actor] = std::move(p);
            Dispatch([&](RoomCallbacks& t) { t.OnPlayerEnteredRoom(ref); });
            // Reported as two events, entering and then going inactive, as the game would have
            // seen them live.
            if (record->inactive) {
                players[actor]->isInactive = true;
                Dispatch([&](RoomCallbacks& t) { t.OnPlayerInactive(ref); });
            }
            continue;
        }
        Player& p = *it->second;
        if (p.name != record->name) {
            p.name = record->name;
            Dispatch([&](RoomCallbacks& t) { t.OnPlayerNameChanged(p); });
        }
        // Only keys that are new or have another value. With {a:1, b:2} here and {a:1, b:3} from
        // the server, the callback gets {b:3}. Keys missing from the record stay as they are.
        Properties changed;
        for (const auto& [key, value] : record->properties) {
            auto old = p.properties.find(key);
            if (old == p.properties.end() || !(old->second == value)) changed[key] = value;
        }
        if (!changed.empty()) {
            for (const auto& [key, value] : changed)
                p.properties[key] = value;
            Dispatch([&](RoomCallbacks& t) { t.OnPlayerPropertiesUpdate(p, changed); });
        }
        // The local player's flag is left out: this client was the one away, and it isn't told
        // about itself.
        if (!p.isLocal && p.isInactive != record->inactive) {
            p.isInactive = record->inactive;
            if (p.isInactive)
                Dispatch([&](RoomCallbacks& t) { t.OnPlayerInactive(p); });
            else
                Dispatch([&](RoomCallbacks& t) { t.OnPlayerReturned(p); });
        }
    }
    // Compared after the players, since a new master may be someone who entered meanwhile and
    // PlayerOf has to find them.
    if (masterActor != m.masterActor) {
        masterActor = m.masterActor;
        if (const Player* p = PlayerOf(masterActor))
            Dispatch([&](RoomCallbacks& t) { t.OnMasterClientSwitched(*p); });
    }
    if (sceneIndex != m.sceneIndex) {
        // The room moved on to another scene: its objects are those of the new one, all to come.
        sceneIndex = m.sceneIndex;
        // Cleared without OnDestroyed calls, as with a SceneLoad message during play.
        objects.clear();
        offlineCreated.clear();
        offlineDestroyed.clear();
        // Queued creations and destructions were meant for the old scene and would reach the new
        // one. Other changes, such as properties or a leave, still apply and stay queued.
        outbox.erase(std::remove_if(outbox.begin(), outbox.end(),
                                    [](const std::string& b) {
                                        const auto type = static_cast<MsgType>(PeekMessageType(b));
                                        return type == MsgType::Instantiate || type == MsgType::Destroy;
                                    }),
                     outbox.end());
        if (sceneSync && sceneIndex >= 0) {
            const int index = sceneIndex;
            Dispatch([&](RoomCallbacks& t) { t.OnSceneLoadRequested(index); });
        }
    } else {
        // Same scene: an object known here is gone if the server doesn't list it and it wasn't
        // created while offline.
        const std::set<int> live(m.liveViews.begin(), m.liveViews.end());
        for (auto it = objects.begin(); it != objects.end();) {
            const int id = it->first;
            if (live.count(id) || offlineCreated.count(id)) {
                ++it;
                continue;
            }
            it = objects.erase(it);
            // Actor 0 stands for nobody, because the list of live views doesn't tell who destroyed
            // the object.
            Dispatch([&](RoomCallbacks& t) { t.OnDestroyed(id, 0); });
        }
    }
    // Comes last, so that changes the game makes in the callbacks above join the queue and are
    // sent with the rest.
    RestoreDone();
}

// The branch is chosen at compile time by the message's type. A type without a branch here is
// ignored.
void RoomClient::Impl::Apply(ServerMessage& message) {
    std::visit(
        [&](auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, s2c::Welcome>) {
                OnWelcome(m);
            } else if constexpr (std::is_same_v<T, s2c::Bye>) {
                // The server closes the connection next; nothing after this counts.
                byeCause = m.cause;
                byeReason = m.reason;
                // The link is kept until ENet reports the disconnect, or until Service runs out of
                // patience after kDisconnectWaitMs.
                SetLink(Link::Closing);
            } else if constexpr (std::is_same_v<T, s2c::JoinedLobby>) {
                // Ends the restore only when no room is wanted. Otherwise the answer to the rejoin
                // ends it, and this message passes without notice.
                if (purpose == Purpose::Restore && restoreLobby && !restoreRoom) {
                    RestoreDone();
                    return;
                }
                if (inLobby) return; // back in it after a restore or a redirect: nothing new for the game
                inLobby = true;
                Dispatch([](RoomCallbacks& t) { t.OnJoinedLobby(); });
            } else if constexpr (std::is_same_v<T, s2c::RoomList>) {
                if (!inLobby || inRoom) return;
                // A full list replaces the old one; any other list holds only changes, which are
                // merged below.
                if (m.full) roomList.clear();
                for (const RoomInfo& info : m.rooms) {
                    if (info.removedFromList)
                        roomList.erase(info.name);
                    else
                        roomList[info.name] = info;
                }
                // The callbacks get what this message holds, including removed rooms. The merged
                // list comes from RoomList().
                Dispatch([&](RoomCallbacks& t) { t.OnRoomListUpdate(m.rooms); });
            } else if constexpr (std::is_same_v<T, s2c::CreateFailed>) {
                // Set before the callbacks, so that the game can send another request at once. The
                // client stays on the server it was redirected to.
                if (purpose == Purpose::Redirect) purpose = Purpose::Connect;
                FailRequest(m.code, m.message);
            } else if constexpr (std::is_same_v<T, s2c::JoinFailed>) {
                if (RejoinPending()) {
                    if (leaving) {
                        // It had left before the connection dropped.
                        ClearRoom();
                        Dispatch([](RoomCallbacks& t) { t.OnLeftRoom(); });
                        RestoreDone();
                        return;
                    }
                    // The server will not give the place back: the room is lost with the connection.
                    Fail(DisconnectCause::RejoinFailed, m.message);
                    return;
                }
                if (purpose == Purpose::Redirect) purpose = Purpose::Connect;
                FailRequest(m.code, m.message);
            } else if constexpr (std::is_same_v<T, s2c::JoinedRoom>) {
                // A true return needs the same actor number, since the objects and their view ids
                // depend on it. Anything else is handled as a fresh join.
                if (m.rejoined && RejoinPending() && m.localActor == localActor)
                    Rejoined(m);
                else
                    JoinedRoom(m);
            } else if constexpr (std::is_same_v<T, s2c::Redirect>) {
                // Counts only as an answer to the request now on its way; a late one or one for
                // another room is ignored.
                if (!roomRequested || purpose == Purpose::Restore || m.room != request.name) return;
                if (redirects >= kMaxRedirects) {
                    FailRequest(ReturnCode::ServerUnreachable, "too many redirects");
                    return;
                }
                // Kept from the first hop only. For a chain from A to B to C, a failure at C leads
                // back to A, not to B.
                if (purpose != Purpose::Redirect) {
                    homeHost = serverHost;
                    homePort = serverPort;
                }
                ++redirects;
                serverHost = m.host;
                serverPort = m.port;
                redirectPending = true;
            } else if constexpr (std::is_same_v<T, s2c::PlayerEntered>) {
                if (!inRoom) return;
                auto p = std::make_unique<Player>();
                p->actorNumber = m.player.actor;
                p->name = std::move(m.player.name);
                p->properties = std::move(m.player.properties);
                const Player& ref = *p;
                players[ref.actorNumber] = std::move(p);
                Dispatch([&](RoomCallbacks& t) { t.OnPlayerEnteredRoom(ref); });
            } else if constexpr (std::is_same_v<T, s2c::PlayerLeft>) {
                auto it = players.find(m.actor);
                if (!inRoom || it == players.end()) return;
                std::unique_ptr<Player> gone = std::move(it->second);
                players.erase(it);
                // As in Rejoined, the player's objects go without an OnDestroyed for each.
                for (auto o = objects.begin(); o != objects.end();)
                    o = o->second.ownerActor == m.actor ? objects.erase(o) : std::next(o);
                Dispatch([&](RoomCallbacks& t) { t.OnPlayerLeftRoom(*gone); });
            } else if constexpr (std::is_same_v<T, s2c::PlayerInactive> || std::is_same_v<T, s2c::PlayerReturned>) {
                auto it = players.find(m.actor);
                if (!inRoom || it == players.end()) return;
                Player& p = *it->second;
                p.isInactive = std::is_same_v<T, s2c::PlayerInactive>;
                if (p.isInactive)
                    Dispatch([&](RoomCallbacks& t) { t.OnPlayerInactive(p); });
                else
                    Dispatch([&](RoomCallbacks& t) { t.OnPlayerReturned(p); });
            } else if constexpr (std::is_same_v<T, s2c::MasterSwitched>) {
                if (!inRoom) return;
                // Kept even if that player isn't known here; only the callback needs the Player.
                masterActor = m.actor;
                if (const Player* p = PlayerOf(m.actor))
                    Dispatch([&](RoomCallbacks& t) { t.OnMasterClientSwitched(*p); });
            } else if constexpr (std::is_same_v<T, s2c::LeftRoom>) {
                ClearRoom();
                Dispatch([](RoomCallbacks& t) { t.OnLeftRoom(); });
            } else if constexpr (std::is_same_v<T, s2c::PropsChanged>) {
                auto it = players.find(m.actor);
                if (!inRoom || it == players.end()) return;
                Player& p = *it->second;
                // Merges into the known properties: keys that the message doesn't mention keep
                // their values.
                for (const auto& [key, value] : m.changed)
                    p.properties[key] = value;
                Dispatch([&](RoomCallbacks& t) { t.OnPlayerPropertiesUpdate(p, m.changed); });
            } else if constexpr (std::is_same_v<T, s2c::NameChanged>) {
                auto it = players.find(m.actor);
                if (!inRoom || it == players.end()) return;
                Player& p = *it->second;
                p.name = m.name;
                Dispatch([&](RoomCallbacks& t) { t.OnPlayerNameChanged(p); });
            } else if constexpr (std::is_same_v<T, s2c::CallEvent>) {
                if (!inRoom) return;
                CallInfo info;
                // Null when the sender is no longer in the room. senderActor still tells who it
                // was.
                info.sender = PlayerOf(m.sender);
                info.senderActor = m.sender;
                info.viewId = m.viewId;
                info.method = std::move(m.method);
                info.args = std::move(m.args);
                Dispatch([&](RoomCallbacks& t) { t.OnCallReceived(info); });
            } else if constexpr (std::is_same_v<T, s2c::Instantiated>) {
                if (!inRoom) return;
                const int id = m.object.viewId;
                // After a rejoin the room's objects come again: those known here stay as they are.
                if (objects.count(id) || offlineDestroyed.count(id)) return;
                objects[id] = std::move(m.object);
                // The callbacks get a copy, because one of them may destroy the object while
                // others are still to be called.
                const Instantiation copy = objects[id];
                Dispatch([&](RoomCallbacks& t) { t.OnInstantiated(copy); });
            } else if constexpr (std::is_same_v<T, s2c::Destroyed>) {
                if (!inRoom) return;
                objects.erase(m.viewId);
                // Runs even for an id that isn't in the map, because Destroy has already erased
                // the local player's own destructions.
                Dispatch([&](RoomCallbacks& t) { t.OnDestroyed(m.viewId, m.byActor); });
            } else if constexpr (std::is_same_v<T, s2c::SceneLoad>) {
                if (!inRoom) return;
                // The index is stored whether or not scene sync is on, so RoomSceneIndex() is
                // right for a game that loads scenes by itself.
                sceneIndex = m.buildIndex;
                objects.clear();
                if (sceneSync) Dispatch([&](RoomCallbacks& t) { t.OnSceneLoadRequested(m.buildIndex); });
            } else if constexpr (std::is_same_v<T, s2c::RoomFlags>) {
                if (!inRoom) return;
                // The two flags change here and on joining, not when the setters are called, and
                // no callback tells of it.
                roomOpen = m.isOpen;
                roomVisible = m.isVisible;
            } else if constexpr (std::is_same_v<T, s2c::Refused>) {
                Dispatch([&](RoomCallbacks& t) { t.OnRequestRefused(m.code, m.message); });
            } else if constexpr (std::is_same_v<T, s2c::PoseEvent>) {
                // Poses are momentary, so they are dropped while the rest of the room isn't up to
                // date or the player is on the way out.
                if (!inRoom || leaving || purpose == Purpose::Restore) return;
                Dispatch([&](RoomCallbacks& t) { t.OnPosesReceived(m.sender, m.timeMs, m.poses); });
            }
        },
        message);
}

void RoomClient::Impl::Service() {
    if (inService) return; // called again from a callback: the running Service carries on
    inService = true;
    // Handled before any event is read, so that nothing more from the old link reaches the game
    // after its Disconnect.
    if (finishPending) {
        finishPending = false;
        if (peer) enet_peer_disconnect_now(peer, static_cast<std::uint32_t>(DisconnectCause::ClientRequest));
        // Released before Finish, whose callbacks may connect again.
        inService = false;
        Finish(DisconnectCause::ClientRequest, {});
        return;
    }
    if (dropPending) {
        dropPending = false;
        // Checked again because the link may have changed since the flag was set. The cause is a
        // lost connection, so the usual restore follows.
        if (link == Link::Ready && peer) Fail(DisconnectCause::ConnectionLost, "no word from the server after the background");
    }
    ENetEvent ev;
    // The timeout of 0 means this never waits; it takes the events that are there. It stops as
    // soon as the link's fate is settled, leaving the rest unread.
    while (host && !endPending && !redirectPending && enet_host_service(host, &ev, 0) > 0)
        OnEvent(ev);
    // Read after the events, which may have set linkSinceMs. An earlier reading could be smaller,
    // and the unsigned difference below would wrap to a huge wait.
    const std::uint64_t now = NowMs();
    if (!endPending && !redirectPending) {
        const std::uint64_t waited = now - linkSinceMs;
        // A negative setting counts as 0; cast directly, it would become an almost endless limit.
        const auto connectLimit = static_cast<std::uint64_t>(std::max(0, settings.connectTimeoutMs));
        const bool restoring = purpose == Purpose::Restore;
        // While restoring, a link that gets no connection is dropped after kAttemptMs. Once it is
        // handshaking, the normal connect timeout applies.
        if (link == Link::Connecting && restoring && waited > kAttemptMs)
            Fail(DisconnectCause::ConnectFailed, "no answer from the server");
        else if ((link == Link::Connecting || link == Link::Handshaking) && waited > connectLimit)
            Fail(DisconnectCause::ConnectFailed, "no answer from the server");
        else if (link == Link::Closing && waited > kDisconnectWaitMs)
            Fail(byeCause != DisconnectCause::None ? byeCause : DisconnectCause::ClientRequest, byeReason);
    }
    if (host && !endPending && !redirectPending) enet_host_flush(host);
    // From here on the host may be destroyed, and the callbacks that follow may call Service
    // again.
    inService = false;
    if (redirectPending) FollowRedirect();
    if (endPending) EndLink();
    // Also reached in the call that lost the link, right after EndLink has set up the restore.
    // Once a link is ready the window no longer counts, since the server has answered.
    if (purpose == Purpose::Restore && link != Link::Ready) {
        // Ends the restore even in the middle of an attempt. The cause tells whether a place in a
        // room was lost with it.
        if (now >= restoreUntilMs) {
            DestroyHost();
            Finish(restoreRoom ? DisconnectCause::RejoinFailed : DisconnectCause::ConnectionLost,
                   "no answer from the server for " + std::to_string(restoreWindowMs / 1000) + " s");
        } else if (link == Link::None && now >= nextAttemptMs) {
            StartAttempt();
        }
    }
    // Covers changes made outside Service, such as the Connecting state set by Connect.
    ReportState();
}

// ----- RoomClient -----

RoomClient::RoomClient() : m_impl(std::make_unique<Impl>()) {}
// Defined here because Impl is complete only in this file, and unique_ptr needs that to delete it.
RoomClient::~RoomClient() = default;

bool RoomClient::Connect(const ClientSettings& settings) {
    Impl& c = *m_impl;
    // Both checks are needed: between two attempts of a restore there is no link, yet the client
    // isn't disconnected.
    if (c.link != Impl::Link::None || c.shown != ConnectionState::Disconnected || !c.enet.ok()) return false;
    c.settings = settings;
    c.serverHost = settings.host;
    c.serverPort = settings.port;
    c.purpose = Impl::Purpose::Connect;
    c.limits = {};
    // A failure here is told by the return value alone; no callback follows.
    if (!c.OpenLink()) return false;
    c.shown = ConnectionState::Connecting;
    return true;
}

void RoomClient::Disconnect() {
    Impl& c = *m_impl;
    if (c.shown == ConnectionState::Disconnected && c.link == Impl::Link::None) return;
    switch (c.link) {
    case Impl::Link::Closing:
        return;
    case Impl::Link::None:
    case Impl::Link::Connecting:
        // There is no established connection to close. The next Service finishes, so that
        // OnDisconnected comes from there and not from inside this call.
        c.finishPending = true;
        return;
    case Impl::Link::Handshaking:
    case Impl::Link::Ready:
        c.purpose = Impl::Purpose::Connect; // a deliberate end: nothing is restored
        // Only asks for the end. OnDisconnected follows from Service once the server confirms or
        // kDisconnectWaitMs is over.
        enet_peer_disconnect(c.peer, static_cast<std::uint32_t>(DisconnectCause::ClientRequest));
        c.SetLink(Impl::Link::Closing);
        if (!c.inService) enet_host_flush(c.host);
        return;
    }
}

void RoomClient::ResumedFromBackground() {
    Impl& c = *m_impl;
    if (c.link != Impl::Link::Ready || !c.peer || !c.host) return;
    // ENet stamps the last acknowledgement from the server on its own clock.
    const enet_uint32 now = enet_time_get(), last = c.peer->lastReceiveTime;
    // The guard keeps a stamp newer than `now` from wrapping to a huge silence. A silence of 2500
    // ms counts as lost; exactly 2000 does not.
    const enet_uint32 silent = now >= last ? now - last : 0;
    if (silent > kSilentMs) c.dropPending = true;
}

void RoomClient::Service() {
    m_impl->Service();
}

// Only the pointer is kept, so a target must be removed before it is destroyed. Adding it twice
// has no effect.
void RoomClient::AddCallbacks(RoomCallbacks* target) {
    if (!target) return;
    auto& t = m_impl->targets;
    if (std::find(t.begin(), t.end(), target) == t.end()) t.push_back(target);
}

void RoomClient::RemoveCallbacks(RoomCallbacks* target) {
    auto& t = m_impl->targets;
    auto it = std::find(t.begin(), t.end(), target);
    if (it == t.end()) return;
    // During a dispatch the entry is only blanked, so that the running loop keeps its place;
    // Dispatch erases it later.
    if (m_impl->dispatchDepth > 0) {
        *it = nullptr;
        m_impl->compactTargets = true;
    } else {
        t.erase(it);
    }
}

bool RoomClient::JoinLobby() {
    Impl& c = *m_impl;
    if (!c.Usable() || c.inRoom || c.roomRequested || c.inLobby) return false;
    // True means the request went out. InLobby() turns true when the server's answer arrives.
    return c.Send(EncodeJoinLobby());
}

bool RoomClient::LeaveLobby() {
    Impl& c = *m_impl;
    if (!c.Usable() || !c.inLobby) return false;
    if (!c.Send(EncodeLeaveLobby())) return false;
    // Takes effect at once, without a callback. Lists still on their way are then ignored.
    c.inLobby = false;
    c.roomList.clear();
    return true;
}

bool RoomClient::CreateRoom(std::string_view name, const RoomOptions& options) {
    Impl& c = *m_impl;
    if (!c.Usable() || c.inRoom || c.roomRequested) return false;
    if (!c.Send(EncodeCreateRoom(name, options))) return false;
    // Set only after the message was accepted, so a failed send leaves no request waiting for an
    // answer.
    c.roomRequested = true;
    c.request = {true, std::string(name), options};
    return true;
}

bool RoomClient::JoinRoom(std::string_view name) {
    Impl& c = *m_impl;
    if (!c.Usable() || c.inRoom || c.roomRequested) return false;
    if (!c.Send(EncodeJoinRoom(name))) return false;
    // Blocks a second create or join until JoinedRoom, FailRequest or Finish clears it.
    c.roomRequested = true;
    c.request = {false, std::string(name), {}};
    return true;
}

bool RoomClient::LeaveRoom(bool becomeInactive) {
    Impl& c = *m_impl;
    // While reconnecting, the leave goes once the place is back (so that the others hear of it at once).
    if (!c.CanUseRoom() && !c.RestoringRoom()) return false;
    if (!c.SendRoomChange(EncodeLeaveRoom(becomeInactive))) return false;
    // Must follow the send, since this flag makes SendRoomChange refuse everything. The room
    // itself stays until the server confirms.
    c.leaving = true;
    return true;
}

void RoomClient::SetLocalPlayerName(std::string_view name) {
    Impl& c = *m_impl;
    c.localName = std::string(name);
    // If the connection isn't usable now, the name waits in localName for the next link's hello.
    if (c.Usable()) c.Send(EncodeSetName(c.localName));
}

const std::string& RoomClient::LocalPlayerName() const {
    return m_impl->localName;
}

bool RoomClient::SetLocalPlayerProperties(const Properties& changed) {
    Impl& c = *m_impl;
    if (!c.CanUseRoom() && !c.RestoringRoom()) return false;
    // Nothing to send counts as success. The local Player's own properties change when the
    // server's PropsChanged arrives, not here.
    if (changed.empty()) return true;
    return c.SendRoomChange(EncodeSetProps(c.localActor, changed));
}

bool RoomClient::Call(const CallTarget& target, int viewId, std::string_view method, const ValueArray& args) {
    Impl& c = *m_impl;
    // Calls aren't queued while restoring, unlike the room changes that go through SendRoomChange.
    if (!c.CanUseRoom()) return false;
    return c.Send(EncodeCall(target, viewId, method, args));
}

std::optional<Instantiation> RoomClient::Instantiate(std::string_view resourcePath, Float3 position,
                                                     Rotation rotation, std::uint8_t group,
                                                     const ValueArray& data, int viewCount) {
    Impl& c = *m_impl;
    if (!c.CanUseRoom() && !c.RestoringRoom()) return std::nullopt;
    // At most kViewIdsPerActor - 1 views fit, because slot 0 is never used.
    if (viewCount < 1 || viewCount >= kViewIdsPerActor) return std::nullopt;
    // Each actor owns a block of ids. If a block had 1000 ids, actor 3 would own 3000 to 3999, so
    // clients choose ids without asking the server.
    const int base = c.localActor * kViewIdsPerActor;
    // Slots first .. first + viewCount - 1, all inside the block and none taken by a live object's views.
    // An object destroyed while reconnecting holds its ids until the destruction reaches the server.
    auto free = [&](int first) {
        if (first + viewCount > kViewIdsPerActor) return false;
        // Compares two ranges whose ends are excluded. With first 5 and viewCount 3, slots 5 to 7
        // are wanted: an object at slot 7 collides (7 < 8), one at slot 8 doesn't.
        auto overlaps = [&](int id, int count) {
            return id >= base && id - base < first + viewCount && first < id - base + count;
        };
        for (const auto& [id, o] : c.objects)
            if (o.ownerActor == c.localActor && overlaps(id, o.viewCount)) return false;
        for (const auto& [id, count] : c.offlineDestroyed)
            if (overlaps(id, count)) return false;
        return true;
    };
    int viewId = 0;
    // Tries each usable slot at most once, so a full block ends the search instead of looping
    // forever.
    for (int tries = 0; tries < kViewIdsPerActor - 1; ++tries) {
        const int slot = c.nextViewSlot;
        if (free(slot)) {
            viewId = base + slot;
            // Goes on behind the new object, so the ids of a destroyed one aren't reused until the
            // search comes round again.
            c.nextViewSlot = slot + viewCount >= kViewIdsPerActor ? 1 : slot + viewCount;
            break;
        }
        c.nextViewSlot = slot + 1 >= kViewIdsPerActor ? 1 : slot + 1;
    }
    if (viewId == 0) return std::nullopt;
    Instantiation o;
    o.viewId = viewId;
    o.ownerActor = c.localActor;
    o.resourcePath = std::string(resourcePath);
    o.position = position;
    o.rotation = rotation;
    o.group = group;
    o.data = data;
    o.viewCount = viewCount;
    const bool now = c.CanUseRoom();
    if (!c.SendRoomChange(EncodeInstantiate(o))) return std::nullopt;
    // Only after the change was accepted; a refused one must leave no trace.
    if (!now) c.offlineCreated.insert(viewId);
    // The object counts as live at once. The caller has it from the return value, and an
    // Instantiated message for the same id is ignored by Apply.
    c.objects[viewId] = o;
    return o;
}

bool RoomClient::SendPoses(std::uint32_t timeMs, const std::vector<ViewPose>& poses) {
    Impl& c = *m_impl;
    // Poses aren't queued while restoring: they would be out of date by the time the place is
    // back.
    if (!c.CanUseRoom() || poses.empty() || poses.size() > kMaxPosesPerMessage || !c.peer) return false;
    const std::string bytes = EncodePoses(timeMs, poses);
    if (c.limits.maxMessageBytes != 0 && bytes.size() > c.limits.maxMessageBytes) return false;
    // Unreliable and sequenced: ENet drops a pose packet that arrives after a newer one on its channel.
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), 0);
    if (!packet) return false;
    if (enet_peer_send(c.peer, kPoseChannel, packet) != 0) {
        // As in Send, a packet that ENet didn't accept must be freed here.
        enet_packet_destroy(packet);
        return false;
    }
    if (!c.inService) enet_host_flush(c.host);
    return true;
}

// Sums the finished links and the open one, so the totals keep growing across reconnects.
RoomClient::Traffic RoomClient::traffic() const {
    Traffic t = m_impl->pastTraffic;
    if (const ENetHost* h = m_impl->host) {
        t.bytesSent += h->totalSentData;
        t.bytesReceived += h->totalReceivedData;
        t.packetsSent += h->totalSentPackets;
        t.packetsReceived += h->totalReceivedPackets;
    }
    return t;
}

bool RoomClient::Destroy(int viewId) {
    Impl& c = *m_impl;
    if (!c.CanUseRoom() && !c.RestoringRoom()) return false;
    auto it = c.objects.find(viewId);
    if (it == c.objects.end()) return false;
    // Only the owner or the master client may destroy an object.
    if (it->second.ownerActor != c.localActor && c.masterActor != c.localActor) return false;
    const bool now = c.CanUseRoom();
    if (!c.SendRoomChange(EncodeDestroy(viewId))) return false;
    // An object made in the same outage is just taken off offlineCreated: the server hasn't heard
    // of it, and both messages are queued in order. Any other is noted with its view count, so
    // that its ids aren't given out meanwhile.
    if (!now && !c.offlineCreated.erase(viewId)) c.offlineDestroyed[viewId] = it->second.viewCount;
    // Last, because the line above still reads the view count through the iterator.
    c.objects.erase(it);
    return true;
}

bool RoomClient::LoadSceneForRoom(int buildIndex) {
    Impl& c = *m_impl;
    if (!c.CanUseRoom() || c.masterActor != c.localActor) return false;
    // Nothing changes locally yet: the scene index and the objects change when the server's
    // SceneLoad arrives.
    return c.Send(EncodeLoadScene(buildIndex));
}

void RoomClient::SetSceneSync(bool on) {
    // Affects later joins and scene changes only. Turning it on doesn't request the scene the room
    // is already in.
    m_impl->sceneSync = on;
}
bool RoomClient::sceneSync() const {
    return m_impl->sceneSync;
}

bool RoomClient::SetRoomOpen(bool open) {
    Impl& c = *m_impl;
    if (!c.CanUseRoom() || c.masterActor != c.localActor) return false;
    // The message always carries both flags, so the other one is repeated as last heard from the
    // server.
    return c.Send(EncodeSetRoomFlags(open, c.roomVisible));
}

bool RoomClient::SetRoomVisible(bool visible) {
    Impl& c = *m_impl;
    if (!c.CanUseRoom() || c.masterActor != c.localActor) return false;
    return c.Send(EncodeSetRoomFlags(c.roomOpen, visible));
}

bool RoomClient::IsConnected() const {
    // False while reconnecting, but true while a redirect is followed.
    return m_impl->shown == ConnectionState::Connected;
}
ConnectionState RoomClient::connectionState() const {
    return m_impl->shown;
}
std::string RoomClient::ServerAddress() const {
    // During a redirect this is already the new server. The address remains after a disconnect.
    return m_impl->serverHost.empty() ? std::string()
                                      : m_impl->serverHost + ":" + std::to_string(m_impl->serverPort);
}
bool RoomClient::InLobby() const {
    // The place in the lobby is remembered while in a room, but it isn't shown until the room is
    // left.
    return m_impl->inLobby && !m_impl->inRoom;
}
bool RoomClient::InRoom() const {
    // Stays true while the room is being restored, and after LeaveRoom until the server confirms.
    return m_impl->inRoom;
}
const ServerLimitsInfo& RoomClient::serverLimits() const {
    // Replaced by each Welcome and reset by Connect and on disconnecting, so the values behind the
    // reference change.
    return m_impl->limits;
}
const std::string& RoomClient::RoomName() const {
    return m_impl->roomName;
}
int RoomClient::RoomMaxPlayers() const {
    return m_impl->roomMaxPlayers;
}
bool RoomClient::RoomIsOpen() const {
    return m_impl->roomOpen;
}
bool RoomClient::RoomIsVisible() const {
    return m_impl->roomVisible;
}
int RoomClient::RoomSceneIndex() const {
    return m_impl->sceneIndex;
}

// In order of actor number. A pointer is good until that player leaves or the room is cleared, so
// it shouldn't be kept across calls to Service.
std::vector<const Player*> RoomClient::Players() const {
    std::vector<const Player*> out;
    for (const auto& [actor, p] : m_impl->players)
        out.push_back(p.get());
    return out;
}

const Player* RoomClient::LocalPlayer() const {
    return m_impl->PlayerOf(m_impl->localActor);
}
const Player* RoomClient::MasterClient() const {
    return m_impl->PlayerOf(m_impl->masterActor);
}
bool RoomClient::IsMasterClient() const {
    // The check of inRoom is needed: outside a room both numbers are 0 and would compare equal.
    return m_impl->inRoom && m_impl->masterActor == m_impl->localActor;
}
const Player* RoomClient::FindPlayer(int actorNumber) const {
    return m_impl->PlayerOf(actorNumber);
}

// Copies in order of name, which stay usable whatever later updates bring.
std::vector<RoomInfo> RoomClient::RoomList() const {
    std::vector<RoomInfo> out;
    for (const auto& [name, info] : m_impl->roomList)
        out.push_back(info);
    return out;
}

// The pointers lead into the map. They survive other objects coming and going, but not the end of
// their own object or of the scene.
std::vector<const Instantiation*> RoomClient::Instantiations() const {
    std::vector<const Instantiation*> out;
    for (const auto& [id, o] : m_impl->objects)
        out.push_back(&o);
    return out;
}

// Finds an object by its first view id only; the id of one of its further views gives null.
const Instantiation* RoomClient::FindInstantiation(int viewId) const {
    auto it = m_impl->objects.find(viewId);
    return it == m_impl->objects.end() ? nullptr : &it->second;
}

} // namespace propyard::roomservice
