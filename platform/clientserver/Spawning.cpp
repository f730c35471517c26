// Networked objects: spawning on the server and on the clients, their flags, despawning.
#include <algorithm>
#include <cctype>
#include "platform/clientserver/ManagerImpl.h"

namespace propyard {

using namespace clientserver;

// The component's own playerTemplate wins over the scene's clientServer settings. A missing
// section, a missing key or a value of another type all end in an empty string, which SpawnPlayer
// takes as "make no player object".
std::string NetworkManager::Impl::PlayerTemplatePath() const {
    if (!self.playerTemplate.empty()) return self.playerTemplate;
    const DataValue* cs = engine.scene().settings().Find("clientServer");
    const DataValue* t = cs && cs->isObject() ? cs->Find("playerTemplate") : nullptr;
    return t && t->isString() ? t->AsString() : std::string();
}

// Fills error only when it returns false. Instantiate and SpawnPlayer both call it before the
// asset loader sees the path.
bool NetworkManager::Impl::ValidPath(const std::string& path, std::string& error) const {
    // Paths come from the wire: only asset paths below the data folder, no way out of it.
    if (path.empty() || path.size() > self.limits.maxPathLength) {
        error = "a template path must be 1.." + std::to_string(self.limits.maxPathLength) + " bytes long";
        return false;
    }
    // isalnum is undefined for negative values, hence the cast of each char to unsigned char.
    for (char ch : path)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '/' || ch == '_' || ch == '-' || ch == '.' || ch == ' ')) {
            error = "a template path may hold letters, digits, spaces and / _ - . only";
            return false;
        }
    std::size_t start = 0;
    // The comparison is <= so that a trailing slash is caught: for "a/" the first part is "a",
    // start becomes 2, which equals the size, and the second part is empty and refused. A leading
    // or doubled slash gives an empty part in the same way.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            error = "a template path has no empty, '.' or '..' parts";
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Builds the copy, registers it and runs its start hooks, for the server and the clients alike.
// Null with error set means a bad path or a failed load; null without a message from here means
// that the copy was destroyed by its own callbacks. SpawnOnServer tells the two apart by that.
NetworkIdentity* NetworkManager::Impl::Instantiate(const std::string& path, Vector3 position, Quaternion rotation,
                                                   std::uint32_t netId, int owner, bool player, bool asServer,
                                                   std::string& error) {
    if (!ValidPath(path, error)) return nullptr;
    std::shared_ptr<Template> t = engine.assets().Load<Template>(path, &error);
    if (!t) return nullptr;
    Scene& scene = engine.scene();
    SceneObject* root = nullptr;
    NetworkIdentity* id = nullptr;
    {
        // Every flag is set before the copy's first callback, so OnCreated and OnEnabled can ask.
        Scene::LoadScope hold(scene);
        root = &scene.Instantiate(*t, position, rotation);
        id = root->GetComponent<NetworkIdentity>();
        // A template without an identity on its root gets one here, so the code below can rely on
        // it.
        if (!id) id = &root->AddComponent<NetworkIdentity>();
        id->m_manager = &self;
        id->m_netId = netId;
        id->m_owner = owner;
        id->m_isPlayerObject = player;
        id->m_isServer = asServer;
        id->m_templatePath = path;
        std::vector<NetworkBehaviour*> behaviours;
        root->GetComponentsInChildren(behaviours, true);
        // m_index is one byte, which sets the cap. With 300 components the first 255 get indexes 0
        // to 254, and the other 45 get neither an identity nor an index.
        if (behaviours.size() > 255) {
            log().Error("'" + path + "' has " + std::to_string(behaviours.size()) +
                        " networked components; only the first 255 take part");
            behaviours.resize(255);
        }
        for (std::size_t i = 0; i < behaviours.size(); ++i) {
            behaviours[i]->m_identity = id;
            behaviours[i]->m_index = std::uint8_t(i);
            id->m_behaviours.emplace_back(behaviours[i]);
        }
        // Must come after m_owner, m_isPlayerObject and m_isServer are set, since the other flags
        // are derived from them.
        ApplyFlags(*id);
    }
    Ref<NetworkIdentity> ref(id);
    // Registered before activation, so the object can already be found by its netId while its
    // callbacks run, and OnIdentityDestroyed finds the entry if one of them destroys it.
    identities[netId] = ref;
    scene.ActivateLoaded(*root);
    if (!ref) return nullptr; // destroyed by its own callbacks
    // The hooks are game code and may destroy the object or single components. The loops therefore
    // run over a copy of the list, and ref and each entry are checked again before use.
    std::vector<Ref<NetworkBehaviour>> behaviours = ref->m_behaviours;
    if (asServer)
        for (auto& b : behaviours)
            if (b) b->OnStartServer();
    if (ref && ref->isClient())
        for (auto& b : behaviours)
            if (b) b->OnStartClient();
    if (ref && ref->isLocalPlayer())
        for (auto& b : behaviours)
            if (b) b->OnStartLocalPlayer();
    return ref.get();
}

// On a host (server with a local client), a player object owned by kLocalConnection is client,
// local player and authoritative at once; one owned by a remote connection is client only. An
// object without an owner belongs to the server: authority is true there and false on every
// client, even if clientConnection itself holds kNoConnection.
void NetworkManager::Impl::ApplyFlags(NetworkIdentity& id) {
    const int owner = id.m_owner;
    if (id.m_isServer) {
        id.m_isClient = localClient;
        id.m_isLocalPlayer = localClient && owner == kLocalConnection && id.m_isPlayerObject;
        id.m_hasAuthority = owner == kNoConnection || (localClient && owner == kLocalConnection);
    } else {
        id.m_isClient = true;
        id.m_isLocalPlayer = owner != kNoConnection && owner == clientConnection && id.m_isPlayerObject;
        id.m_hasAuthority = owner != kNoConnection && owner == clientConnection;
    }
}

SpawnMsg NetworkManager::Impl::SpawnMessage(const NetworkIdentity& id) const {
    SpawnMsg m;
    m.netId = id.netId();
    m.owner = id.ownerConnection();
    m.flags = id.isPlayerObject() ? SpawnMsg::kPlayerObject : 0;
    m.templatePath = id.templatePath();
    // Read at the time of the call, so a position changed by the object's start hooks is the one
    // that clients receive.
    m.position = id.transform().position();
    m.rotation = id.transform().rotation();
    return m;
}

NetworkIdentity* NetworkManager::Impl::SpawnOnServer(const std::string& path, Vector3 position, Quaternion rotation,
                                                     int owner, bool player) {
    std::string error;
    // A spawn that fails still uses up its netId.
    const std::uint32_t netId = nextNetId++;
    NetworkIdentity* id = Instantiate(path, position, rotation, netId, owner, player, true, error);
    if (!id) {
        // An empty error means that the copy destroyed itself during its callbacks, which is not
        // reported as a bad template. The erase below then drops any entry Instantiate had made
        // for it.
        if (!error.empty()) Refuse("bad_template", "Server: cannot spawn '" + path + "': " + error, LogLevel::Error);
        identities.erase(netId);
        return nullptr;
    }
    SendToReady(NetChannel::Reliable, Encode(SpawnMessage(*id)));
    return id;
}

// The template is checked and loaded here, ahead of SpawnOnServer, because its root supplies the
// position and rotation used when the scene has no object tagged SpawnPoint.
void NetworkManager::Impl::SpawnPlayer(Connection& c) {
    const std::string path = PlayerTemplatePath();
    if (path.empty()) return;
    std::string error;
    std::shared_ptr<Template> t = ValidPath(path, error) ? engine.assets().Load<Template>(path, &error) : nullptr;
    if (!t) {
        Refuse("bad_template", "Server: cannot make the player object '" + path + "': " + error, LogLevel::Error);
        return;
    }
    Vector3 position = t->root().transform().localPosition();
    Quaternion rotation = t->root().transform().localRotation();
    std::vector<SceneObject*> points = engine.scene().FindAllWithTag("SpawnPoint");
    if (!points.empty()) {
        // The next spawn point in turn that no player stands on. Two players put on the same spot
        // push each other out of the way for good: each client moves its own player out of the
        // other's copy, which moves the same way a moment later.
        const float clear = std::max(self.spawnClearance, 0.0f);
        // Distance is measured on the ground plane, so height does not count. The connection's own
        // player and connections without a player are skipped. With a clearance of 0 no distance
        // is smaller, and every place is clear.
        auto isClear = [&](Vector3 at) {
            for (const auto& [otherId, other] : connections) {
                const NetworkIdentity* o = other.player.get();
                if (!o || otherId == c.id) continue;
                Vector3 d = o->object().transform().position() - at;
                d.y = 0;
                if (d.magnitude() < clear) return false;
            }
            return true;
        };
        const std::size_t n = points.size();
        std::size_t k = 0;
        while (k < n && !isClear(points[(nextSpawnPoint + k) % n]->transform().position())) ++k;
        // With 4 points, nextSpawnPoint 2, point 2 taken and point 3 free, k is 1: point 3 is used
        // and the next search starts at 4 % 4 = 0. When all are taken, k is 4 and the turn falls
        // to point 2 itself.
        const Transform& p = points[(nextSpawnPoint + (k < n ? k : 0)) % n]->transform();
        nextSpawnPoint += (k < n ? k : 0) + 1;
        position = p.position();
        rotation = p.rotation();
        if (k == n) {
            // Every point is taken: the nearest free place beside the point, on rings around it.
            bool found = false;
            // Tries 8 directions, 45 degrees apart, on up to 4 rings; a clearance of 1.5 puts them
            // at 1.5, 3, 4.5 and 6. If all 32 places are taken, the player starts on the spawn
            // point after all.
            for (int ring = 1; ring <= 4 && !found; ++ring)
                for (int step = 0; step < 8 && !found; ++step) {
                    const Quaternion turn = Quaternion::AngleAxis(45.0f * float(step), Vector3{0, 1, 0});
                    const Vector3 at = p.position() + turn * (p.rotation() * Vector3{clear * float(ring), 0, 0});
                    if (isClear(at)) {
                        position = at;
                        found = true;
                    }
                }
        }
    }
    // The spawn runs game callbacks that may change connections, so the id is kept and the
    // connection looked up again instead of using c afterwards.
    const int id = c.id;
    NetworkIdentity* player = SpawnOnServer(path, position, rotation, id, true);
    auto it = connections.find(id);
    if (it != connections.end()) it->second.player = player;
}

// The hooks run while the object is still registered. The entry goes before Destroy, so
// OnIdentityDestroyed finds nothing for this object and sends no second DespawnMsg.
void NetworkManager::Impl::DespawnOnServer(NetworkIdentity& id, bool tellClients) {
    // Copied first, because a hook may destroy the object and the message still needs its netId.
    const std::uint32_t netId = id.netId();
    Ref<NetworkIdentity> ref(&id);
    std::vector<Ref<NetworkBehaviour>> behaviours = id.m_behaviours;
    for (auto& b : behaviours)
        if (b) b->OnStopServer();
    if (ref && ref->isClient())
        for (auto& b : behaviours)
            if (b) b->OnStopClient();
    identities.erase(netId);
    if (tellClients && server) {
        DespawnMsg m;
        m.netId = netId;
        SendToReady(NetChannel::Reliable, Encode(m));
    }
    if (ref) engine.scene().Destroy(ref->object());
}

// The client's counterpart: no server hooks and no message, only OnStopClient, removal of the
// entry and destruction.
void NetworkManager::Impl::DespawnOnClient(NetworkIdentity& id) {
    Ref<NetworkIdentity> ref(&id);
    std::vector<Ref<NetworkBehaviour>> behaviours = id.m_behaviours;
    for (auto& b : behaviours)
        if (b) b->OnStopClient();
    identities.erase(id.netId());
    if (ref) engine.scene().Destroy(ref->object());
}

void NetworkManager::Impl::OnIdentityDestroyed(NetworkIdentity& id) {
    auto it = identities.find(id.netId());
    // No entry means a despawn already removed it; a different identity means the netId stands for
    // another object, whose entry must stay.
    if (it == identities.end() || it->second.identity() != &id) return;
    identities.erase(it);
    // The game destroyed a server object: the clients lose their copies too.
    if (id.isServer() && server) {
        for (auto& [cid, c] : connections)
            if (c.player.identity() == &id) c.player = nullptr;
        DespawnMsg m;
        m.netId = id.netId();
        SendToReady(NetChannel::Reliable, Encode(m));
    }
}

} // namespace propyard
