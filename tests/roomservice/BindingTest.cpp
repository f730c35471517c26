// The engine side of the room service: several engines in this process, each with its own service
// client and scene, against a room server in the same process on a port the system picks.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

#include <enet/enet.h>

#include "platform/engine/core/Reflect.h"
#include "platform/net/EnetLibrary.h"
#include "platform/roomservice.h"
#include "platform/roomservice/Protocol.h"
#include "tests/roomservice/RoomTestSupport.h"
#include "tests/support/FrameLoop.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TestEngine.h"

namespace propyard {
namespace {

using test::TestEngine;

// ----- Fixture components -----

// A networked token with remotely callable methods; every call is written down.
class Token : public Component {
public:
    int dataAtCreation = -1; // element 0 of the view's instantiation data, as OnCreated saw it
    int viewAtCreation = 0;
    std::vector<std::string> calls;
    RemoteCallInfo lastInfo;

    void OnCreated() override {
        if (RoomView* v = GetComponent<RoomView>()) {
            viewAtCreation = v->viewId();
            if (!v->instantiationData().empty()) dataAtCreation = v->instantiationData()[0].AsInt(-1);
        }
    }
    void RPC_Hit(float damage, const RemoteCallInfo& info) {
        calls.push_back("hit " + RoomValue(damage).ToString());
        lastInfo = info;
    }
    void RPC_Ping() { calls.push_back("ping"); }
    void RPC_Mark(Vector3 at, std::string label) {
        calls.push_back("mark " + label + " " + RoomValue(RemoteArg<Vector3>::To(at)).ToString());
    }
};

// A type registered with Token as its base answers to Token's remote calls.
class LoudToken : public Token {};

// A second component type on the same object that also takes "RPC_Ping".
class Echo : public Component {
public:
    int pings = 0;
    void RPC_Ping() { ++pings; }
};

// Writes every callback down as a line of text.
class Recorder : public RoomBehaviour {
public:
    std::vector<std::string> events;
    std::vector<RoomInfo> lastList;
    bool Has(const std::string& e) const {
        return std::find(events.begin(), events.end(), e) != events.end();
    }
    bool HasPrefix(const std::string& p) const {
        for (const auto& e : events)
            if (e.rfind(p, 0) == 0) return true;
        return false;
    }
    void OnConnectedToMaster() override { events.push_back("connected"); }
    void OnJoinedLobby() override { events.push_back("lobby"); }
    void OnRoomListUpdate(const std::vector<RoomInfo>& list) override {
        lastList = list;
        events.push_back("rooms " + std::to_string(list.size()));
    }
    void OnJoinedRoom() override { events.push_back("joined"); }
    void OnCreateRoomFailed(std::int16_t code, const std::string& m) override {
        events.push_back("create_failed " + m);
    }
    void OnJoinRoomFailed(std::int16_t code, const std::string& m) override {
        events.push_back("join_failed " + m);
    }
    void OnPlayerEnteredRoom(const PlayerHandle& p) override { events.push_back("entered " + p->name()); }
    void OnPlayerLeftRoom(const PlayerHandle& p) override { events.push_back("left " + p->name()); }
    void OnPlayerInactive(const PlayerHandle& p) override { events.push_back("inactive " + p->name()); }
    void OnPlayerReturned(const PlayerHandle& p) override { events.push_back("returned " + p->name()); }
    void OnMasterClientSwitched(const PlayerHandle& p) override { events.push_back("master " + p->name()); }
    void OnLeftRoom() override { events.push_back("left_room"); }
    void OnPlayerPropertiesUpdate(const PlayerHandle& p, const RoomProperties& changed) override {
        if (order) order->push_back(name());
        std::string s = "props " + p->name();
        for (const auto& [k, v] : changed)
            s += " " + k + "=" + v.ToString();
        events.push_back(s);
        lastTarget = p;
    }
    void OnDisconnected(RoomFailure f, const std::string& message) override {
        events.push_back("disconnected " + message);
    }
    void OnConnectionStatusChanged(const RoomConnectionStatus& s) override {
        states.push_back(RoomConnectionStateName(s.state));
    }
    PlayerHandle lastTarget;
    std::vector<std::string> states;
    std::vector<std::string>* order = nullptr; // names of the recorders in the order they heard
};

void RegisterFixtureTypes(TypeRegistry& r) {
    ComponentType<Token>(r, "Token");
    ComponentType<Echo>(r, "Echo");
    ComponentType<Recorder>(r, "Recorder");
    ComponentType<LoudToken, Token>(r, "LoudToken");
    RemoteCalls<Token>(r)
        .Add("RPC_Hit", &Token::RPC_Hit)
        .Add("RPC_Ping", &Token::RPC_Ping)
        .Add("RPC_Mark", &Token::RPC_Mark);
    RemoteCalls<Echo>(r).Add("RPC_Ping", &Echo::RPC_Ping);
}

// The data every engine loads: a lobby scene (index 0), an arena (index 1), networked templates.
class FixtureData {
public:
    FixtureData() {
        m_dir.Write("buildlist.json", R"({"scenes": ["scenes/lobby", "scenes/arena"]})");
        m_dir.Write("scenes/lobby.json", R"({"name": "lobby", "objects": [{"name": "LobbyMarker"}]})");
        m_dir.Write("scenes/arena.json", R"({"name": "arena", "objects": [{"name": "ArenaMarker"}]})");
        m_dir.Write(
            "resources/Spawnables/Token.json",
            R"({"object": {"name": "Token", "components": [{"type": "RoomView"}, {"type": "Token"}, {"type": "Echo"}]}})");
        m_dir.Write(
            "resources/Spawnables/Mover.json",
            R"({"object": {"name": "Mover", "components": [{"type": "RoomView", "synchronizeTransform": true}]}})");
        m_dir.Write(
            "resources/Spawnables/Loud.json",
            R"({"object": {"name": "Loud", "components": [{"type": "RoomView"}, {"type": "LoudToken"}]}})");
        // No view of its own: the service adds one.
        m_dir.Write("resources/Spawnables/Bare.json",
                    R"({"object": {"name": "Bare", "components": [{"type": "Token"}]}})");
        // A rig whose child objects carry views of their own.
        m_dir.Write("resources/Spawnables/Rig.json", R"({"object": {"name": "Rig",
            "components": [{"type": "RoomView"}, {"type": "Token"}],
            "children": [{"name": "Arm", "components": [{"type": "RoomView"}, {"type": "Echo"}],
                          "children": [{"name": "Hand", "active": false, "components": [{"type": "RoomView"}, {"type": "Token"}]}]}]}})");
        m_dir.Write("resources/Props/Crate.json",
                    R"({"object": {"name": "Crate", "components": [{"type": "Token"}]}})");
    }
    const std::string& path() const { return m_dir.path(); }

private:
    test::TempDir m_dir;
};

// One game: its engine, its service and a recorder that outlives scene loads.
struct Peer {
    TestEngine engine;
    RoomService& rooms;
    Ref<Recorder> rec;

    Peer(const FixtureData& data, const std::string& name, const std::string& server)
        : engine(test::TestConfig(data.path())), rooms(InstallRoomService(engine)) {
        RegisterFixtureTypes(engine.types());
        std::string error;
        EXPECT_TRUE(engine.scenes().LoadBuildList(error)) << error;
        EXPECT_TRUE(engine.scenes().LoadSceneNow(0));
        SceneObject& o = engine.scene().CreateObject("Net");
        engine.scene().KeepOnLoad(o);
        rec = &o.AddComponent<Recorder>();
        rooms.SetCommandLine(server, name);
    }
    Recorder& r() { return *rec; }
    template <class T> std::vector<T*> All() { return engine.scene().FindObjectsOfType<T>(); }
    Token* TokenOf(int viewId) {
        RoomView* v = rooms.FindView(viewId);
        return v ? v->GetComponent<Token>() : nullptr;
    }
};

class World {
public:
    std::unique_ptr<roomservice::RoomServer> server;
    std::vector<std::unique_ptr<Peer>> peers;
    FixtureData data;

    void StartServer(roomservice::ServerSettings s = {}) {
        server = std::make_unique<roomservice::RoomServer>(test::LocalServerSettings(s));
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(server->port()); }

    // A peer connected (and in the lobby) under `name`.
    Peer& Add(const std::string& name) {
        peers.push_back(std::make_unique<Peer>(data, name, Address()));
        Peer& p = *peers.back();
        p.rooms.ConnectUsingSettings();
        EXPECT_TRUE(Pump([&] { return p.r().Has("connected"); })) << name << " did not connect";
        EXPECT_TRUE(p.rooms.JoinLobby());
        EXPECT_TRUE(Pump([&] { return p.r().Has("lobby"); })) << name << " did not reach the lobby";
        return p;
    }

    // Runs a frame of every engine (1/60 s each) until the condition holds.
    bool Pump(const std::function<bool()>& done, int timeoutMs = 5000) {
        return test::FramesUntil([this] { Frame(); }, done, timeoutMs);
    }
    void Frame() {
        for (auto& p : peers)
            p->engine.Frame(1.0f / 60.0f);
    }
    void Settle(int ms = 150) {
        Pump([] { return false; }, ms);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            Frame();
    }

    // `members[0]` creates the room, the others join it.
    void Room(const std::string& name, std::vector<Peer*> members) {
        ASSERT_TRUE(members[0]->rooms.CreateRoom(name));
        ASSERT_TRUE(Pump([&] { return members[0]->rooms.InRoom(); }));
        for (std::size_t i = 1; i < members.size(); ++i) {
            ASSERT_TRUE(members[i]->rooms.JoinRoom(name));
            ASSERT_TRUE(Pump([&] { return members[i]->rooms.InRoom(); }));
        }
        ASSERT_TRUE(Pump([&] {
            for (Peer* p : members)
                if (p->rooms.PlayerList().size() != members.size()) return false;
            return true;
        }));
    }
};

TEST(RoomBinding, InstantiationReachesEveryClientAndLateJoinersDestructionToo) {
    World w;
    w.StartServer();
    Peer& a = w.Add("Ann");
    Peer& b = w.Add("Bo");
    w.Room("yard", {&a, &b});

    SceneObject* mine =
        a.rooms.Instantiate("Spawnables/Token", {1, 2, 3}, Quaternion::Euler(0, 90, 0), 0, {RoomValue(42)});
    ASSERT_NE(mine, nullptr);
    RoomView& view = *mine->GetComponent<RoomView>();
    const int tokenId = view.viewId();
    EXPECT_TRUE(view.IsMine());
    EXPECT_EQ(view.owner(), a.rooms.LocalPlayer());
    // The view was named before the copy's own callbacks ran.
    EXPECT_EQ(mine->GetComponent<Token>()->viewAtCreation, view.viewId());
    EXPECT_EQ(mine->GetComponent<Token>()->dataAtCreation, 42);

    ASSERT_TRUE(w.Pump([&] { return b.rooms.FindView(view.viewId()) != nullptr; }));
    RoomView& copy = *b.rooms.FindView(view.viewId());
    EXPECT_FALSE(copy.IsMine());
    EXPECT_EQ(copy.owner()->name(), "Ann");
    EXPECT_EQ(copy.owner(), b.rooms.FindPlayer(a.rooms.LocalPlayer()->actorNumber()));
    EXPECT_EQ(copy.GetComponent<Token>()->dataAtCreation, 42);
    EXPECT_NEAR(copy.transform().position().y, 2, 1e-5);
    EXPECT_NEAR(copy.transform().eulerAngles().y, 90, 1e-3);
    EXPECT_EQ(copy.resourcePath(), "Spawnables/Token");
    // Scene dumps show what the service gave the copy.
    const DataValue dump = DumpObject(copy.object());
    const DataValue& fields = *dump.Find("components")->AsArray()[0].Find("fields");
    EXPECT_EQ(fields.Find("viewId")->AsNumber(), tokenId);
    EXPECT_EQ(fields.Find("ownerActor")->AsNumber(), a.rooms.LocalPlayer()->actorNumber());
    EXPECT_FALSE(fields.Find("isMine")->AsBool());

    // A template without a view gets one.
    SceneObject* bare = b.rooms.Instantiate("Spawnables/Bare", {}, Quaternion::identity());
    ASSERT_NE(bare, nullptr);
    const int bareId = bare->GetComponent<RoomView>()->viewId();
    ASSERT_TRUE(w.Pump([&] { return a.rooms.FindView(bareId) != nullptr; }));

    // A late joiner gets every live object, in order, with its data.
    Peer& c = w.Add("Cy");
    ASSERT_TRUE(c.rooms.JoinRoom("yard"));
    ASSERT_TRUE(w.Pump([&] { return c.rooms.FindView(view.viewId()) && c.rooms.FindView(bareId); }));
    EXPECT_EQ(c.TokenOf(view.viewId())->dataAtCreation, 42);
    EXPECT_EQ(c.All<Token>().size(), 2u);

    // Destruction, by the owner, everywhere.
    EXPECT_FALSE(c.rooms.Destroy(c.rooms.FindView(view.viewId())->object())); // not Cy's
    c.engine.Claim(LogLevel::Warning, "belongs to another player");
    ASSERT_TRUE(a.rooms.Destroy(*mine));
    EXPECT_EQ(a.rooms.FindView(tokenId), nullptr);
    ASSERT_TRUE(w.Pump([&] { return !b.rooms.FindView(tokenId) && !c.rooms.FindView(tokenId); }));
    w.Frame();
    EXPECT_EQ(b.All<Token>().size(), 1u);
    EXPECT_EQ(c.All<Token>().size(), 1u);

    // The objects of a player who leaves go with the player.
    ASSERT_TRUE(b.rooms.LeaveRoom());
    ASSERT_TRUE(w.Pump([&] { return !a.rooms.FindView(bareId) && !c.rooms.FindView(bareId); }));
    ASSERT_TRUE(w.Pump([&] { return b.r().Has("left_room"); }));
    w.Frame();
    EXPECT_TRUE(b.All<Token>().empty()); // the room's objects are gone for the one who left, too
    EXPECT_TRUE(c.r().Has("left Bo"));
}

TEST(RoomBinding, RemoteCallsReachTheNamedCopiesWithTheStampedSender) {
    World w;
    w.StartServer();
    Peer& a = w.Add("Ann");
    Peer& b = w.Add("Bo");
    Peer& c = w.Add("Cy");
    w.Room("calls", {&a, &b, &c});
    SceneObject* obj = b.rooms.Instantiate("Spawnables/Token", {}, Quaternion::identity());
    ASSERT_NE(obj, nullptr);
    const int id = obj->GetComponent<RoomView>()->viewId();
    ASSERT_TRUE(w.Pump([&] { return a.TokenOf(id) && c.TokenOf(id); }));

    // To one player: only that player's copy runs it, with the sender the server stamped.
    RoomView& fromA = *a.rooms.FindView(id);
    ASSERT_TRUE(fromA.RPC("RPC_Hit", RpcTarget::To(fromA.owner()), 40.0f));
    ASSERT_TRUE(w.Pump([&] { return !b.TokenOf(id)->calls.empty(); }));
    w.Settle();
    EXPECT_EQ(b.TokenOf(id)->calls, std::vector<std::string>{"hit 40"});
    EXPECT_TRUE(a.TokenOf(id)->calls.empty());
    EXPECT_TRUE(c.TokenOf(id)->calls.empty());
    const RemoteCallInfo& info = b.TokenOf(id)->lastInfo;
    EXPECT_EQ(info.senderActor, a.rooms.LocalPlayer()->actorNumber());
    EXPECT_EQ(info.sender, b.rooms.FindPlayer(info.senderActor));
    EXPECT_EQ(info.sender->name(), "Ann");
    EXPECT_EQ(info.viewId, id);

    // To all, the caller included; to the others, the caller not. Every component that registered the
    // name on the object runs it.
    ASSERT_TRUE(c.rooms.FindView(id)->RPC("RPC_Mark", RpcTarget::All(), Vector3(1, 2, 3), "here"));
    ASSERT_TRUE(c.rooms.FindView(id)->RPC("RPC_Ping", RpcTarget::Others()));
    ASSERT_TRUE(w.Pump([&] { return a.TokenOf(id)->calls.size() == 2 && b.TokenOf(id)->calls.size() == 3; }));
    ASSERT_TRUE(w.Pump([&] { return c.TokenOf(id)->calls.size() == 1; }));
    w.Settle();
    const std::vector<std::string> markThenPing = {"mark here (1, 2, 3)", "ping"};
    EXPECT_EQ(a.TokenOf(id)->calls, markThenPing);
    EXPECT_EQ(c.TokenOf(id)->calls, std::vector<std::string>{"mark here (1, 2, 3)"});
    EXPECT_EQ(a.rooms.FindView(id)->GetComponent<Echo>()->pings, 1);
    EXPECT_EQ(c.rooms.FindView(id)->GetComponent<Echo>()->pings, 0);

    // A type registered with a base takes the base's calls.
    SceneObject* loud = a.rooms.Instantiate("Spawnables/Loud", {}, Quaternion::identity());
    ASSERT_NE(loud, nullptr);
    const int loudId = loud->GetComponent<RoomView>()->viewId();
    ASSERT_TRUE(w.Pump([&] { return b.TokenOf(loudId) != nullptr; }));
    ASSERT_TRUE(loud->GetComponent<RoomView>()->RPC("RPC_Ping", RpcTarget::Others()));
    ASSERT_TRUE(w.Pump([&] { return !b.TokenOf(loudId)->calls.empty(); }));
    EXPECT_EQ(b.TokenOf(loudId)->calls, std::vector<std::string>{"ping"});
}

// Views on child objects take the ids after the root's on every client; calls through them reach the
// components of their own object; they go with the object; calls that cross the destruction of their
// object are dropped quietly.
TEST(RoomBinding, ChildViewsTakeTheNextIdsAndAnswerForTheirOwnObject) {
    World w;
    w.StartServer();
    Peer& a = w.Add("Ann");
    Peer& b = w.Add("Bo");
    w.Room("rigs", {&a, &b});
    SceneObject* rig = a.rooms.Instantiate("Spawnables/Rig", {}, Quaternion::identity(), 0, {RoomValue(7)});
    ASSERT_NE(rig, nullptr);
    const int id = rig->GetComponent<RoomView>()->viewId();
    SceneObject* next = a.rooms.Instantiate("Spawnables/Token", {}, Quaternion::identity());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetComponent<RoomView>()->viewId(), id + 3) << "the rig took three ids";
    ASSERT_TRUE(w.Pump([&] { return b.rooms.FindView(id + 2) != nullptr; }));
    RoomView& arm = *b.rooms.FindView(id + 1);
    RoomView& hand = *b.rooms.FindView(id + 2);
    EXPECT_EQ(arm.object().name(), "Arm");
    EXPECT_EQ(hand.object().name(), "Hand") << "an inactive child's view too";
    EXPECT_EQ(arm.ownerActor(), a.rooms.LocalPlayer()->actorNumber());
    EXPECT_FALSE(arm.IsMine());
    EXPECT_TRUE(a.rooms.FindView(id + 1)->IsMine());
    EXPECT_EQ(arm.instantiationData(), (RoomValues{RoomValue(7)}));

    ASSERT_TRUE(arm.RPC("RPC_Ping", RpcTarget::All()));
    ASSERT_TRUE(w.Pump([&] { return a.rooms.FindView(id + 1)->GetComponent<Echo>()->pings == 1; }));
    EXPECT_TRUE(a.TokenOf(id)->calls.empty()) << "the root's components did not take it";
    EXPECT_FALSE(b.rooms.Destroy(arm.object())) << "a part is not destroyed alone";
    b.engine.Claim(LogLevel::Warning, "only a part of one");

    // A call on its way while the owner destroys the rig is dropped without a word.
    ASSERT_TRUE(arm.RPC("RPC_Ping", RpcTarget::To(arm.owner())));
    ASSERT_TRUE(a.rooms.Destroy(*rig));
    ASSERT_TRUE(w.Pump([&] { return a.rooms.Refusals("gone_view") == 1; }));
    ASSERT_TRUE(w.Pump([&] { return !b.rooms.FindView(id) && !b.rooms.FindView(id + 1) && !b.rooms.FindView(id + 2); }));
    EXPECT_EQ(a.rooms.Refusals("unknown_view"), 0u);
    // Its ids are free again.
    SceneObject* again = a.rooms.Instantiate("Spawnables/Rig", {}, Quaternion::identity());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetComponent<RoomView>()->viewId(), id + 4) << "the next free run after the token";
}

TEST(RoomBinding, UnregisteredMethodsAndBadArgumentsAreRefusedCountedAndLoggedThrottled) {
    World w;
    w.StartServer();
    Peer& a = w.Add("Ann");
    Peer& b = w.Add("Bo");
    w.Room("hostile", {&a, &b});
    SceneObject* obj = a.rooms.Instantiate("Spawnables/Token", {}, Quaternion::identity());
    ASSERT_NE(obj, nullptr);
    const int id = obj->GetComponent<RoomView>()->viewId();
    ASSERT_TRUE(w.Pump([&] { return b.TokenOf(id) != nullptr; }));

    // The service sends no name that no type registered.
    EXPECT_FALSE(obj->GetComponent<RoomView>()->RPC("OnDestroyed", RpcTarget::All()));
    EXPECT_EQ(a.engine.Claim(LogLevel::Warning, "no component of the object takes it as a remote call"), 1);

    // What a modified client could send anyway, through the bare client library.
    using roomservice::CallTarget;
    roomservice::RoomClient& raw = a.rooms.client();
    struct Case {
        const char* method;
        RoomValues args;
        const char* kind;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"OnDestroyed", {}, "unknown_method", "no component of the object takes it as a remote call"},
        {"RPC_Hit", {RoomValue(40)}, "bad_arguments", "argument 1 must be float, got int"},
        {"RPC_Hit", {}, "bad_arguments", "takes 1 argument (float, info), got 0"},
        {"RPC_Hit", {RoomValue(1.0f), RoomValue(2.0f)}, "bad_arguments", "takes 1 argument"},
        {"RPC_Mark",
         {RoomValue("x"), RoomValue("y")},
         "bad_arguments",
         "argument 1 must be Vector3, got string"},
        {"RPC_Hit",
         {RoomValue(std::nanf(""))},
         "bad_arguments",
         "argument 1 must be float, got a value that is not finite"},
        {"RPC_Mark",
         {RoomValue(roomservice::Float3{0, INFINITY, 0}), RoomValue("y")},
         "bad_arguments",
         "argument 1 must be Vector3, got a value that is not finite"},
    };
    for (const Case& k : cases) {
        w.Frames(61); // a fresh second of the refusal log, so that this refusal gets its line
        const std::uint64_t before = b.rooms.Refusals(k.kind);
        ASSERT_TRUE(raw.Call(CallTarget::All(), id, k.method, k.args)) << k.method;
        ASSERT_TRUE(w.Pump([&] { return b.rooms.Refusals(k.kind) == before + 1; })) << k.method;
        EXPECT_EQ(b.engine.Claim(LogLevel::Warning, k.why), 1) << k.method;
        a.engine.Claim(LogLevel::Warning, k.why);
    }
    ASSERT_TRUE(raw.Call(CallTarget::All(), id + 1, "RPC_Ping", {}));
    ASSERT_TRUE(w.Pump([&] { return b.rooms.Refusals("unknown_view") == 1; }));
    b.engine.Claim(LogLevel::Warning, "no such view here");
    a.engine.Claim(LogLevel::Warning, "no such view here");
    w.Frame();
    EXPECT_TRUE(b.TokenOf(id)->calls.empty()); // nothing ran
    EXPECT_EQ(b.TokenOf(id)->GetComponent<Echo>()->pings, 0);

    // A flood: every call counted, few lines.
    w.Frames(61);
    const int linesBefore = b.engine.Count(LogLevel::Warning, "refused");
    for (int i = 0; i < 30; ++i)
        raw.Call(CallTarget::Others(), id, "RPC_Nope", {});
    ASSERT_TRUE(w.Pump([&] { return b.rooms.Refusals("unknown_method") == 31; }));
    const int lines = b.engine.Count(LogLevel::Warning, "refused") - linesBefore;
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 5);
    b.engine.Claim(LogLevel::Warning, "refused");
}

TEST(RoomBinding, OnlySpawnablesAreCreatedFromTheWire) {
    World w;
    w.StartServer();
    Peer& a = w.Add("Ann");
    Peer& b = w.Add("Bo");
    w.Room("spawn", {&a, &b});

    EXPECT_EQ(a.rooms.Instantiate("Props/Crate", {}, Quaternion::identity()), nullptr);
    EXPECT_EQ(a.engine.Claim(LogLevel::Error, "only templates under Spawnables/ are accepted"), 1);
    EXPECT_EQ(a.rooms.Instantiate("Spawnables/Missing", {}, Quaternion::identity()), nullptr);
    EXPECT_EQ(a.engine.Claim(LogLevel::Error, "Spawnables/Missing"), 1);

    for (const char* path :
         {"Props/Crate", "Spawnables/../Props/Crate", "Spawnables//Token", "Spawnables/Missing"})
        ASSERT_TRUE(a.rooms.client().Instantiate(path, {}, {}, 0, {}).has_value()) << path;
    ASSERT_TRUE(w.Pump([&] {
        return b.rooms.Refusals("template_refused") == 3 && b.rooms.Refusals("template_missing") == 1;
    }));
    EXPECT_EQ(b.engine.Claim(LogLevel::Warning, "refused to create"), 3);
    EXPECT_EQ(b.engine.Claim(LogLevel::Warning, "cannot create 'Spawnables/Missing'"), 1);
    w.Frame();
    EXPECT_TRUE(b.All<Token>().empty());
}

TEST(RoomBinding, PlayerPropertiesAndNamesReachEveryClient) {
    World w;
    w.StartServer();
    Peer& a = w.Add("Ann");
    Peer& b = w.Add("Bo");
    w.Room("props", {&a, &b});
    const PlayerHandle annOnB = b.rooms.FindPlayer(a.rooms.LocalPlayer()->actorNumber());
    ASSERT_TRUE(annOnB);
    EXPECT_TRUE(a.rooms.IsMasterClient());
    EXPECT_TRUE(annOnB->isMasterClient());

    // Every enabled callback component hears, in the order they were enabled; a disabled one does not.
    std::vector<std::string> order;
    Recorder* listeners[3];
    for (int i = 0; i < 3; ++i) {
        SceneObject& o = b.engine.scene().CreateObject("Listener" + std::to_string(i));
        listeners[i] = &o.AddComponent<Recorder>();
        listeners[i]->order = &order;
    }
    listeners[0]->SetEnabled(false);
    listeners[0]->SetEnabled(true); // now after the other two
    listeners[1]->SetEnabled(false);
    // The network runs on unscaled time: a paused game still hears the room.
    b.engine.time().SetTimeScale(0);

    ASSERT_TRUE(a.rooms.SetLocalPlayerProperties({{"kills", RoomValue(3)}}));
    ASSERT_TRUE(w.Pump([&] { return b.r().Has("props Ann kills=3") && a.r().Has("props Ann kills=3"); }));
    EXPECT_EQ(order, (std::vector<std::string>{"Listener2", "Listener0"}));
    EXPECT_EQ(b.r().lastTarget, annOnB); // the same handle every time
    ASSERT_NE(annOnB->Property("kills"), nullptr);
    EXPECT_EQ(annOnB->Property("kills")->AsInt(), 3);
    EXPECT_EQ(annOnB->Property("deaths"), nullptr);

    a.rooms.SetLocalPlayerName("Anna");
    ASSERT_TRUE(w.Pump([&] { return annOnB->name() == "Anna"; }));

    // The master leaves: the handle outlives its stay, and the next master is told.
    ASSERT_TRUE(a.rooms.LeaveRoom());
    ASSERT_TRUE(w.Pump([&] { return b.r().Has("master Bo"); }));
    EXPECT_TRUE(b.r().Has("left Anna"));
    EXPECT_FALSE(annOnB->inRoom());
    EXPECT_EQ(annOnB->name(), "Anna");
    EXPECT_TRUE(b.rooms.IsMasterClient());
    EXPECT_TRUE(b.rooms.LocalPlayer()->isMasterClient());
}

TEST(RoomBinding, TheMastersSceneLoadLoadsEverywhereAndLateJoinersGetItsObjects) {
    World w;
    w.StartServer();
    Peer& a = w.Add("Ann");
    Peer& b = w.Add("Bo");
    for (Peer* p : {&a, &b})
        p->rooms.SetAutomaticallySyncScene(true);
    w.Room("match", {&a, &b});
    SceneObject* lobbyToken = a.rooms.Instantiate("Spawnables/Token", {}, Quaternion::identity());
    ASSERT_NE(lobbyToken, nullptr);
    const int lobbyId = lobbyToken->GetComponent<RoomView>()->viewId();
    ASSERT_TRUE(w.Pump([&] { return b.rooms.FindView(lobbyId) != nullptr; }));

    EXPECT_FALSE(b.rooms.LoadLevel(1)); // not the master client
    EXPECT_EQ(b.engine.Claim(LogLevel::Warning, "only the master client"), 1);

    // Each client creates its object as soon as the arena is there, as a game scene would.
    std::vector<int> created;
    for (auto* p : {&a, &b})
        p->engine.sceneLoaded.AddListener([p, &created](int index) {
            if (index != 1) return;
            SceneObject* o = p->rooms.Instantiate("Spawnables/Token", {}, Quaternion::identity(), 0,
                                                  {RoomValue(p->rooms.LocalPlayer()->actorNumber())});
            if (o) created.push_back(o->GetComponent<RoomView>()->viewId());
        });
    ASSERT_TRUE(a.rooms.LoadLevel(1));
    ASSERT_TRUE(w.Pump(
        [&] { return created.size() == 2 && a.All<Token>().size() == 2 && b.All<Token>().size() == 2; }));
    for (Peer* p : {&a, &b}) {
        EXPECT_EQ(p->engine.scene().buildIndex(), 1);
        EXPECT_NE(p->engine.scene().Find("ArenaMarker"), nullptr);
        EXPECT_EQ(p->rooms.FindView(lobbyId), nullptr); // the old scene's object is dropped
        for (int id : created)
            EXPECT_NE(p->rooms.FindView(id), nullptr);
    }

    // A late joiner loads the room's scene, then gets the objects made in it.
    Peer& c = w.Add("Cy");
    c.rooms.SetAutomaticallySyncScene(true);
    ASSERT_TRUE(c.rooms.JoinRoom("match"));
    ASSERT_TRUE(w.Pump([&] { return c.engine.scene().buildIndex() == 1 && c.All<Token>().size() == 2; }));
    for (int id : created)
        ASSERT_NE(c.TokenOf(id), nullptr);
    EXPECT_TRUE(c.r().Has("joined"));
    EXPECT_NE(c.engine.scene().Find("Net"), nullptr); // kept on load
}

TEST(RoomBinding, PosesInterpolateBehindTheOwnerAndSnapOnJumps) {
    World w;
    w.StartServer();
    Peer& a = w.Add("Ann");
    Peer& b = w.Add("Bo");
    w.Room("poses", {&a, &b});
    SceneObject* mover = a.rooms.Instantiate("Spawnables/Mover", {0, 0, 0}, Quaternion::identity());
    ASSERT_NE(mover, nullptr);
    const int id = mover->GetComponent<RoomView>()->viewId();
    ASSERT_TRUE(w.Pump([&] { return b.rooms.FindView(id) != nullptr; }));
    Transform& copy = b.rooms.FindView(id)->transform();

    // 2 m/s along x for two seconds of frames at 60 a second of real time (so that the network's own
    // delays stay small beside a frame), turning as it goes.
    const float speed = 2, dt = 1.0f / 60.0f;
    std::vector<float> seen, lag;
    float x = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 120; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(16667 * i));
        x += speed * dt;
        mover->transform().SetPositionAndRotation({x, 1, 0}, Quaternion::Euler(0, x * 10, 0));
        w.Frame();
        if (i >= 30) {
            seen.push_back(copy.position().x);
            lag.push_back(x - copy.position().x);
        }
    }
    // Smooth: no step of the copy is much longer than the owner's own per-frame step (20 poses a second
    // drawn without interpolation would step three frames' worth at once), and it never goes back.
    float longest = 0;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i], seen[i - 1] - 1e-4f) << i;
        longest = std::max(longest, seen[i] - seen[i - 1]);
    }
    EXPECT_LT(longest, 2.2f * speed * dt);
    // About 100 ms behind (0.2 m at 2 m/s), give or take the network and the frame pacing.
    float meanLag = 0;
    for (float l : lag)
        meanLag += l / static_cast<float>(lag.size());
    EXPECT_GT(meanLag, 0.1f);
    EXPECT_LT(meanLag, 0.45f);
    EXPECT_NEAR(copy.position().y, 1, 1e-4);
    EXPECT_NEAR(copy.eulerAngles().y, (x - meanLag) * 10, 2.5);

    // A jump of 20 m is not slid through.
    const float from = x;
    mover->transform().SetPositionAndRotation({from + 20, 1, 0}, Quaternion::identity());
    bool between = false;
    ASSERT_TRUE(w.Pump([&] {
        const float cx = copy.position().x;
        if (cx > from + 1 && cx < from + 19) between = true;
        return std::fabs(cx - (from + 20)) < 1e-3f;
    }));
    EXPECT_FALSE(between);

    // A pose of someone else's view is refused: Bo cannot move Ann's object.
    ASSERT_TRUE(b.rooms.client().SendPoses(1, {{id, {5, 5, 5}, {}}}));
    w.Settle();
    EXPECT_NEAR(a.rooms.FindView(id)->transform().position().y, 1, 1e-4);
    EXPECT_GE(w.server->Stats().Refusals("pose_not_owner"), 1u);
}

TEST(RoomBinding, WithNoServerNamedTheFirstGameStartsOneAndTheSecondJoinsIt) {
    FixtureData data;
    const std::uint16_t port = test::FreeLoopbackPort();
    Peer first(data, "Ann", "");
    Peer second(data, "Bo", "");
    for (Peer* p : {&first, &second}) {
        p->rooms.SetLocalPort(port);
        p->rooms.SetLocalProbeTimeoutMs(300);
    }
    auto pump = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < end) {
            first.engine.Frame(1.0f / 60.0f);
            second.engine.Frame(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };

    first.rooms.ConnectUsingSettings();
    EXPECT_EQ(first.rooms.status().state, RoomConnectionState::FindingServer);
    ASSERT_TRUE(pump([&] { return first.r().Has("connected"); }));
    const RoomConnectionStatus& s1 = first.rooms.status();
    EXPECT_TRUE(s1.embedded);
    EXPECT_FALSE(s1.openToLan);
    EXPECT_EQ(s1.server, "127.0.0.1:" + std::to_string(port));
    ASSERT_NE(first.rooms.embeddedServer(), nullptr);
    EXPECT_EQ(first.r().states,
              (std::vector<std::string>{"finding a server", "starting a server", "connecting", "connected"}));

    second.rooms.ConnectUsingSettings();
    ASSERT_TRUE(pump([&] { return second.r().Has("connected"); }));
    EXPECT_FALSE(second.rooms.status().embedded);
    EXPECT_EQ(second.rooms.embeddedServer(), nullptr);
    EXPECT_EQ(first.rooms.embeddedServer()->Stats().clients, 2u);

    // Rooms of the first are rooms of the second.
    ASSERT_TRUE(first.rooms.JoinLobby() && second.rooms.JoinLobby());
    ASSERT_TRUE(first.rooms.CreateRoom("home"));
    ASSERT_TRUE(pump([&] { return !second.r().lastList.empty() && second.r().lastList[0].name == "home"; }));
    ASSERT_TRUE(second.rooms.JoinRoom("home"));
    ASSERT_TRUE(pump([&] { return first.r().Has("entered Bo"); }));

    // Opening the embedded server to the local network restarts it; its clients come back.
    first.rooms.SetOpenToLan(true);
    EXPECT_TRUE(first.rooms.openToLan());
    ASSERT_TRUE(pump([&] {
        return first.rooms.IsConnected() && first.rooms.status().state == RoomConnectionState::Connected &&
               second.r().HasPrefix("disconnected Server closed");
    }));
    EXPECT_TRUE(first.rooms.status().openToLan);
    EXPECT_TRUE(first.r().Has("left_room"));
}

TEST(RoomBinding, FailuresCarryTheirReasonForTheLobby) {
    World w;
    roomservice::ServerSettings s;
    s.limits.maxPlayersPerRoom = 1;
    w.StartServer(s);
    Peer& a = w.Add("Ann");
    Peer& b = w.Add("Bo");
    ASSERT_TRUE(a.rooms.CreateRoom("solo"));
    ASSERT_TRUE(w.Pump([&] { return a.rooms.InRoom(); }));

    struct Case {
        const char* room;
        RoomFailure failure;
        const char* message;
    };
    for (const Case& k : {Case{"solo", RoomFailure::RoomFull, "Room full"},
                          Case{"nowhere", RoomFailure::RoomNotFound, "Room not found"}}) {
        ASSERT_TRUE(b.rooms.JoinRoom(k.room));
        ASSERT_TRUE(w.Pump([&] { return b.r().HasPrefix("join_failed"); })) << k.room;
        EXPECT_EQ(b.rooms.status().failure, k.failure);
        EXPECT_EQ(b.rooms.status().failureMessage, k.message);
        b.r().events.clear();
    }
    ASSERT_TRUE(a.rooms.client().SetRoomOpen(false));
    w.Settle();
    ASSERT_TRUE(b.rooms.JoinRoom("solo"));
    ASSERT_TRUE(w.Pump([&] { return b.r().HasPrefix("join_failed"); }));
    EXPECT_EQ(b.rooms.status().failureMessage, "Room closed");

    // The server going away ends the connection with its reason; the room's objects go too.
    ASSERT_NE(a.rooms.Instantiate("Spawnables/Token", {}, Quaternion::identity()), nullptr);
    w.server->Stop("maintenance");
    ASSERT_TRUE(w.Pump([&] { return a.r().HasPrefix("disconnected") && b.r().HasPrefix("disconnected"); }));
    EXPECT_TRUE(a.r().Has("disconnected Server closed: maintenance"));
    EXPECT_EQ(a.rooms.status().state, RoomConnectionState::Failed);
    EXPECT_EQ(a.rooms.status().failure, RoomFailure::ServerShutdown);
    w.Frame();
    EXPECT_TRUE(a.All<Token>().empty());
    EXPECT_FALSE(a.rooms.InRoom());

    // No answer at the named server.
    Peer lonely(w.data, "Lone", "127.0.0.1:" + std::to_string(test::FreeLoopbackPort()));
    lonely.rooms.SetClientSettings([] {
        roomservice::ClientSettings cs;
        cs.connectTimeoutMs = 300;
        return cs;
    }());
    lonely.rooms.ConnectUsingSettings();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!lonely.r().HasPrefix("disconnected") && std::chrono::steady_clock::now() < end) {
        lonely.engine.Frame(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(lonely.rooms.status().failure, RoomFailure::ServerUnreachable);
    EXPECT_EQ(lonely.rooms.status().failureMessage, "Server unreachable: " + lonely.rooms.status().server);
    EXPECT_EQ(lonely.rooms.embeddedServer(), nullptr); // a named server is never replaced by one of ours

    std::string host, error;
    std::uint16_t port = 0;
    EXPECT_TRUE(RoomService::ParseServerAddress("lan-box.local", host, port));
    EXPECT_EQ(port, roomservice::kDefaultPort);
    EXPECT_TRUE(RoomService::ParseServerAddress("10.0.0.7:7777", host, port));
    EXPECT_EQ(host, "10.0.0.7");
    EXPECT_EQ(port, 7777);
    for (const char* bad : {"", ":5056", "host:", "host:0", "host:70000", "host:12ab", "a b", "h:1:2"})
        EXPECT_FALSE(RoomService::ParseServerAddress(bad, host, port, &error)) << bad;

    // The stored server: kept when it is one, refused when not, forgotten when empty.
    EXPECT_TRUE(lonely.rooms.SetServerSetting("lan-box:6000"));
    EXPECT_FALSE(lonely.rooms.SetServerSetting("lan box", &error));
    EXPECT_EQ(error, "the host has characters a host name cannot have");
    EXPECT_EQ(lonely.rooms.serverSetting(), "lan-box:6000");
    EXPECT_TRUE(lonely.rooms.SetServerSetting(""));
    EXPECT_EQ(lonely.rooms.serverSetting(), "");
}

TEST(RoomBinding, AServerThatFallsSilentIsAConnectionLost) {
    // A server that welcomes the client and then vanishes without a word (its host is gone, as when its
    // machine or network goes).
    FixtureData data;
    EnetLibrary enet;
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    ENetHost* server = enet_host_create(&address, 4, roomservice::protocol::kChannelCount, 0, 0);
    ASSERT_NE(server, nullptr);
    enet_socket_get_address(server->socket, &address);
    Peer game(data, "Ann", "127.0.0.1:" + std::to_string(address.port));
    roomservice::ClientSettings cs;
    cs.timeoutMs = 1000;
    game.rooms.SetClientSettings(cs);
    game.rooms.ConnectUsingSettings();
    auto run = [&](const std::function<bool()>& done, bool serve) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (!done() && std::chrono::steady_clock::now() < end) {
            game.engine.Frame(1.0f / 60.0f);
            ENetEvent ev;
            while (serve && enet_host_service(server, &ev, 0) > 0)
                if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                    const std::string welcome =
                        roomservice::protocol::EncodeWelcome({65536, 64, 32, 64, 16384, 100, 16});
                    enet_peer_send(
                        ev.peer, 0,
                        enet_packet_create(welcome.data(), welcome.size(), ENET_PACKET_FLAG_RELIABLE));
                    enet_packet_destroy(ev.packet);
                }
            if (serve) enet_host_flush(server);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    ASSERT_TRUE(run([&] { return game.r().Has("connected"); }, true));
    enet_host_destroy(server);
    ASSERT_TRUE(run([&] { return game.r().HasPrefix("disconnected"); }, false));
    EXPECT_EQ(game.rooms.status().failure, RoomFailure::ConnectionLost);
    EXPECT_EQ(game.rooms.status().failureMessage, "Connection lost");
    EXPECT_TRUE(game.r().Has("disconnected Connection lost"));
}

} // namespace
} // namespace propyard

namespace propyard {
namespace {

// A game whose connection drops keeps its room on screen, shows Reconnecting and comes back as the
// same player; so does one that comes back from the background to a connection that went silent.
TEST(RoomBinding, ADroppedGameShowsReconnectingKeepsItsRoomAndComesBackAsTheSamePlayer) {
    World w;
    roomservice::ServerSettings s;
    s.reconnectWindowMs = 20000;
    s.clientTimeoutMs = 1000;
    w.StartServer(s);
    test::UdpRelay relay(w.server->port());
    Peer& a = w.Add("Ann");
    w.peers.push_back(std::make_unique<Peer>(w.data, "Bo", "127.0.0.1:" + std::to_string(relay.port())));
    Peer& b = *w.peers.back();
    roomservice::ClientSettings cs;
    cs.timeoutMs = 1000;
    b.rooms.SetClientSettings(cs);
    b.rooms.ConnectUsingSettings();
    ASSERT_TRUE(w.Pump([&] { return b.r().Has("connected"); }));
    w.Room("yard", {&a, &b});
    SceneObject* mine = b.rooms.Instantiate("Spawnables/Token", {}, Quaternion::identity());
    ASSERT_NE(mine, nullptr);
    const int id = mine->GetComponent<RoomView>()->viewId();
    ASSERT_TRUE(w.Pump([&] { return a.TokenOf(id) != nullptr; }));
    const PlayerHandle annSeenByBo = b.rooms.FindPlayer(1);
    const PlayerHandle boSeenByAnn = a.rooms.FindPlayer(2);
    b.r().events.clear();

    relay.Cut(true);
    ASSERT_TRUE(w.Pump([&] { return b.rooms.status().state == RoomConnectionState::Reconnecting; }));
    ASSERT_TRUE(w.Pump([&] { return a.r().Has("inactive Bo"); }));
    EXPECT_TRUE(boSeenByAnn->isInactive());
    EXPECT_TRUE(b.rooms.InRoom());
    EXPECT_EQ(b.rooms.FindView(id), mine->GetComponent<RoomView>()) << "its own objects stay in its scene";
    EXPECT_NE(a.TokenOf(id), nullptr) << "and in the others'";
    ASSERT_TRUE(a.rooms.SetLocalPlayerProperties({{"kills", RoomValue(5)}}));
    ASSERT_TRUE(b.rooms.SetLocalPlayerProperties({{"deaths", RoomValue(1)}})); // waits for the connection
    EXPECT_FALSE(b.rooms.FindView(id)->RPC("RPC_Ping", RpcTarget::All()));

    relay.Cut(false);
    ASSERT_TRUE(w.Pump([&] { return b.rooms.status().state == RoomConnectionState::Connected; }));
    ASSERT_TRUE(w.Pump([&] { return a.r().Has("returned Bo") && a.r().Has("props Bo deaths=1"); }));
    EXPECT_TRUE(b.r().Has("props Ann kills=5"));
    EXPECT_EQ(b.rooms.FindPlayer(1), annSeenByBo);
    EXPECT_EQ(b.rooms.LocalPlayer()->actorNumber(), 2);
    EXPECT_EQ(a.rooms.FindPlayer(2), boSeenByAnn);
    EXPECT_FALSE(boSeenByAnn->isInactive());
    EXPECT_NE(a.TokenOf(id), nullptr);
    EXPECT_FALSE(b.r().Has("joined"));
    EXPECT_FALSE(b.r().Has("connected"));
    EXPECT_FALSE(b.r().HasPrefix("disconnected"));
    EXPECT_FALSE(a.r().Has("left Bo"));
    const std::vector<std::string> states(b.r().states.end() - 2, b.r().states.end());
    EXPECT_EQ(states, (std::vector<std::string>{"reconnecting", "connected"}));
    ASSERT_TRUE(b.rooms.FindView(id)->RPC("RPC_Ping", RpcTarget::All()));
    EXPECT_TRUE(w.Pump([&] { return !a.TokenOf(id)->calls.empty(); }));

    // The app goes to the background; the network drops meanwhile; back in the foreground it does not
    // wait for the connection to time out.
    b.engine.applicationPaused.Invoke(true);
    relay.Cut(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < until) {
        a.engine.Frame(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    relay.Cut(false);
    b.engine.applicationPaused.Invoke(false);
    const auto back = std::chrono::steady_clock::now();
    b.engine.Frame(1.0f / 60.0f);
    EXPECT_EQ(b.rooms.status().state, RoomConnectionState::Reconnecting);
    ASSERT_TRUE(w.Pump([&] { return b.rooms.status().state == RoomConnectionState::Connected; }));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count(), 1.5);
    EXPECT_EQ(b.rooms.LocalPlayer()->actorNumber(), 2);
    EXPECT_FALSE(a.r().Has("left Bo"));
}

} // namespace
} // namespace propyard
