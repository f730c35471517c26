// The engine side of the room service: the client library driven by the engine's frame, the mirror of
// the room's players for handles, networked objects in the live scene, remote-call dispatch, scene
// synchronisation, pose replication and the choice (and start) of the server.
#include "platform/roomservice.h"
#include "platform/roomservice/Protocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <deque>
#include <cmath>
#include <mutex>

#include "platform/engine/core/Assets.h"
#include "platform/engine/core/Reflect.h"
#include "platform/engine/core/Scene.h"
#include "platform/engine/core/SceneFile.h"
#include "platform/engine/core/SceneObject.h"
#include "platform/engine/prefs/Preferences.h"

namespace propyard {

namespace rs = roomservice;

namespace {
// These two texts are the keys of the stored preferences. With a changed spelling, the settings
// players have already saved are no longer found.
constexpr const char* kServerKey = "Room Server";
constexpr const char* kOpenKey = "Room Server Open";
constexpr const char* kSpawnables = "Spawnables/";
// Refuse writes at most this many lines in one window of a second; further refusals are counted
// and mentioned in a later line.
constexpr int kRefusalLogsPerSecond = 5;
// An object at rest still sends its pose after this many seconds, so a receiver that missed the
// last pose, or created the object later, catches up.
constexpr double kKeepAliveSeconds = 1.0;
// Upper bound on the poses kept for one view; ReceivePoses drops the oldest beyond it. At 10 poses
// a second, 32 samples cover 3.2 seconds.
constexpr std::size_t kMaxSamples = 32;

Vector3 ToVector(rs::Float3 f) {
    return {f.x, f.y, f.z};
}
rs::Float3 ToFloat3(Vector3 v) {
    return {v.x, v.y, v.z};
}
Quaternion ToQuaternion(rs::Rotation r) {
    return {r.x, r.y, r.z, r.w};
}
rs::Rotation ToRotation(Quaternion q) {
    return {q.x, q.y, q.z, q.w};
}

std::string HostPort(const std::string& host, std::uint16_t port) {
    return host + ":" + std::to_string(port);
}

// A template path the room may create from the wire: below Spawnables/, without empty, "." or ".."
// parts, backslashes or control characters.
bool AcceptableTemplatePath(std::string_view path, std::string& why) {
    // substr stops at the end of a short path, so a path shorter than the prefix compares unequal.
    // The prefix includes its slash, so "SpawnablesOld/x" does not pass.
    if (path.substr(0, std::string_view(kSpawnables).size()) != kSpawnables) {
        why = "only templates under Spawnables/ are accepted";
        return false;
    }
    // Backslashes are refused here because the loop below splits at '/' alone and would take
    // "a\..\b" for one harmless part.
    if (!rs::protocol::IsCleanText(path, 1, 256) || path.find('\\') != std::string_view::npos) {
        why = "the path is not a plain template path";
        return false;
    }
    std::size_t start = 0;
    // The comparison includes the end of the text so that a trailing slash yields a last, empty
    // part. For "Spawnables/" (11 characters) the first part ends at 10, start becomes 11, the
    // part there is empty and the path is refused. Without a trailing slash, start ends one past
    // the size and the loop stops.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            why = "the path is not a plain template path";
            return false;
        }
        start = end + 1;
    }
    return true;
}
} // namespace

// ----- Names and texts -----

const char* RoomConnectionStateName(RoomConnectionState s) {
    switch (s) {
    case RoomConnectionState::Disconnected:
        return "disconnected";
    case RoomConnectionState::FindingServer:
        return "finding a server";
    case RoomConnectionState::StartingServer:
        return "starting a server";
    case RoomConnectionState::Connecting:
        return "connecting";
    case RoomConnectionState::Connected:
        return "connected";
    case RoomConnectionState::Failed:
        return "failed";
    case RoomConnectionState::Reconnecting:
        return "reconnecting";
    }
    // Reached by a number that is none of the enumerators; a new state without a case above also
    // ends here.
    return "unknown";
}

// These texts stand alone or as the start of a longer message, as in "Server unreachable:
// host:port", so they carry no final punctuation. None gives an empty text rather than a null
// pointer, so the result can be put into a string directly.
const char* RoomFailureText(RoomFailure f) {
    switch (f) {
    case RoomFailure::None:
        return "";
    case RoomFailure::ServerUnreachable:
        return "Server unreachable";
    case RoomFailure::ServerNotStarted:
        return "No room server could be started";
    case RoomFailure::BadServerAddress:
        return "Bad server address";
    case RoomFailure::ConnectionLost:
        return "Connection lost";
    case RoomFailure::ServerShutdown:
        return "Server closed";
    case RoomFailure::ServerFull:
        return "Server full";
    case RoomFailure::VersionMismatch:
        return "The server runs another version";
    case RoomFailure::Kicked:
        return "Disconnected by the server";
    case RoomFailure::RoomFull:
        return "Room full";
    case RoomFailure::RoomNotFound:
        return "Room not found";
    case RoomFailure::RoomClosed:
        return "Room closed";
    case RoomFailure::RoomNameTaken:
        return "Room name taken";
    case RoomFailure::BadRoomName:
        return "Bad room name";
    case RoomFailure::RoomRefused:
        return "Room refused";
    }
    return "Unknown failure";
}

// Codes without a case of their own become RoomRefused. RoomFailed relies on that: for RoomRefused
// it adds the server's message, since the fixed text alone would not tell the player why.
RoomFailure RoomFailureOfReturnCode(std::int16_t code) {
    switch (code) {
    case rs::ReturnCode::RoomFull:
        return RoomFailure::RoomFull;
    case rs::ReturnCode::RoomNotFound:
        return RoomFailure::RoomNotFound;
    case rs::ReturnCode::RoomClosed:
        return RoomFailure::RoomClosed;
    case rs::ReturnCode::RoomNameTaken:
        return RoomFailure::RoomNameTaken;
    case rs::ReturnCode::BadRoomName:
        return RoomFailure::BadRoomName;
    default:
        return RoomFailure::RoomRefused;
    }
}

// The pointer leads into the player's own map. OnPlayerPropertiesUpdate replaces that whole map,
// so read the value at once and don't keep the pointer across frames.
const RoomValue* RoomPlayer::Property(std::string_view key) const {
    auto it = m_properties.find(key);
    return it == m_properties.end() ? nullptr : &it->second;
}

// ----- Remote-call table -----

const RemoteMethod* RemoteCallTable::Find(std::string_view name) const {
    // The first entry with the name wins, so a second registration of the same name in one table
    // is not reached.
    for (const RemoteMethod& m : methods)
        if (m.name == name) return &m;
    return nullptr;
}

// The table is made on first request and kept in the type's extensions without its static type.
// The cast holds only as long as nothing else is stored under the key typeid(RemoteCallTable).
RemoteCallTable& RemoteCallTableOf(TypeInfo& type) {
    std::shared_ptr<void>& slot = type.extensions[typeid(RemoteCallTable)];
    if (!slot) slot = std::make_shared<RemoteCallTable>();
    return *static_cast<RemoteCallTable*>(slot.get());
}

// Walks from the type itself up through its bases, so a method registered on a derived type hides
// one of the same name on a base. Types without a table are passed over, and this lookup does not
// create one for them.
const RemoteMethod* FindRemoteMethod(const TypeInfo* type, std::string_view name) {
    for (const TypeInfo* t = type; t; t = t->base) {
        auto it = t->extensions.find(typeid(RemoteCallTable));
        if (it == t->extensions.end()) continue;
        if (const RemoteMethod* m = static_cast<const RemoteCallTable*>(it->second.get())->Find(name))
            return m;
    }
    return nullptr;
}

// The views below `root` (not its own), depth first in the tree's order, inactive objects included.
static std::vector<RoomView*> ChildViews(const SceneObject& root) {
    // The order is part of the protocol between the players: Instantiate counts these views in the
    // template to reserve ids, and Spawn hands the ids out in the same order on each machine. If
    // the order differed, the same id would mean different child objects.
    std::vector<RoomView*> out;
    for (Transform* child : root.transform().children())
        child->object().GetComponentsInChildren(out, true);
    return out;
}

// Whether some component of the object takes `method` as a remote call.
static bool TakesRemoteCall(const SceneObject& object, std::string_view method) {
    // Uses the same lookup as DeliverCall, so a misspelt method name is noticed on the sender's
    // machine before anything is sent.
    for (const auto& c : object.components())
        if (c->IsAlive() && FindRemoteMethod(c->type(), method)) return true;
    return false;
}

// ----- The service -----

struct RoomService::Impl final : rs::RoomCallbacks {
    // Tells OnDisconnected how to read a failed attempt: after Probe it starts a server here,
    // after Connect it reports a failure. Idle means no attempt is running, which includes being
    // connected, so ConnectUsingSettings also asks for the client's own state.
    enum class Step { Idle, Probe, Connect };
    // Room events held back while the room's scene loads, then delivered in order.
    struct Pending {
        // Instantiate uses object, Destroy uses viewId and byActor, Call uses call; the other
        // members stay at their defaults.
        enum class Kind { Instantiate, Destroy, Call } kind;
        rs::Instantiation object;
        int viewId = 0, byActor = 0;
        rs::CallInfo call;
    };

    RoomService& self;
    Engine& engine;

    // The server's log lines, taken on its threads and written to the engine's log each frame.
    std::mutex serverLogMutex;
    // Guarded by serverLogMutex. The log function in StartEmbedded stops adding at 256 lines,
    // until PumpServerLog empties the list.
    std::vector<rs::ServerLogLine> serverLog;
    // Declared after the mutex and the line list, so it is destroyed before them; the server's log
    // function writes to both. A disconnect leaves the server running, and the next
    // ConnectUsingSettings without a named server goes straight to it.
    std::unique_ptr<rs::RoomServer> embedded;
    // How the running server was bound, while status.openToLan is the current wish. SetOpenToLan
    // compares the two to decide on a restart.
    bool embeddedLan = false;

    rs::RoomClient client;
    rs::ClientSettings clientSettings;
    RoomConnectionStatus status;
    Step step = Step::Idle;
    bool restarting = false;         // the embedded server is being restarted under this client
    bool retriedLocal = false;       // the embedded server could not start: the local server was asked again
    std::string failureOnDisconnect; // the embedded server could not be restarted under this client
    std::string commandLineServer, nameOverride;
    std::uint16_t localPort = rs::kDefaultPort;
    int probeTimeoutMs = 700;

    // The mirror of the room's players by actor number; being an ordered map, it gives PlayerList
    // its ascending order. Game code may hold handles longer than an entry lives, so m_inRoom is
    // cleared before an entry is removed.
    std::map<int, std::shared_ptr<RoomPlayer>> players;
    std::vector<Ref<RoomBehaviour>> targets;
    // One entry for each view, children included, not one for each object. An entry may refer to a
    // view that is already gone, so readers check the reference.
    std::unordered_map<int, Ref<RoomView>> views;
    // Ids of objects destroyed here lately: calls still on their way to them are dropped quietly.
    std::deque<int> gone;
    // Build index of the scene being loaded for the room, or -1 when none is awaited. While it is
    // 0 or more, creations, destructions and calls go to pending, and poses are dropped.
    int awaitingScene = -1;
    std::vector<Pending> pending;
    // Adds up from 0 in BeginFrame, so its values mean something only relative to other stamps of
    // the same sender.
    double clock = 0; // unscaled seconds, the pose stamps' clock

    // The transparent comparison lets Refuse and Refusals search with a string_view without
    // building a string.
    std::map<std::string, std::uint64_t, std::less<>> refusals;
    // Negative until the first refusal, which then opens the first window.
    double logWindowStart = -1;
    int logsInWindow = 0;
    std::uint64_t suppressed = 0;

    int pausedListener = 0;

    Impl(RoomService& s, Engine& e) : self(s), engine(e) {
        client.AddCallbacks(this);
        status.openToLan = Prefs(engine).GetInt(kOpenKey) != 0;
        // Back from the background, a connection that went silent meanwhile is restored at once.
        pausedListener = engine.applicationPaused.AddListener([this](bool background) {
            if (!background) client.ResumedFromBackground();
        });
    }
    // The listener holds this object's address and has to go before the object does. The callbacks
    // are removed before the server stops, so components hear nothing of a disconnect caused by
    // closing the game.
    ~Impl() override {
        engine.applicationPaused.RemoveListener(pausedListener);
        client.RemoveCallbacks(this);
        if (embedded) embedded->Stop("the game is closing");
    }

    // --- Delivery to components

    template <class F> void Dispatch(F&& f) {
        // Handlers may enable, disable or destroy behaviours, which changes targets through
        // Register and Unregister; walking a copy keeps the loop valid. A behaviour added
        // meanwhile gets the next event, and one removed or disabled meanwhile is skipped by the
        // test inside the loop.
        const std::vector<Ref<RoomBehaviour>> snapshot = targets;
        for (const Ref<RoomBehaviour>& r : snapshot) {
            RoomBehaviour* b = r.get();
            if (b && b->m_registered && b->isActiveAndEnabled()) f(*b);
        }
    }

    void StatusChanged() {
        // A handler may connect or disconnect and so change status; with the copy, the remaining
        // handlers still get the state this notice is about.
        const RoomConnectionStatus copy = status;
        Dispatch([&](RoomBehaviour& b) { b.OnConnectionStatusChanged(copy); });
    }

    // Counts the refusal under its kind and then logs it, within limits. With 12 refusals in one
    // window, five lines are written and seven are held back; the next line logged after that ends
    // with "(and 7 more refused before this one)". The count by kind includes the ones held back.
    void Refuse(std::string_view kind, const std::string& text) {
        auto it = refusals.find(kind);
        if (it == refusals.end()) it = refusals.emplace(std::string(kind), 0).first;
        ++it->second;
        const double now = clock;
        // A window opens at the first refusal after the previous one has run out, not on whole
        // seconds. The clock moves once a frame, so refusals handled in the same frame share one
        // time.
        if (logWindowStart < 0 || now - logWindowStart >= 1.0) {
            logWindowStart = now;
            logsInWindow = 0;
        }
        if (logsInWindow >= kRefusalLogsPerSecond) {
            ++suppressed;
            return;
        }
        ++logsInWindow;
        std::string line = text;
        if (suppressed > 0) line += " (and " + std::to_string(suppressed) + " more refused before this one)";
        suppressed = 0;
        engine.log().Warning(line);
    }

    // --- Players

    PlayerHandle Handle(int actor) const {
        // An actor number that is not mirrored gives an empty handle, which callers test before
        // use.
        auto it = players.find(actor);
        return it == players.end() ? PlayerHandle() : PlayerHandle(it->second);
    }

    std::shared_ptr<RoomPlayer> MakePlayer(const rs::Player& p) {
        auto r = std::make_shared<RoomPlayer>();
        r->m_actor = p.actorNumber;
        r->m_name = p.name;
        r->m_properties = p.properties;
        r->m_local = p.isLocal;
        r->m_inactive = p.isInactive;
        // There may be no master known at this moment. The flag is a copy taken now;
        // OnMasterClientSwitched rewrites it for the mirrored players later.
        const rs::Player* master = client.MasterClient();
        r->m_master = master && master->actorNumber == p.actorNumber;
        return r;
    }

    // Marks the players before dropping them, because handles kept by game code may still reach
    // them. Call refuses a target player whose inRoom() is false.
    void ForgetPlayers() {
        for (auto& [actor, p] : players)
            p->m_inRoom = false;
        players.clear();
    }

    // --- Networked objects

    // Destroys the room's objects here (leaving, a lost connection, a new scene for the room).
    void DropRoomObjects() {
        // The service pointer is cleared before Destroy, so that RoomView::OnDestroyed does not
        // call ForgetView and erase from the map this loop is walking. Destroying root objects is
        // enough, since child objects go with their root.
        for (auto& [id, ref] : views)
            if (RoomView* v = ref.get()) {
                v->m_service = nullptr;
                if (v->m_rootViewId == v->m_viewId) engine.scene().Destroy(v->object());
            }
        views.clear();
        // Ids noted as gone and events still held belong to the room or scene being dropped. Kept,
        // they could hit unrelated objects that get the same ids later.
        gone.clear();
        pending.clear();
    }

    // Forgets the views of the object with root view `v` (its own and those of its children).
    void ForgetObject(RoomView& v) {
        // The ids of one object are consecutive: a root with id 40 and a view count of 3 covers
        // 40, 41 and 42. Each one forgotten here is noted in gone, which keeps the latest 512, so
        // that DeliverCall can tell a late call from a wrong one.
        for (int i = 0; i < v.m_viewCount; ++i) {
            auto it = views.find(v.m_viewId + i);
            if (it == views.end()) continue;
            if (RoomView* sub = it->second.get()) sub->m_service = nullptr;
            views.erase(it);
            gone.push_back(v.m_viewId + i);
        }
        while (gone.size() > 512) gone.pop_front();
    }

    SceneObject* Spawn(const rs::Instantiation& o, bool mine, std::string& error) {
        // A missing template leaves its reason in error and nothing is created; both callers put
        // that reason into their log line.
        std::shared_ptr<Template> t = engine.assets().Resource<Template>(o.resourcePath, &error);
        if (!t) return nullptr;
        Scene& scene = engine.scene();
        SceneObject* root = nullptr;
        {
            // The view is named before any of the copy's callbacks run: they may read it.
            Scene::LoadScope scope(scene);
            root = &scene.Instantiate(*t, ToVector(o.position), ToQuaternion(o.rotation));
            RoomView* v = root->GetComponent<RoomView>();
            // A template without a RoomView on its root gets one here, so the root can carry the
            // object's first id. This is why Instantiate counts the root's view whether or not the
            // template has one.
            if (!v) v = &root->AddComponent<RoomView>();
            // The views of child objects follow the root's id, in the order of the tree (the owner took
            // as many ids for them).
            std::vector<RoomView*> all{v};
            for (RoomView* sub : ChildViews(*root))
                all.push_back(sub);
            v->m_viewCount = int(all.size());
            // With o.viewId 1001 and two child views, the root gets 1001 and the children get 1002
            // and 1003. They all share the root id, the owner, the data and the path.
            for (std::size_t i = 0; i < all.size(); ++i) {
                RoomView* w = all[i];
                w->m_viewId = o.viewId + int(i);
                w->m_rootViewId = o.viewId;
                w->m_ownerActor = o.ownerActor;
                w->m_mine = mine;
                w->m_data = o.data;
                w->m_path = o.resourcePath;
                w->m_service = &self;
                // Sending may start at once, but the pose at creation counts as already sent,
                // since the creation message carried it. An object that has not moved then sends
                // only on the keep-alive.
                w->m_nextSendAt = clock;
                w->m_sentPosition = w->transform().position();
                w->m_sentRotation = w->transform().rotation();
                views[w->m_viewId] = Ref<RoomView>(w);
            }
        }
        // Comes after the scope has closed and the views are entered in the map, so code that runs
        // on activation can read its view id, find other views and send calls.
        scene.ActivateLoaded(*root);
        return root;
    }

    // The path comes from another player's game, so the check Instantiate makes on the sending
    // side is made again here. When creation fails, the object is simply missing on this machine,
    // and later calls to it are refused as "unknown_view".
    void DeliverInstantiate(const rs::Instantiation& o) {
        std::string why;
        if (!AcceptableTemplatePath(o.resourcePath, why)) {
            Refuse("template_refused", "refused to create '" + o.resourcePath + "' for player " +
                                           std::to_string(o.ownerActor) + ": " + why);
            return;
        }
        if (!Spawn(o, false, why))
            Refuse("template_missing", "cannot create '" + o.resourcePath + "' for player " +
                                           std::to_string(o.ownerActor) + ": " + why);
    }

    // An unknown id is ignored: the object may never have been created here or may be gone
    // already. An entry whose view no longer exists is just removed.
    void DeliverDestroy(int viewId) {
        auto it = views.find(viewId);
        if (it == views.end()) return;
        RoomView* v = it->second.get();
        if (!v) {
            views.erase(it);
            return;
        }
        if (v->m_rootViewId != v->m_viewId) return; // only whole objects are destroyed
        // Forgetting comes first: it notes the ids in gone and clears the service pointers, so the
        // view's own OnDestroyed has nothing left to undo.
        ForgetObject(*v);
        engine.scene().Destroy(v->object());
    }

    // Gives null both for an unknown id and for a view that has been destroyed since, so callers
    // need a single test.
    RoomView* FindView(int viewId) const {
        auto it = views.find(viewId);
        return it == views.end() ? nullptr : it->second.get();
    }

    // Finds the view, then offers the call to each component whose type registered the method. A
    // call can be refused for a missing view, for arguments that do not fit, or because no
    // component takes it, and each reason is counted under its own kind.
    void DeliverCall(const rs::CallInfo& call) {
        const std::string from = "remote call '" + call.method + "' on view " + std::to_string(call.viewId) +
                                 " from player " + std::to_string(call.senderActor) + " refused: ";
        RoomView* view = FindView(call.viewId);
        if (!view) {
            // A call that crossed the destruction of its object (a shot at a character that just died)
            // is no fault of anyone's: counted, not logged.
            if (std::find(gone.begin(), gone.end(), call.viewId) != gone.end()) {
                ++refusals["gone_view"];
                return;
            }
            Refuse("unknown_view", from + "no such view here");
            return;
        }
        RemoteCallInfo info;
        // The handle is empty when the sender has already left the room; senderActor still tells
        // who it was.
        info.sender = Handle(call.senderActor);
        info.senderActor = call.senderActor;
        info.viewId = call.viewId;
        // Every component of the view's object whose type registered the name, in the object's order;
        // a method may destroy the object or add components, so the walk goes over a snapshot.
        std::vector<Ref<Component>> components;
        for (const auto& c : view->object().components())
            components.emplace_back(c.get());
        // Several components may take the same method, and each gets its own try, so one that
        // rejects the arguments does not stop the others. Only the first rejection is reported,
        // which keeps one bad call from counting several times.
        bool received = false, refused = false;
        for (const Ref<Component>& ref : components) {
            Component* c = ref.get();
            if (!c) continue;
            const RemoteMethod* m = FindRemoteMethod(c->type(), call.method);
            if (!m) continue;
            received = true;
            std::string why;
            if (!m->invoke(*c, call.args, info, why) && !refused) {
                refused = true;
                Refuse("bad_arguments", from + why);
            }
        }
        if (!received)
            Refuse("unknown_method", from + "no component of the object takes it as a remote call");
    }

    // --- Scenes

    void SceneArrived() {
        // awaitingScene is reset and the list moved out before the replay. Events that arrive from
        // now on are delivered directly, and anything queued during the replay goes to a fresh
        // list instead of the one being walked.
        awaitingScene = -1;
        std::vector<Pending> held;
        held.swap(pending);
        for (Pending& p : held) {
            switch (p.kind) {
            case Pending::Kind::Instantiate:
                DeliverInstantiate(p.object);
                break;
            case Pending::Kind::Destroy:
                DeliverDestroy(p.viewId);
                break;
            case Pending::Kind::Call:
                DeliverCall(p.call);
                break;
            }
            if (awaitingScene >= 0) break; // cannot happen from delivery, but never replay across loads
        }
    }

    // --- Connection

    void Fail(RoomFailure f, const std::string& message) {
        // The status is complete before handlers run, so code in OnDisconnected already reads the
        // failed state. The general status notice follows the specific one.
        step = Step::Idle;
        status.state = RoomConnectionState::Failed;
        status.failure = f;
        status.failureMessage = message;
        engine.log().Info("room service: " + message);
        Dispatch([&](RoomBehaviour& b) { b.OnDisconnected(f, message); });
        StatusChanged();
    }

    void ConnectTo(const std::string& host, std::uint16_t port, bool toEmbedded, Step s) {
        // Works on a copy, so the short timeout of a probe does not carry over to later attempts
        // made with the same settings.
        rs::ClientSettings cs = clientSettings;
        cs.host = host;
        cs.port = port;
        if (s == Step::Probe) cs.connectTimeoutMs = probeTimeoutMs;
        // Step and status are set before Connect is called, because what the client reports back
        // is judged by them. Handlers thus hear of the attempt before they hear of its failure.
        step = s;
        status.server = HostPort(host, port);
        status.embedded = toEmbedded;
        status.state =
            s == Step::Probe ? RoomConnectionState::FindingServer : RoomConnectionState::Connecting;
        StatusChanged();
        // An attempt that cannot even begin is reported as a bad address.
        if (!client.Connect(cs)) Fail(RoomFailure::BadServerAddress, "Bad server address: " + status.server);
    }

    // On success the server is kept in embedded; on failure embedded stays empty and error says
    // why. Callers make sure that no other embedded server is running, since both would want
    // localPort.
    bool StartEmbedded(std::string& error) {
        rs::ServerSettings s;
        // The first address listens on all IPv4 interfaces, the second accepts connections from
        // this machine alone.
        s.bindAddress = status.openToLan ? "0.0.0.0" : "127.0.0.1";
        s.port = localPort;
        // The server takes the same application id and version as this game's own client, so the
        // two match when the client connects to it.
        s.appId = clientSettings.appId;
        s.appVersion = clientSettings.appVersion;
        s.shutdownGraceMs = 300;
        // Called on the server's threads, so it only queues the line; the engine's log is written
        // from PumpServerLog on the frame. When 256 lines are waiting, further ones are dropped,
        // which bounds the memory a noisy server can take between frames.
        s.log = [this](const rs::ServerLogLine& line) {
            std::lock_guard lock(serverLogMutex);
            if (serverLog.size() < 256) serverLog.push_back(line);
        };
        // Held in a local until Start succeeds; on the early return the unstarted server is
        // destroyed, and embedded does not point to a server that isn't running.
        auto server = std::make_unique<rs::RoomServer>(s);
        if (!server->Start(&error)) return false;
        embedded = std::move(server);
        embeddedLan = status.openToLan;
        engine.log().Info("room service: started a room server on " + HostPort(s.bindAddress, localPort) +
                          (embeddedLan ? " (open to the local network)" : " (this machine only)"));
        return true;
    }

    void StartEmbeddedAndConnect() {
        status.state = RoomConnectionState::StartingServer;
        StatusChanged();
        std::string error;
        if (StartEmbedded(error)) {
            ConnectTo("127.0.0.1", localPort, true, Step::Connect);
            return;
        }
        // Happens once for each ConnectUsingSettings, which resets the flag. The second try uses
        // Step::Connect and the normal timeout, so if it fails too, OnDisconnected reports an
        // unreachable server instead of starting another round.
        if (!retriedLocal) {
            // Another game on this machine may have taken the port since it was asked: ask it again.
            retriedLocal = true;
            ConnectTo("127.0.0.1", localPort, false, Step::Connect);
            return;
        }
        Fail(RoomFailure::ServerNotStarted,
             std::string(RoomFailureText(RoomFailure::ServerNotStarted)) + ": " + error);
    }

    // Does nothing while an attempt is running or the client is not disconnected. Otherwise it
    // picks the server in this order: the one from the command line, the saved preference, the
    // embedded server if it runs, and last a probe of this machine, which leads to starting a
    // server when nothing answers.
    void ConnectUsingSettings() {
        if (step != Step::Idle || client.connectionState() != rs::ConnectionState::Disconnected) return;
        retriedLocal = false;
        const std::string named =
            !commandLineServer.empty() ? commandLineServer : Prefs(engine).GetString(kServerKey);
        if (!named.empty()) {
            std::string host, error;
            std::uint16_t port = 0;
            if (!ParseServerAddress(named, host, port, &error)) {
                Fail(RoomFailure::BadServerAddress, "Bad server address '" + named + "': " + error);
                return;
            }
            // A server named by the player is connected to directly. If it cannot be reached, that
            // is reported, and no embedded server takes its place.
            ConnectTo(host, port, false, Step::Connect);
        } else if (embedded) {
            ConnectTo("127.0.0.1", localPort, true, Step::Connect);
        } else {
            // Another game on this machine may already be serving this port, so it is asked first;
            // a failed probe is the normal way to an embedded server.
            ConnectTo("127.0.0.1", localPort, false, Step::Probe);
        }
    }

    // Needs a running embedded server. The client is about to lose its connection if it uses that
    // server or is on its way to it; restarting then makes OnDisconnected connect again instead of
    // reporting a failure.
    void RestartEmbedded() {
        const bool ours = status.embedded && step != Step::Idle;
        restarting = ours || (status.embedded && client.IsConnected());
        embedded->Stop(status.openToLan ? "the server opens to the local network"
                                        : "the server closes to the local network");
        // The old server has to be gone before the new one starts, because both use the same port.
        embedded.reset();
        std::string error;
        if (!StartEmbedded(error)) {
            const std::string message =
                std::string(RoomFailureText(RoomFailure::ServerNotStarted)) + ": " + error;
            if (restarting) {
                // This client loses the stopped server next; that is reported as this failure.
                restarting = false;
                failureOnDisconnect = message;
            } else {
                engine.log().Warning("room service: " + message);
            }
        }
    }

    void PumpServerLog() {
        std::vector<rs::ServerLogLine> lines;
        {
            // The lines are swapped out under the lock and logged after it is released, so the
            // server's threads do not wait for the engine's log.
            std::lock_guard lock(serverLogMutex);
            lines.swap(serverLog);
        }
        // What the server says about its clients is no fault of this game: information lines only.
        for (const rs::ServerLogLine& l : lines)
            if (l.level != rs::ServerLogLevel::Info || l.event == "listening")
                engine.log().Info("room server: " + l.text);
    }

    // --- Poses

    void SendPoses() {
        // Gathers the poses of this player's own active views that are due and have moved, or
        // whose keep-alive has run out, and sends them in batches under one time stamp.
        if (!client.InRoom()) return;
        std::vector<rs::ViewPose> batch;
        for (auto& [id, ref] : views) {
            RoomView* v = ref.get();
            if (!v || !v->m_mine || !v->synchronizeTransform || !v->isActiveAndEnabled()) continue;
            if (clock < v->m_nextSendAt) continue;
            // The rate is held to at least one a second, so a rate of 0 or below cannot divide by
            // zero. A rate of 10 gives an interval of 0.1 seconds.
            const double interval = 1.0 / std::max(1.0f, v->sendRate);
            // Counting from the planned time keeps the average rate despite uneven frames: due at
            // 2.00 and sent at 2.016, the next is due at 2.10. After a stall until 5.0 that time
            // would lie in the past, so it becomes 5.1 and no burst follows.
            v->m_nextSendAt =
                v->m_nextSendAt + interval > clock ? v->m_nextSendAt + interval : clock + interval;
            const Vector3 p = v->transform().position();
            const Quaternion q = v->transform().rotation();
            // Compared with the last pose sent, not with the last frame, so slow drift adds up:
            // steps of 0.0002 pass the limit at the third one, with 0.0006.
            const bool moved = Vector3::Distance(p, v->m_sentPosition) > 0.0005f ||
                               Quaternion::Angle(q, v->m_sentRotation) > 0.05f;
            if (!moved && clock - v->m_lastSentAt < kKeepAliveSeconds) continue;
            v->m_sentPosition = p;
            v->m_sentRotation = q;
            v->m_lastSentAt = clock;
            batch.push_back({id, ToFloat3(p), ToRotation(q)});
        }
        // Passing through 64 bits makes the stamp wrap around past 32 bits; converting a double
        // that is too large straight to 32 bits would be undefined. ReceivePoses allows for the
        // wrap.
        const auto stamp = static_cast<std::uint32_t>(static_cast<std::uint64_t>(clock * 1000.0));
        // Splits the batch so that no message exceeds the protocol's limit. With a limit of 20, 45
        // poses would go out as 20, 20 and 5.
        for (std::size_t at = 0; at < batch.size(); at += rs::protocol::kMaxPosesPerMessage) {
            const std::size_t n = std::min(batch.size() - at, rs::protocol::kMaxPosesPerMessage);
            client.SendPoses(stamp, std::vector<rs::ViewPose>(batch.begin() + at, batch.begin() + at + n));
        }
    }

    void ReceivePoses(int sender, std::uint32_t timeMs, const std::vector<rs::ViewPose>& poses) {
        if (awaitingScene >= 0) return; // of objects of the scene that is not here yet
        for (const rs::ViewPose& pose : poses) {
            RoomView* v = FindView(pose.viewId);
            if (!v) continue; // destroyed here already, or not created yet: the next pose will do
            // Only the owner may move an object; a pose from anyone else is counted and skipped,
            // while the rest of the message is still handled.
            if (v->m_ownerActor != sender) {
                Refuse("pose_not_owner", "pose of view " + std::to_string(pose.viewId) + " from player " +
                                             std::to_string(sender) +
                                             " refused: the view belongs to player " +
                                             std::to_string(v->m_ownerActor));
                continue;
            }
            if (v->m_mine || !v->synchronizeTransform) continue;
            std::vector<RoomView::PoseSample>& samples = v->m_samples;
            // The first sample takes the sender's clock as it is. Later ones add the step to the
            // previous sample's time, so the times in the list keep growing even when the 32-bit
            // stamp starts again from 0.
            double t = timeMs / 1000.0;
            if (!samples.empty()) {
                // The sender's clock wraps after 49 days: the step from the last stamp counts.
                const auto step = static_cast<std::int32_t>(timeMs - v->m_lastStampMs);
                // The difference is read as a signed number, so a wrap works out: from 4294967290
                // to 10 is a step of 16 ms. Repeated or late poses give 0 or less and are dropped.
                // As a result sample times strictly increase, which the division in ApplyPoses
                // needs.
                if (step <= 0) continue; // not newer than what is here
                t = samples.back().time + step / 1000.0;
            }
            v->m_lastStampMs = timeMs;
            // The rotation came over the network and is brought back to unit length before
            // ApplyPoses blends it.
            samples.push_back({t, ToVector(pose.position), ToQuaternion(pose.rotation).normalized()});
            if (samples.size() > kMaxSamples) samples.erase(samples.begin());
        }
    }

    // Moves the other players' objects along their received poses, a little behind the newest one,
    // so that there is usually a later pose to blend towards.
    void ApplyPoses(float dt) {
        for (auto& [id, ref] : views) {
            RoomView* v = ref.get();
            if (!v || v->m_mine || !v->synchronizeTransform || v->m_samples.empty()) continue;
            std::vector<RoomView::PoseSample>& samples = v->m_samples;
            const double delay = std::max(0.0f, v->interpolationDelay);
            // Measured on the sender's clock: with the newest sample at 12.0 and a delay of 0.1,
            // playback aims at 11.9. A negative delay counts as 0.
            const double target = samples.back().time - delay;
            if (!v->m_playing) {
                v->m_playTime = target;
                v->m_playing = true;
            } else {
                // The playback clock runs at this client's pace and is drawn gently towards the
                // delayed newest pose; far off (a stall, a burst), it jumps there.
                v->m_playTime += dt;
                // Small errors are closed by a share of twice the frame time: at 0.016 s a frame,
                // an error of 0.05 s is corrected by 0.0016 s. The jump limit is 0.25 s or twice
                // the delay, whichever is larger, so a delay of 0.2 gives 0.4.
                const double error = target - v->m_playTime;
                if (std::fabs(error) > std::max(0.25, 2 * delay))
                    v->m_playTime = target;
                else
                    v->m_playTime += error * std::min(1.0, 2.0 * dt);
            }
            const double t = v->m_playTime;
            // Samples before the one in use are no longer needed.
            std::size_t i = 0;
            // Leaves the last sample at or before t in front. With samples at 1.0, 1.1 and 1.2 and
            // t = 1.15, i becomes 1 and the one at 1.0 is dropped. The newest sample always stays,
            // so the list does not become empty and samples[0] exists.
            while (i + 1 < samples.size() && samples[i + 1].time <= t)
                ++i;
            if (i > 0) samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(i));
            Vector3 p;
            Quaternion q;
            const RoomView::PoseSample& a = samples[0];
            // Before the first sample, or with nothing newer to blend towards, the object holds
            // that pose; movement is not extrapolated.
            if (samples.size() == 1 || t <= a.time) {
                p = a.position;
                q = a.rotation;
            } else {
                const RoomView::PoseSample& b = samples[1];
                // The object waits at the old place until playback reaches the newer sample. That
                // one then moves to the front of the list and is shown directly.
                if (Vector3::Distance(a.position, b.position) > v->snapDistance) {
                    // A jump (a teleport, a respawn): no sliding through the space between.
                    p = a.position;
                    q = a.rotation;
                } else {
                    // Share of the way from a to b: for samples at 1.1 and 1.2 and t = 1.15 it is
                    // 0.5. It stays below 1, since the loop above would have moved on to b
                    // otherwise.
                    const auto u = static_cast<float>((t - a.time) / (b.time - a.time));
                    p = Vector3::Lerp(a.position, b.position, u);
                    q = Quaternion::Slerp(a.rotation, b.rotation, u);
                }
            }
            v->transform().SetPositionAndRotation(p, q);
        }
    }

    // --- Callbacks of the client library

    void OnConnectedToMaster() override {
        // The attempt is over, so step returns to Idle; a later loss is then reported as a loss
        // and not taken for a failed probe.
        step = Step::Idle;
        status.state = RoomConnectionState::Connected;
        status.failure = RoomFailure::None;
        status.failureMessage.clear();
        engine.log().Info("room service: connected to " + status.server +
                          (status.embedded ? " (embedded)" : ""));
        Dispatch([](RoomBehaviour& b) { b.OnConnectedToMaster(); });
        StatusChanged();
    }
    void OnJoinedLobby() override {
        Dispatch([](RoomBehaviour& b) { b.OnJoinedLobby(); });
    }
    void OnRoomListUpdate(const std::vector<RoomInfo>& rooms) override {
        // Handlers get the client's current list instead of just the changes. Rooms that were just
        // removed are added with removedFromList set, so a display can take them away.
        std::vector<RoomInfo> list = client.RoomList();
        for (const RoomInfo& r : rooms)
            if (r.removedFromList) list.push_back(r);
        Dispatch([&](RoomBehaviour& b) { b.OnRoomListUpdate(list); });
    }
    void OnJoinedRoom() override {
        // Objects and players left from an earlier room go first, so their view ids and actor
        // numbers cannot mix with those of this room. The players are mirrored before handlers
        // run, so PlayerList is complete in OnJoinedRoom.
        DropRoomObjects();
        ForgetPlayers();
        for (const rs::Player* p : client.Players())
            players[p->actorNumber] = MakePlayer(*p);
        // A redirect may have taken this client to the server that holds the room.
        const std::string server = client.ServerAddress();
        // Joining also clears an earlier failure, such as a refused room. For the embedded server
        // the address in status is left as ConnectTo set it.
        if (status.failure != RoomFailure::None || (!status.embedded && server != status.server)) {
            status.failure = RoomFailure::None;
            status.failureMessage.clear();
            if (!status.embedded) status.server = server;
            StatusChanged();
        }
        Dispatch([](RoomBehaviour& b) { b.OnJoinedRoom(); });
    }
    void OnConnectionStateChanged(rs::ConnectionState state) override {
        // Handles just the dropping and the return of a connection. A first connection is reported
        // through OnConnectedToMaster, and a final loss through OnDisconnected.
        if (state == rs::ConnectionState::Reconnecting) {
            status.state = RoomConnectionState::Reconnecting;
            engine.log().Info("room service: the connection to " + status.server + " dropped; reconnecting");
            StatusChanged();
        } else if (state == rs::ConnectionState::Connected && status.state == RoomConnectionState::Reconnecting) {
            status.state = RoomConnectionState::Connected;
            status.failure = RoomFailure::None;
            status.failureMessage.clear();
            engine.log().Info("room service: reconnected to " + status.server);
            StatusChanged();
        }
    }
    void OnPlayerInactive(const rs::Player& player) override { PlayerAway(player, true); }
    void OnPlayerReturned(const rs::Player& player) override { PlayerAway(player, false); }
    void PlayerAway(const rs::Player& player, bool away) {
        // An inactive player keeps the entry in players and stays in the room; only the flag
        // changes, so existing handles remain usable when the player returns.
        auto it = players.find(player.actorNumber);
        if (it == players.end()) return;
        it->second->m_inactive = away;
        const PlayerHandle h(it->second);
        if (away)
            Dispatch([&](RoomBehaviour& b) { b.OnPlayerInactive(h); });
        else
            Dispatch([&](RoomBehaviour& b) { b.OnPlayerReturned(h); });
    }
    void RoomFailed(std::int16_t code, const std::string& message) {
        // status.state is left alone: the room request failed, but the connection to the server
        // still stands. Handlers get this status notice before the specific failure callback.
        status.failure = RoomFailureOfReturnCode(code);
        status.failureMessage = status.failure == RoomFailure::RoomRefused
                                    ? std::string(RoomFailureText(status.failure)) + ": " + message
                                    : RoomFailureText(status.failure);
        StatusChanged();
    }
    void OnCreateRoomFailed(std::int16_t code, const std::string& message) override {
        RoomFailed(code, message);
        Dispatch([&](RoomBehaviour& b) { b.OnCreateRoomFailed(code, message); });
    }
    void OnJoinRoomFailed(std::int16_t code, const std::string& message) override {
        RoomFailed(code, message);
        Dispatch([&](RoomBehaviour& b) { b.OnJoinRoomFailed(code, message); });
    }
    void OnMasterClientSwitched(const rs::Player& master) override {
        // Sets the flag anew for each mirrored player, so the former master loses it in the same
        // pass and at most one player has it when handlers run.
        for (auto& [actor, p] : players)
            p->m_master = actor == master.actorNumber;
        const PlayerHandle h = Handle(master.actorNumber);
        if (h) Dispatch([&](RoomBehaviour& b) { b.OnMasterClientSwitched(h); });
    }
    void OnPlayerEnteredRoom(const rs::Player& player) override {
        // A player with a number already present is replaced by a new mirror; the entry is in
        // place before handlers look it up.
        auto p = MakePlayer(player);
        players[player.actorNumber] = p;
        const PlayerHandle h(p);
        Dispatch([&](RoomBehaviour& b) { b.OnPlayerEnteredRoom(h); });
    }
    void OnPlayerLeftRoom(const rs::Player& player) override {
        const PlayerHandle h = Handle(player.actorNumber);
        if (!h) return;
        // Handlers run while the player is still listed and marked as in the room, so they can
        // read name and properties. The entry is looked up again afterwards because a handler may
        // have changed the map.
        Dispatch([&](RoomBehaviour& b) { b.OnPlayerLeftRoom(h); });
        auto it = players.find(player.actorNumber);
        if (it != players.end()) {
            it->second->m_inRoom = false;
            players.erase(it);
        }
    }
    void OnLeftRoom() override {
        // The objects go before the handlers run and the players after them, so OnLeftRoom can
        // still use the player list.
        DropRoomObjects();
        awaitingScene = -1;
        Dispatch([](RoomBehaviour& b) { b.OnLeftRoom(); });
        ForgetPlayers();
    }
    void OnPlayerPropertiesUpdate(const rs::Player& target, const RoomProperties& changed) override {
        auto it = players.find(target.actorNumber);
        if (it == players.end()) return;
        // The mirror takes over the full set of properties, while handlers are also given the ones
        // that changed.
        it->second->m_properties = target.properties;
        const PlayerHandle h(it->second);
        Dispatch([&](RoomBehaviour& b) { b.OnPlayerPropertiesUpdate(h, changed); });
    }
    void OnPlayerNameChanged(const rs::Player& player) override {
        auto it = players.find(player.actorNumber);
        if (it == players.end()) return;
        it->second->m_name = player.name;
        const PlayerHandle h(it->second);
        Dispatch([&](RoomBehaviour& b) { b.OnPlayerNameChanged(h); });
    }
    void OnInstantiated(const rs::Instantiation& object) override {
        // The object belongs to the scene still being loaded; created now, it would end up in the
        // scene that is about to go.
        if (awaitingScene >= 0) {
            pending.push_back({Pending::Kind::Instantiate, object, 0, 0, {}});
            return;
        }
        DeliverInstantiate(object);
    }
    void OnDestroyed(int viewId, int byActor) override {
        if (awaitingScene >= 0) {
            pending.push_back({Pending::Kind::Destroy, {}, viewId, byActor, {}});
            return;
        }
        DeliverDestroy(viewId);
    }
    void OnCallReceived(const rs::CallInfo& call) override {
        if (awaitingScene >= 0) {
            // The sender pointer is dropped because nothing here keeps that player alive until the
            // delivery. DeliverCall works from senderActor instead.
            Pending p{Pending::Kind::Call, {}, 0, 0, call};
            p.call.sender = nullptr; // looked up again when delivered
            pending.push_back(std::move(p));
            return;
        }
        DeliverCall(call);
    }
    void OnSceneLoadRequested(int buildIndex) override {
        // The old objects and held events go first, so from here on pending collects only what
        // belongs to the new scene. The wait ends in SceneLoaded, or in EndFrame when the scene
        // does not come.
        DropRoomObjects();
        awaitingScene = buildIndex;
        engine.log().Info("room service: loading scene " + std::to_string(buildIndex) + " for the room");
        engine.scenes().LoadScene(buildIndex);
    }
    void OnRequestRefused(std::int16_t code, const std::string& message) override {
        engine.log().Info("room service: the server refused a request: " + message);
        Dispatch([&](RoomBehaviour& b) { b.OnRequestRefused(code, message); });
    }
    void OnPosesReceived(int sender, std::uint32_t timeMs, const std::vector<rs::ViewPose>& poses) override {
        ReceivePoses(sender, timeMs, poses);
    }
    void OnDisconnected(rs::DisconnectCause cause, const std::string& reason) override {
        // The step is kept aside before it is reset, since the meaning of this disconnect depends
        // on the attempt that was running. Special cases come first (a failed probe, a restart, a
        // server that did not restart), then the ordinary causes.
        const Step was = step;
        step = Step::Idle;
        DropRoomObjects();
        awaitingScene = -1;
        // Read before ForgetPlayers empties the map; a mirrored player means that this client was
        // in a room.
        const bool hadRoom = !players.empty();
        // Nobody answered on this machine, which is expected when no other game is serving. It
        // isn't reported as a failure; a server is started instead.
        if (was == Step::Probe && cause == rs::DisconnectCause::ConnectFailed) {
            StartEmbeddedAndConnect();
            return;
        }
        if (restarting) {
            restarting = false;
            // On this path OnDisconnected is not sent to components, so leaving the room is told
            // separately before the client connects to the new server.
            if (hadRoom) Dispatch([](RoomBehaviour& b) { b.OnLeftRoom(); });
            ForgetPlayers();
            ConnectTo("127.0.0.1", localPort, true, Step::Connect);
            return;
        }
        ForgetPlayers();
        if (!failureOnDisconnect.empty()) {
            // The text is taken out and cleared before Fail runs handlers, so a later disconnect
            // is not reported with this old message.
            const std::string message = std::move(failureOnDisconnect);
            failureOnDisconnect.clear();
            Fail(RoomFailure::ServerNotStarted, message);
            return;
        }
        RoomFailure f = RoomFailure::None;
        std::string message;
        // Maps the library's cause to a failure for the player. Cases that need a special wording
        // set message themselves; the others leave it empty for the general form below.
        switch (cause) {
        case rs::DisconnectCause::None:
        case rs::DisconnectCause::ClientRequest:
            break;
        case rs::DisconnectCause::ConnectFailed:
            f = RoomFailure::ServerUnreachable;
            message = std::string(RoomFailureText(f)) + ": " + status.server;
            break;
        case rs::DisconnectCause::ConnectionLost:
            f = RoomFailure::ConnectionLost;
            message = RoomFailureText(f);
            break;
        case rs::DisconnectCause::ProtocolError:
            f = RoomFailure::ConnectionLost;
            message = std::string(RoomFailureText(f)) + ": " + reason;
            break;
        case rs::DisconnectCause::ServerShutdown:
            f = RoomFailure::ServerShutdown;
            break;
        case rs::DisconnectCause::ServerFull:
            f = RoomFailure::ServerFull;
            break;
        case rs::DisconnectCause::VersionMismatch:
            f = RoomFailure::VersionMismatch;
            break;
        case rs::DisconnectCause::Kicked:
        case rs::DisconnectCause::Replaced:
            f = RoomFailure::Kicked;
            break;
        case rs::DisconnectCause::RejoinFailed:
            // The connection dropped and the place could not be restored: to the player, a lost connection.
            f = RoomFailure::ConnectionLost;
            break;
        }
        // Adds the server's reason when there is one: ServerFull with the reason "try later" gives
        // "Server full: try later", and without a reason just "Server full".
        if (message.empty() && f != RoomFailure::None)
            message = std::string(RoomFailureText(f)) + (reason.empty() ? "" : ": " + reason);
        // A disconnect that was asked for ends as Disconnected with failure None and an empty
        // text, so handlers can tell it from an error.
        if (f == RoomFailure::None) {
            status.state = RoomConnectionState::Disconnected;
            engine.log().Info("room service: disconnected");
            Dispatch([](RoomBehaviour& b) { b.OnDisconnected(RoomFailure::None, std::string()); });
            StatusChanged();
            return;
        }
        Fail(f, message);
    }
};

RoomService::RoomService(Engine& engine) : m_engine(engine), m_impl(std::make_unique<Impl>(*this, engine)) {}
RoomService::~RoomService() = default;

// Gives null when the service is not installed and does not install it, unlike RoomService::Of.
RoomService* FindRoomService(Engine& e) {
    return e.module<RoomService>();
}

// Can be called repeatedly; an installed service is returned as it is. The component types are
// registered before the service is added, so they are known once it exists.
RoomService& InstallRoomService(Engine& engine) {
    if (RoomService* s = FindRoomService(engine)) return *s;
    RegisterRoomServiceTypes(engine.types());
    return engine.AddModule(std::make_unique<RoomService>(engine));
}

RoomService& RoomService::Of(Engine& e) {
    return InstallRoomService(e);
}
RoomService& RoomService::Of(Component& c) {
    return InstallRoomService(c.engine());
}

void RegisterRoomServiceTypes(TypeRegistry& r) {
    // A registry that already knows RoomView is left alone, so the fields are not added twice.
    if (r.Find<RoomView>()) return;
    TypeInfo& view = ComponentType<RoomView>(r, "RoomView")
                         .Field("synchronizeTransform", &RoomView::synchronizeTransform)
                         .Field("sendRate", &RoomView::sendRate)
                         .Field("interpolationDelay", &RoomView::interpolationDelay)
                         .Field("snapDistance", &RoomView::snapDistance)
                         .info();
    // What the service gives each networked copy, shown in scene dumps; never read from data or copied
    // (a copy of a networked object is not that object).
    auto shown = [&view](std::string name, std::function<DataValue(const RoomView&)> get) {
        FieldInfo f;
        f.name = std::move(name);
        f.owner = &view;
        // Scene data that tries to set one of these fields fails with this message instead of
        // giving an object a false id or owner.
        f.read = [](void*, const DataValue&, ReadContext& c) {
            return c.Fail("set by the room service at run time");
        };
        f.write = [get](const void* o) { return get(*static_cast<const RoomView*>(o)); };
        // Copies nothing, so the new object keeps its own values until Spawn names it.
        f.copy = [](const void*, void*, const CopyMap&) {};
        view.fields.push_back(std::move(f));
    };
    shown("viewId", [](const RoomView& v) { return DataValue(double(v.viewId())); });
    shown("ownerActor", [](const RoomView& v) { return DataValue(double(v.ownerActor())); });
    shown("isMine", [](const RoomView& v) { return DataValue(v.IsMine()); });
}

// --- Connection

void RoomService::ConnectUsingSettings() {
    m_impl->ConnectUsingSettings();
}
void RoomService::Disconnect() {
    // Set before the client disconnects: if a probe is running, OnDisconnected must not take its
    // end as a reason to start a server. An embedded server keeps running.
    m_impl->step = Impl::Step::Idle;
    m_impl->client.Disconnect();
}
const RoomConnectionStatus& RoomService::status() const {
    return m_impl->status;
}
bool RoomService::IsConnected() const {
    return m_impl->client.IsConnected();
}

// The server is used by the next ConnectUsingSettings, where it goes before the saved preference.
// An empty player name leaves the client's name as it is.
void RoomService::SetCommandLine(std::string roomServer, std::string playerName) {
    m_impl->commandLineServer = std::move(roomServer);
    m_impl->nameOverride = std::move(playerName);
    if (!m_impl->nameOverride.empty()) m_impl->client.SetLocalPlayerName(m_impl->nameOverride);
}
const std::string& RoomService::nameOverride() const {
    return m_impl->nameOverride;
}
const std::string& RoomService::commandLineServer() const {
    return m_impl->commandLineServer;
}

// Accepts HOST or HOST:PORT, so "myhost" gives the default port and "myhost:7000" gives 7000. On
// failure the reason goes to error, if given, and host is left unchanged; port may already hold
// the default, so callers must not use it then.
bool RoomService::ParseServerAddress(std::string_view text, std::string& host, std::uint16_t& port,
                                     std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Splits at the last colon. In "a:b:1" the host part would be "a:b", which still holds a colon
    // and is refused; addresses written with several colons are therefore not accepted.
    const std::size_t colon = text.rfind(':');
    const std::string_view h = colon == std::string_view::npos ? text : text.substr(0, colon);
    if (h.empty()) return fail("no host");
    if (h.find(':') != std::string_view::npos) return fail("one host and one port: HOST:PORT");
    for (char c : h)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'))
            return fail("the host has characters a host name cannot have");
    port = rs::kDefaultPort;
    if (colon != std::string_view::npos) {
        const std::string_view p = text.substr(colon + 1);
        // With digits only and at most five of them, stol below can neither throw nor overflow;
        // the largest input is 99999. A text like "70000" passes here and is refused by the range
        // test.
        if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string_view::npos)
            return fail("the port must be a number from 1 to 65535");
        const long n = std::stol(std::string(p));
        if (n < 1 || n > 65535) return fail("the port must be a number from 1 to 65535");
        port = static_cast<std::uint16_t>(n);
    }
    host = std::string(h);
    return true;
}

std::string RoomService::serverSetting() const {
    return Prefs(m_engine).GetString(kServerKey);
}
// An empty text removes the preference, so the next connection looks for a server on this machine
// again. Other text is stored only after it parses, and exactly as it was typed. A connection that
// already stands is not touched.
bool RoomService::SetServerSetting(std::string_view hostPort, std::string* error) {
    if (hostPort.empty()) {
        Prefs(m_engine).DeleteKey(kServerKey);
        return true;
    }
    std::string host;
    std::uint16_t port = 0;
    if (!ParseServerAddress(hostPort, host, port, error)) return false;
    Prefs(m_engine).SetString(kServerKey, hostPort);
    return true;
}

bool RoomService::openToLan() const {
    return m_impl->status.openToLan;
}
void RoomService::SetOpenToLan(bool open) {
    Impl& s = *m_impl;
    // The wish is saved even when nothing else changes, so the constructor finds it at the next
    // start.
    Prefs(m_engine).SetInt(kOpenKey, open ? 1 : 0);
    if (s.status.openToLan == open) return;
    // Set before the restart because StartEmbedded reads it to choose the address to bind. Without
    // a running embedded server, it takes effect when one is started.
    s.status.openToLan = open;
    if (s.embedded && s.embeddedLan != open) s.RestartEmbedded();
    s.StatusChanged();
}

// Null as long as no embedded server is running. SetOpenToLan may replace the server, so the
// pointer should not be kept.
roomservice::RoomServer* RoomService::embeddedServer() const {
    return m_impl->embedded.get();
}

std::vector<std::string> RoomService::LocalNetworkAddresses() const {
    const Impl& s = *m_impl;
    std::vector<std::string> out;
    // Without a server here that is open to the network, no address would lead other players to
    // this game, so the list stays empty.
    if (!s.embedded || !s.embeddedLan) return out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface may come without an address, so that is tested before its family is read.
        // IPv4 interfaces that are up count; loopback ones do not, since other machines cannot
        // reach them.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP) ||
            (a->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
        std::string address = text;
        // The port is shown only when it differs from the default, which ParseServerAddress fills
        // in when it is left out. The text can thus be typed as a server address as it stands.
        if (s.localPort != rs::kDefaultPort) address += ":" + std::to_string(s.localPort);
        if (std::find(out.begin(), out.end(), address) == out.end()) out.push_back(address);
    }
    freeifaddrs(list);
    return out;
}
// Set this before connecting: the number is used both for starting the embedded server and for
// each connection to this machine, and a server that already runs keeps the port it started with.
void RoomService::SetLocalPort(std::uint16_t port) {
    m_impl->localPort = port;
}
void RoomService::SetClientSettings(const roomservice::ClientSettings& settings) {
    m_impl->clientSettings = settings;
}
void RoomService::SetLocalProbeTimeoutMs(int ms) {
    // At least one millisecond, so 0 or a negative number does not reach the client as a timeout.
    m_impl->probeTimeoutMs = std::max(1, ms);
}

// --- Lobby and rooms

bool RoomService::JoinLobby() {
    return m_impl->client.JoinLobby();
}
bool RoomService::LeaveLobby() {
    return m_impl->client.LeaveLobby();
}
bool RoomService::InLobby() const {
    return m_impl->client.InLobby();
}
std::vector<RoomInfo> RoomService::RoomList() const {
    return m_impl->client.RoomList();
}
bool RoomService::CreateRoom(std::string_view name, const RoomOptions& options) {
    return m_impl->client.CreateRoom(name, options);
}
bool RoomService::JoinRoom(std::string_view name) {
    return m_impl->client.JoinRoom(name);
}
bool RoomService::LeaveRoom(bool becomeInactive) {
    return m_impl->client.LeaveRoom(becomeInactive);
}
bool RoomService::InRoom() const {
    return m_impl->client.InRoom();
}
const std::string& RoomService::CurrentRoomName() const {
    return m_impl->client.RoomName();
}
std::vector<PlayerHandle> RoomService::PlayerList() const {
    std::vector<PlayerHandle> out;
    for (const auto& [actor, p] : m_impl->players)
        out.emplace_back(p);
    return out;
}
PlayerHandle RoomService::LocalPlayer() const {
    // The library's player is translated to the mirrored one by actor number. The handle is empty
    // when there is no such player or the mirror does not hold it.
    const rs::Player* p = m_impl->client.LocalPlayer();
    return p ? m_impl->Handle(p->actorNumber) : PlayerHandle();
}
PlayerHandle RoomService::MasterClient() const {
    const rs::Player* p = m_impl->client.MasterClient();
    return p ? m_impl->Handle(p->actorNumber) : PlayerHandle();
}
bool RoomService::IsMasterClient() const {
    return m_impl->client.IsMasterClient();
}
PlayerHandle RoomService::FindPlayer(int actorNumber) const {
    return m_impl->Handle(actorNumber);
}

// --- The local player

void RoomService::SetLocalPlayerName(std::string_view name) {
    m_impl->client.SetLocalPlayerName(name);
}
const std::string& RoomService::LocalPlayerName() const {
    return m_impl->client.LocalPlayerName();
}
bool RoomService::SetLocalPlayerProperties(const RoomProperties& changed) {
    return m_impl->client.SetLocalPlayerProperties(changed);
}

// --- Scenes

void RoomService::SetAutomaticallySyncScene(bool on) {
    m_impl->client.SetSceneSync(on);
}
bool RoomService::automaticallySyncScene() const {
    return m_impl->client.sceneSync();
}

bool RoomService::LoadLevel(int buildIndex) {
    Impl& s = *m_impl;
    // Outside a room the scene is loaded here directly. In a room only the master may load, and
    // with scene sync on nothing is loaded yet: OnSceneLoadRequested does it later. With sync off,
    // the master sends the request and loads its own scene at once.
    if (s.client.InRoom()) {
        if (!s.client.IsMasterClient()) {
            m_engine.log().Warning("only the master client loads scenes for the room");
            return false;
        }
        if (!s.client.LoadSceneForRoom(buildIndex)) return false;
        if (s.client.sceneSync()) return true; // loaded here when the server passes it on, like everywhere
    }
    m_engine.scenes().LoadScene(buildIndex);
    return true;
}

// --- Networked objects

SceneObject* RoomService::Instantiate(std::string_view resourcePath, Vector3 position, Quaternion rotation,
                                      std::uint8_t group, const RoomValues& data) {
    Impl& s = *m_impl;
    const std::string what = "cannot instantiate '" + std::string(resourcePath) + "' for the room: ";
    std::string why;
    // The same rule receivers apply in DeliverInstantiate, so a path the others would refuse fails
    // here, where the mistake was made.
    if (!AcceptableTemplatePath(resourcePath, why)) {
        m_engine.log().Error(what + why);
        return nullptr;
    }
    if (!s.client.InRoom()) {
        m_engine.log().Warning(what + "not in a room");
        return nullptr;
    }
    // An object made now would land in the scene being replaced, while the others would hold it
    // back for the new one.
    if (s.awaitingScene >= 0) {
        m_engine.log().Warning(what + "the room's scene is still loading");
        return nullptr;
    }
    // The template first: nothing goes to the others that cannot be made here.
    std::shared_ptr<Template> t = m_engine.assets().Resource<Template>(resourcePath, &why);
    if (!t) {
        m_engine.log().Error(what + why);
        return nullptr;
    }
    // One id for the root plus one for each child view: a template with two child views takes
    // three. Spawn numbers the copy's views to match.
    const int viewCount = 1 + int(ChildViews(t->root()).size());
    std::optional<rs::Instantiation> o =
        s.client.Instantiate(resourcePath, ToFloat3(position), ToRotation(rotation), group, data, viewCount);
    if (!o) {
        m_engine.log().Warning(what + "the request could not be sent (too large, or no view id left)");
        return nullptr;
    }
    // The own copy is made at once from the values the client gave back, including the view id,
    // and is marked as belonging to this player.
    return s.Spawn(*o, true, why);
}

bool RoomService::Destroy(SceneObject& object) {
    Impl& s = *m_impl;
    RoomView* v = object.GetComponent<RoomView>();
    // The view must be the one registered under its id and the root of its object; a child view
    // fails the last test, since only whole objects are destroyed for the room.
    if (!v || !v->isNetworked() || s.FindView(v->viewId()) != v || v->m_rootViewId != v->m_viewId) {
        m_engine.log().Warning("cannot destroy '" + object.Path() +
                               "' for the room: it is not a networked object (or only a part of one)");
        return false;
    }
    // In a room the client has to accept the request before anything is removed here, so a refusal
    // leaves the object in place. Outside a room it is just removed locally.
    if (s.client.InRoom() && !s.client.Destroy(v->viewId())) {
        m_engine.log().Warning("cannot destroy '" + object.Path() +
                               "' for the room: it belongs to another player");
        return false;
    }
    s.ForgetObject(*v);
    m_engine.scene().Destroy(object);
    return true;
}

RoomView* RoomService::FindView(int viewId) const {
    return m_impl->FindView(viewId);
}

std::vector<RoomView*> RoomService::Views() const {
    std::vector<RoomView*> out;
    for (const auto& [id, ref] : m_impl->views)
        if (RoomView* v = ref.get()) out.push_back(v);
    // The map has no useful order, so the views are sorted by id to give the same list each time.
    std::sort(out.begin(), out.end(), [](RoomView* a, RoomView* b) { return a->viewId() < b->viewId(); });
    return out;
}

bool RoomService::Call(RoomView& view, std::string_view method, const RpcTarget& target,
                       const RoomValues& args) {
    Impl& s = *m_impl;
    const std::string what = "remote call '" + std::string(method) + "' not sent: ";
    if (!view.isNetworked() || view.m_service != this) {
        m_engine.log().Warning(what + "'" + view.object().Path() + "' is not a networked object", &view);
        return false;
    }
    // Checked before sending, since receivers would refuse the call for the same reason, once on
    // each machine.
    if (!TakesRemoteCall(view.object(), method)) {
        m_engine.log().Warning(what + "no component of the object takes it as a remote call", &view);
        return false;
    }
    rs::CallTarget t;
    switch (target.kind) {
    case RpcTarget::Kind::Player:
        // A handle may outlive the player's stay in the room, so both an empty handle and a
        // departed player are refused here.
        if (!target.player || !target.player->inRoom()) {
            m_engine.log().Warning(what + "the player is not in the room", &view);
            return false;
        }
        t = rs::CallTarget::ToPlayer(target.player->actorNumber());
        break;
    case RpcTarget::Kind::Others:
        t = rs::CallTarget::Others();
        break;
    case RpcTarget::Kind::All:
        t = rs::CallTarget::All();
        break;
    }
    // Returns without a warning, so a game that calls often does not fill the log while the
    // connection is being restored. The call is not kept for later.
    if (s.client.connectionState() == rs::ConnectionState::Reconnecting) return false; // lost, like a dropped packet
    if (!s.client.Call(t, view.viewId(), method, args)) {
        m_engine.log().Warning(what + (s.client.InRoom() ? "too large for the server" : "not in a room"),
                               &view);
        return false;
    }
    return true;
}

std::uint64_t RoomService::Refusals(std::string_view kind) const {
    auto it = m_impl->refusals.find(kind);
    return it == m_impl->refusals.end() ? 0 : it->second;
}
const std::map<std::string, std::uint64_t, std::less<>>& RoomService::refusals() const {
    return m_impl->refusals;
}
roomservice::RoomClient& RoomService::client() {
    return m_impl->client;
}

// --- Frame

void RoomService::BeginFrame() {
    // The clock goes first because refusals and new objects handled in Service read it. Poses are
    // applied last, so those that arrived in this frame already count.
    Impl& s = *m_impl;
    const float dt = m_engine.time().unscaledDeltaTime();
    s.clock += dt;
    s.PumpServerLog();
    s.client.Service();
    s.ApplyPoses(dt);
}

void RoomService::AfterLateCalls() {
    // Poses are read here and not in BeginFrame, so movement made between the two goes out without
    // waiting for another frame.
    m_impl->SendPoses();
}

void RoomService::SceneLoaded() {
    Impl& s = *m_impl;
    // Compares the build index, so the arrival of some other scene does not release the held
    // events into the wrong one.
    if (s.awaitingScene >= 0 && m_engine.scene().buildIndex() == s.awaitingScene) s.SceneArrived();
}

void RoomService::EndFrame() {
    Impl& s = *m_impl;
    // No load is pending and another scene is present, so the awaited one will not come. Without
    // this the service would go on holding events and refusing Instantiate; the held events are
    // dropped because their scene is missing.
    if (s.awaitingScene >= 0 && !m_engine.scenes().hasPending() &&
        m_engine.scene().buildIndex() != s.awaitingScene) {
        m_engine.log().Error("room service: the room's scene " + std::to_string(s.awaitingScene) +
                             " could not be loaded; its objects are not shown");
        s.awaitingScene = -1;
        s.pending.clear();
    }
}

// The flag keeps a behaviour from being entered twice, which would deliver each event to it twice.
// References to destroyed behaviours are cleared out here, so the list does not grow with them.
// Events are delivered in the order of registration.
void RoomService::Register(RoomBehaviour& b) {
    if (b.m_registered) return;
    b.m_registered = true;
    auto& t = m_impl->targets;
    t.erase(std::remove_if(t.begin(), t.end(), [](const Ref<RoomBehaviour>& r) { return !r; }), t.end());
    t.emplace_back(&b);
}

void RoomService::Unregister(RoomBehaviour& b) {
    if (!b.m_registered) return;
    // A Dispatch that is running still holds this behaviour in its copy of the list; the cleared
    // flag makes it pass over it.
    b.m_registered = false;
    auto& t = m_impl->targets;
    t.erase(
        std::remove_if(t.begin(), t.end(), [&](const Ref<RoomBehaviour>& r) { return r.get() == &b || !r; }),
        t.end());
}

void RoomService::ForgetView(RoomView& v) {
    auto it = m_impl->views.find(v.viewId());
    // Removes the entry only if it still refers to this view or to nothing. An id that has been
    // given to another view meanwhile stays with that view.
    if (it != m_impl->views.end() && (it->second.get() == &v || !it->second)) m_impl->views.erase(it);
}

// ----- Components -----

void RoomBehaviour::OnEnabled() {
    // Enabling a behaviour installs the service if the engine does not have it yet.
    RoomService::Of(*this).Register(*this);
}

void RoomBehaviour::OnDisabled() {
    // Only looks for the service, so a behaviour that is disabled after the service has gone does
    // not install a new one.
    if (RoomService* s = FindRoomService(engine())) s->Unregister(*this);
}

RoomService& RoomBehaviour::rooms() const {
    // The cast is there because Of takes a component that is not const; the behaviour itself is
    // not changed here.
    return RoomService::Of(const_cast<RoomBehaviour&>(*this));
}

PlayerHandle RoomView::owner() const {
    // Empty for a view that is not networked, or no longer is, and also when the owner is not
    // among the mirrored players.
    return m_service ? m_service->FindPlayer(m_ownerActor) : PlayerHandle();
}

bool RoomView::RPCWithValues(std::string_view method, const RpcTarget& target, const RoomValues& args) {
    // A view has no service before Spawn names it and after its object has been dropped from the
    // room; the warning is then written here, since there is no service to ask.
    if (!m_service) {
        log().Warning("remote call '" + std::string(method) + "' not sent: '" + object().Path() +
                          "' is not a networked object",
                      this);
        return false;
    }
    return m_service->Call(*this, method, target, args);
}

void RoomView::OnDestroyed() {
    // When the service removed the object itself, the pointer is already null and nothing is left
    // to do. Otherwise the object was destroyed some other way, and its entry has to leave the
    // map.
    if (m_service) m_service->ForgetView(*this);
    m_service = nullptr;
}

} // namespace propyard
