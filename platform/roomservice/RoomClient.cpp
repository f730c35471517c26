// The room service's client library over ENet: one ENet host with one peer per client object. All work,
// and every callback, happens in Service on the caller's thread.
#include <algorithm>
#include <chrono>

#include <enet/enet.h>

#include "platform/roomservice.h"
#include "platform/net/EnetLibrary.h"
#include "platform/roomservice/Protocol.h"

namespace propyard::roomservice {

using namespace protocol;

namespace {
std::uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
constexpr std::uint64_t kDisconnectWaitMs = 1000;
} // namespace

struct RoomClient::Impl {
    enum class State { Disconnected, Connecting, Handshaking, Ready, Disconnecting };

    EnetLibrary enet;
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    State state = State::Disconnected;
    ClientSettings settings;
    std::uint64_t stateSinceMs = 0;
    ServerLimitsInfo limits;
    std::string localName;

    bool inLobby = false;
    bool roomRequested = false; // a create or join is on its way
    bool inRoom = false;
    bool leaving = false;
    std::string roomName;
    int roomMaxPlayers = 0;
    bool roomOpen = true, roomVisible = true;
    int sceneIndex = -1;
    std::map<int, std::unique_ptr<Player>> players;
    int localActor = 0;
    int masterActor = 0;
    std::map<int, Instantiation> objects;
    int nextViewSlot = 1;
    bool sceneSync = false;
    std::map<std::string, RoomInfo> roomList;

    std::vector<RoomCallbacks*> targets;
    int dispatchDepth = 0;
    bool compactTargets = false;
    bool inService = false;

    DisconnectCause byeCause = DisconnectCause::None;
    std::string byeReason;
    bool finishPending = false;
    DisconnectCause finishCause = DisconnectCause::None;
    std::string finishReason;

    ~Impl() {
        if (peer && (state == State::Handshaking || state == State::Ready))
            enet_peer_disconnect_now(peer, static_cast<std::uint32_t>(DisconnectCause::ClientRequest));
        if (host) enet_host_destroy(host);
    }

    template <class F> void Dispatch(F&& f) {
        ++dispatchDepth;
        for (std::size_t i = 0; i < targets.size(); ++i)
            if (RoomCallbacks* t = targets[i]) f(*t);
        if (--dispatchDepth == 0 && compactTargets) {
            targets.erase(std::remove(targets.begin(), targets.end(), nullptr), targets.end());
            compactTargets = false;
        }
    }

    void SetState(State s) {
        state = s;
        stateSinceMs = NowMs();
    }

    bool Send(const std::string& bytes) {
        if (!peer || (state != State::Ready && state != State::Handshaking)) return false;
        if (limits.maxMessageBytes != 0 && bytes.size() > limits.maxMessageBytes) return false;
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        if (!packet) return false;
        if (enet_peer_send(peer, 0, packet) != 0) {
            enet_packet_destroy(packet);
            return false;
        }
        if (!inService) enet_host_flush(host);
        return true;
    }

    bool CanUseRoom() const { return state == State::Ready && inRoom && !leaving; }

    void ClearRoom() {
        inRoom = false;
        leaving = false;
        roomName.clear();
        players.clear();
        objects.clear();
        localActor = masterActor = 0;
        sceneIndex = -1;
    }

    // Counts of the connections before the current one.
    Traffic pastTraffic;

    void DestroyHost() {
        if (!host) return;
        pastTraffic.bytesSent += host->totalSentData;
        pastTraffic.bytesReceived += host->totalReceivedData;
        pastTraffic.packetsSent += host->totalSentPackets;
        pastTraffic.packetsReceived += host->totalReceivedPackets;
        enet_host_destroy(host);
        host = nullptr;
    }

    // Ends the connection and reports it. Only called from Service.
    void Finish(DisconnectCause cause, const std::string& reason) {
        DestroyHost();
        host = nullptr;
        peer = nullptr;
        SetState(State::Disconnected);
        ClearRoom();
        inLobby = false;
        roomRequested = false;
        roomList.clear();
        limits = {};
        byeCause = DisconnectCause::None;
        byeReason.clear();
        Dispatch([&](RoomCallbacks& t) { t.OnDisconnected(cause, reason); });
    }

    void Fail(DisconnectCause cause, const std::string& reason) {
        if (peer) enet_peer_reset(peer);
        peer = nullptr;
        finishPending = true;
        finishCause = cause;
        finishReason = reason;
        SetState(State::Disconnecting);
    }

    const Player* PlayerOf(int actor) const {
        auto it = players.find(actor);
        return it == players.end() ? nullptr : it->second.get();
    }

    void Apply(ServerMessage& message);
    void OnEvent(ENetEvent& ev);
    void Service();
};

void RoomClient::Impl::OnEvent(ENetEvent& ev) {
    switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT:
        SetState(State::Handshaking);
        Send(EncodeHello(settings.appId, settings.appVersion));
        if (!localName.empty()) Send(EncodeSetName(localName));
        break;
    case ENET_EVENT_TYPE_RECEIVE: {
        const std::string_view bytes(reinterpret_cast<const char*>(ev.packet->data), ev.packet->dataLength);
        ServerMessage message;
        std::string error;
        const bool ok = DecodeServerMessage(bytes, message, error);
        enet_packet_destroy(ev.packet);
        if (!ok) {
            Fail(DisconnectCause::ProtocolError, "unreadable message from the server: " + error);
            return;
        }
        if (state == State::Disconnecting && !std::holds_alternative<s2c::Bye>(message)) return;
        Apply(message);
        break;
    }
    case ENET_EVENT_TYPE_DISCONNECT: {
        DisconnectCause cause = byeCause;
        std::string reason = byeReason;
        if (cause == DisconnectCause::None) {
            // Without a goodbye, the server's disconnect carries the cause alone.
            const bool known = ev.data > static_cast<std::uint32_t>(DisconnectCause::ClientRequest) &&
                               ev.data <= static_cast<std::uint32_t>(DisconnectCause::ProtocolError);
            if (state == State::Connecting)
                cause = DisconnectCause::ConnectFailed, reason = "no answer from the server";
            else if (state == State::Disconnecting)
                cause = DisconnectCause::ClientRequest;
            else if (known)
                cause = static_cast<DisconnectCause>(ev.data), reason = DisconnectCauseName(cause);
            else
                cause = DisconnectCause::ConnectionLost, reason = "connection lost";
        }
        peer = nullptr;
        finishPending = true;
        finishCause = cause;
        finishReason = reason;
        SetState(State::Disconnecting);
        break;
    }
    case ENET_EVENT_TYPE_NONE:
        break;
    }
}

void RoomClient::Impl::Apply(ServerMessage& message) {
    std::visit(
        [&](auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, s2c::Welcome>) {
                if (m.protocolVersion != kProtocolVersion) {
                    Fail(DisconnectCause::VersionMismatch, "the server speaks another protocol version");
                    return;
                }
                limits = m.limits;
                SetState(State::Ready);
                Dispatch([](RoomCallbacks& t) { t.OnConnectedToMaster(); });
            } else if constexpr (std::is_same_v<T, s2c::Bye>) {
                // The server closes the connection next; nothing after this counts.
                byeCause = m.cause;
                byeReason = m.reason;
                SetState(State::Disconnecting);
            } else if constexpr (std::is_same_v<T, s2c::JoinedLobby>) {
                inLobby = true;
                Dispatch([](RoomCallbacks& t) { t.OnJoinedLobby(); });
            } else if constexpr (std::is_same_v<T, s2c::RoomList>) {
                if (!inLobby || inRoom) return;
                if (m.full) roomList.clear();
                for (const RoomInfo& info : m.rooms) {
                    if (info.removedFromList)
                        roomList.erase(info.name);
                    else
                        roomList[info.name] = info;
                }
                Dispatch([&](RoomCallbacks& t) { t.OnRoomListUpdate(m.rooms); });
            } else if constexpr (std::is_same_v<T, s2c::CreateFailed>) {
                roomRequested = false;
                Dispatch([&](RoomCallbacks& t) { t.OnCreateRoomFailed(m.code, m.message); });
            } else if constexpr (std::is_same_v<T, s2c::JoinFailed>) {
                roomRequested = false;
                Dispatch([&](RoomCallbacks& t) { t.OnJoinRoomFailed(m.code, m.message); });
            } else if constexpr (std::is_same_v<T, s2c::JoinedRoom>) {
                ClearRoom();
                roomRequested = false;
                inRoom = true;
                roomName = m.room;
                roomMaxPlayers = static_cast<int>(m.maxPlayers);
                roomOpen = m.isOpen;
                roomVisible = m.isVisible;
                sceneIndex = m.sceneIndex;
                localActor = m.localActor;
                masterActor = m.masterActor;
                nextViewSlot = 1;
                for (PlayerRecord& r : m.players) {
                    auto p = std::make_unique<Player>();
                    p->actorNumber = r.actor;
                    p->name = std::move(r.name);
                    p->properties = std::move(r.properties);
                    p->isLocal = r.actor == localActor;
                    players[r.actor] = std::move(p);
                }
                Dispatch([](RoomCallbacks& t) { t.OnJoinedRoom(); });
                if (sceneSync && inRoom && sceneIndex >= 0) {
                    const int index = sceneIndex;
                    Dispatch([&](RoomCallbacks& t) { t.OnSceneLoadRequested(index); });
                }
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
                for (auto o = objects.begin(); o != objects.end();)
                    o = o->second.ownerActor == m.actor ? objects.erase(o) : std::next(o);
                Dispatch([&](RoomCallbacks& t) { t.OnPlayerLeftRoom(*gone); });
            } else if constexpr (std::is_same_v<T, s2c::MasterSwitched>) {
                if (!inRoom) return;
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
                info.sender = PlayerOf(m.sender);
                info.senderActor = m.sender;
                info.viewId = m.viewId;
                info.method = std::move(m.method);
                info.args = std::move(m.args);
                Dispatch([&](RoomCallbacks& t) { t.OnCallReceived(info); });
            } else if constexpr (std::is_same_v<T, s2c::Instantiated>) {
                if (!inRoom) return;
                const int id = m.object.viewId;
                objects[id] = std::move(m.object);
                const Instantiation copy = objects[id];
                Dispatch([&](RoomCallbacks& t) { t.OnInstantiated(copy); });
            } else if constexpr (std::is_same_v<T, s2c::Destroyed>) {
                if (!inRoom) return;
                objects.erase(m.viewId);
                Dispatch([&](RoomCallbacks& t) { t.OnDestroyed(m.viewId, m.byActor); });
            } else if constexpr (std::is_same_v<T, s2c::SceneLoad>) {
                if (!inRoom) return;
                sceneIndex = m.buildIndex;
                objects.clear();
                if (sceneSync) Dispatch([&](RoomCallbacks& t) { t.OnSceneLoadRequested(m.buildIndex); });
            } else if constexpr (std::is_same_v<T, s2c::RoomFlags>) {
                if (!inRoom) return;
                roomOpen = m.isOpen;
                roomVisible = m.isVisible;
            } else if constexpr (std::is_same_v<T, s2c::Refused>) {
                Dispatch([&](RoomCallbacks& t) { t.OnRequestRefused(m.code, m.message); });
            } else if constexpr (std::is_same_v<T, s2c::PoseEvent>) {
                if (!inRoom || leaving) return;
                Dispatch([&](RoomCallbacks& t) { t.OnPosesReceived(m.sender, m.timeMs, m.poses); });
            }
        },
        message);
}

void RoomClient::Impl::Service() {
    if (inService) return; // called again from a callback: the running Service carries on
    inService = true;
    ENetEvent ev;
    while (host && !finishPending && enet_host_service(host, &ev, 0) > 0)
        OnEvent(ev);
    const std::uint64_t now = NowMs();
    if (!finishPending) {
        const std::uint64_t waited = now - stateSinceMs;
        const auto connectLimit = static_cast<std::uint64_t>(std::max(0, settings.connectTimeoutMs));
        if ((state == State::Connecting || state == State::Handshaking) && waited > connectLimit)
            Fail(DisconnectCause::ConnectFailed, "no answer from the server");
        else if (state == State::Disconnecting && waited > kDisconnectWaitMs)
            Fail(byeCause != DisconnectCause::None ? byeCause : DisconnectCause::ClientRequest, byeReason);
    }
    if (host && !finishPending) enet_host_flush(host);
    inService = false;
    if (finishPending) {
        finishPending = false;
        const DisconnectCause cause = finishCause;
        const std::string reason = finishReason;
        Finish(cause, reason);
    }
}

// ----- RoomClient -----

RoomClient::RoomClient() : m_impl(std::make_unique<Impl>()) {}
RoomClient::~RoomClient() = default;

bool RoomClient::Connect(const ClientSettings& settings) {
    Impl& c = *m_impl;
    if (c.state != Impl::State::Disconnected || !c.enet.ok()) return false;
    ENetAddress address{};
    if (enet_address_set_host_ip(&address, settings.host.c_str()) != 0 &&
        enet_address_set_host(&address, settings.host.c_str()) != 0)
        return false;
    address.port = settings.port;
    c.host = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
    if (!c.host) return false;
    c.peer = enet_host_connect(c.host, &address, kChannelCount, 0);
    if (!c.peer) {
        enet_host_destroy(c.host);
        c.host = nullptr;
        return false;
    }
    const auto timeout = static_cast<enet_uint32>(std::max(1000, settings.timeoutMs));
    enet_peer_timeout(c.peer, 0, timeout / 2, timeout);
    c.settings = settings;
    c.limits = {};
    c.byeCause = DisconnectCause::None;
    c.byeReason.clear();
    c.SetState(Impl::State::Connecting);
    enet_host_flush(c.host);
    return true;
}

void RoomClient::Disconnect() {
    Impl& c = *m_impl;
    switch (c.state) {
    case Impl::State::Disconnected:
    case Impl::State::Disconnecting:
        return;
    case Impl::State::Connecting:
        c.Fail(DisconnectCause::ClientRequest, {});
        return;
    case Impl::State::Handshaking:
    case Impl::State::Ready:
        enet_peer_disconnect(c.peer, static_cast<std::uint32_t>(DisconnectCause::ClientRequest));
        c.SetState(Impl::State::Disconnecting);
        if (!c.inService) enet_host_flush(c.host);
        return;
    }
}

void RoomClient::Service() {
    m_impl->Service();
}

void RoomClient::AddCallbacks(RoomCallbacks* target) {
    if (!target) return;
    auto& t = m_impl->targets;
    if (std::find(t.begin(), t.end(), target) == t.end()) t.push_back(target);
}

void RoomClient::RemoveCallbacks(RoomCallbacks* target) {
    auto& t = m_impl->targets;
    auto it = std::find(t.begin(), t.end(), target);
    if (it == t.end()) return;
    if (m_impl->dispatchDepth > 0) {
        *it = nullptr;
        m_impl->compactTargets = true;
    } else {
        t.erase(it);
    }
}

bool RoomClient::JoinLobby() {
    Impl& c = *m_impl;
    if (c.state != Impl::State::Ready || c.inRoom || c.roomRequested || c.inLobby) return false;
    return c.Send(EncodeJoinLobby());
}

bool RoomClient::LeaveLobby() {
    Impl& c = *m_impl;
    if (c.state != Impl::State::Ready || !c.inLobby) return false;
    if (!c.Send(EncodeLeaveLobby())) return false;
    c.inLobby = false;
    c.roomList.clear();
    return true;
}

bool RoomClient::CreateRoom(std::string_view name, const RoomOptions& options) {
    Impl& c = *m_impl;
    if (c.state != Impl::State::Ready || c.inRoom || c.roomRequested) return false;
    if (!c.Send(EncodeCreateRoom(name, options))) return false;
    c.roomRequested = true;
    return true;
}

bool RoomClient::JoinRoom(std::string_view name) {
    Impl& c = *m_impl;
    if (c.state != Impl::State::Ready || c.inRoom || c.roomRequested) return false;
    if (!c.Send(EncodeJoinRoom(name))) return false;
    c.roomRequested = true;
    return true;
}

bool RoomClient::LeaveRoom(bool becomeInactive) {
    Impl& c = *m_impl;
    if (!c.CanUseRoom()) return false;
    if (!c.Send(EncodeLeaveRoom(becomeInactive))) return false;
    c.leaving = true;
    return true;
}

void RoomClient::SetLocalPlayerName(std::string_view name) {
    Impl& c = *m_impl;
    c.localName = std::string(name);
    if (c.state == Impl::State::Ready) c.Send(EncodeSetName(c.localName));
}

const std::string& RoomClient::LocalPlayerName() const {
    return m_impl->localName;
}

bool RoomClient::SetLocalPlayerProperties(const Properties& changed) {
    Impl& c = *m_impl;
    if (!c.CanUseRoom()) return false;
    if (changed.empty()) return true;
    return c.Send(EncodeSetProps(c.localActor, changed));
}

bool RoomClient::Call(const CallTarget& target, int viewId, std::string_view method, const ValueArray& args) {
    Impl& c = *m_impl;
    if (!c.CanUseRoom()) return false;
    return c.Send(EncodeCall(target, viewId, method, args));
}

std::optional<Instantiation> RoomClient::Instantiate(std::string_view resourcePath, Float3 position,
                                                     Rotation rotation, std::uint8_t group,
                                                     const ValueArray& data, int viewCount) {
    Impl& c = *m_impl;
    if (!c.CanUseRoom() || viewCount < 1 || viewCount >= kViewIdsPerActor) return std::nullopt;
    const int base = c.localActor * kViewIdsPerActor;
    // Slots first .. first + viewCount - 1, all inside the block and none taken by a live object's views.
    auto free = [&](int first) {
        if (first + viewCount > kViewIdsPerActor) return false;
        for (const auto& [id, o] : c.objects)
            if (o.ownerActor == c.localActor && id - base < first + viewCount && first < id - base + o.viewCount)
                return false;
        return true;
    };
    int viewId = 0;
    for (int tries = 0; tries < kViewIdsPerActor - 1; ++tries) {
        const int slot = c.nextViewSlot;
        if (free(slot)) {
            viewId = base + slot;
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
    if (!c.Send(EncodeInstantiate(o))) return std::nullopt;
    c.objects[viewId] = o;
    return o;
}

bool RoomClient::SendPoses(std::uint32_t timeMs, const std::vector<ViewPose>& poses) {
    Impl& c = *m_impl;
    if (!c.CanUseRoom() || poses.empty() || poses.size() > kMaxPosesPerMessage || !c.peer) return false;
    const std::string bytes = EncodePoses(timeMs, poses);
    if (c.limits.maxMessageBytes != 0 && bytes.size() > c.limits.maxMessageBytes) return false;
    // Unreliable and sequenced: ENet drops a pose packet that arrives after a newer one on its channel.
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), 0);
    if (!packet) return false;
    if (enet_peer_send(c.peer, kPoseChannel, packet) != 0) {
        enet_packet_destroy(packet);
        return false;
    }
    if (!c.inService) enet_host_flush(c.host);
    return true;
}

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
    if (!c.CanUseRoom()) return false;
    auto it = c.objects.find(viewId);
    if (it == c.objects.end()) return false;
    if (it->second.ownerActor != c.localActor && c.masterActor != c.localActor) return false;
    if (!c.Send(EncodeDestroy(viewId))) return false;
    c.objects.erase(it);
    return true;
}

bool RoomClient::LoadSceneForRoom(int buildIndex) {
    Impl& c = *m_impl;
    if (!c.CanUseRoom() || c.masterActor != c.localActor) return false;
    return c.Send(EncodeLoadScene(buildIndex));
}

void RoomClient::SetSceneSync(bool on) {
    m_impl->sceneSync = on;
}
bool RoomClient::sceneSync() const {
    return m_impl->sceneSync;
}

bool RoomClient::SetRoomOpen(bool open) {
    Impl& c = *m_impl;
    if (!c.CanUseRoom() || c.masterActor != c.localActor) return false;
    return c.Send(EncodeSetRoomFlags(open, c.roomVisible));
}

bool RoomClient::SetRoomVisible(bool visible) {
    Impl& c = *m_impl;
    if (!c.CanUseRoom() || c.masterActor != c.localActor) return false;
    return c.Send(EncodeSetRoomFlags(c.roomOpen, visible));
}

bool RoomClient::IsConnected() const {
    return m_impl->state == Impl::State::Ready;
}
bool RoomClient::InLobby() const {
    return m_impl->inLobby && !m_impl->inRoom;
}
bool RoomClient::InRoom() const {
    return m_impl->inRoom;
}
const ServerLimitsInfo& RoomClient::serverLimits() const {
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
    return m_impl->inRoom && m_impl->masterActor == m_impl->localActor;
}
const Player* RoomClient::FindPlayer(int actorNumber) const {
    return m_impl->PlayerOf(actorNumber);
}

std::vector<RoomInfo> RoomClient::RoomList() const {
    std::vector<RoomInfo> out;
    for (const auto& [name, info] : m_impl->roomList)
        out.push_back(info);
    return out;
}

std::vector<const Instantiation*> RoomClient::Instantiations() const {
    std::vector<const Instantiation*> out;
    for (const auto& [id, o] : m_impl->objects)
        out.push_back(&o);
    return out;
}

const Instantiation* RoomClient::FindInstantiation(int viewId) const {
    auto it = m_impl->objects.find(viewId);
    return it == m_impl->objects.end() ? nullptr : &it->second;
}

} // namespace propyard::roomservice
