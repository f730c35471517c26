#pragma once
// Several games in this process, each a headless engine with the real data, its own room-service
// client and scene, against a room server in the same process on a port the system picks. Each game
// is driven by scripted input (click, text, pad, stick ...) that the test appends as it goes, and the
// test waits for states, not for frame counts.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/engine/host/ScriptedInput.h"
#include "platform/engine/ui/Ui.h"
#include "platform/roomservice.h"
#include "rooms/character/PlayerController.h"
#include "rooms/lobby/Launcher.h"
#include "rooms/lobby/Menu.h"
#include "rooms/room/PlayerManager.h"
#include "tests/support/FrameLoop.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/GameWorld.h"

namespace propyard::test {

constexpr int kLobbyScene = 6;

// One game: its engine, its service, its script.
struct Game {
    GameWorld w;
    RoomService& rooms;
    ScriptedInput* script = nullptr;
    std::string name;

    Game(std::string playerName, const std::string& server, bool loadLobby = true)
        : w(TestConfig(), 1280, 720), rooms(RoomService::Of(w)), name(std::move(playerName)) {
        script = &w.AddModule(std::make_unique<ScriptedInput>(w, std::vector<InputCommand>{}));
        rooms.SetCommandLine(server, name);
        std::string error;
        EXPECT_TRUE(w.scenes().LoadBuildList(error)) << error;
        if (loadLobby) EXPECT_TRUE(w.scenes().LoadSceneNow(kLobbyScene));
    }
    // Script lines whose frames count from the next frame ("0 click \"Lobby/Title/Create\"").
    void Do(const std::string& lines) {
        std::string error;
        EXPECT_TRUE(script->Append(lines, error)) << error;
    }
    std::string Menu() const {
        MenuManager* m = MenuManager::Instance(const_cast<GameWorld&>(w));
        return m ? m->openMenuName() : std::string();
    }
    SceneObject* Find(std::string_view path) { return w.scene().Find(path); }
    std::string TextAt(std::string_view path) {
        SceneObject* o = Find(path);
        Text* t = o ? o->GetComponent<Text>() : nullptr;
        return t ? t->text : std::string("<no text at ") + std::string(path) + ">";
    }
    bool Active(std::string_view path) {
        SceneObject* o = Find(path);
        return o && o->activeInHierarchy();
    }
    int Count(std::string_view path) {
        int n = 0;
        for (const auto& o : w.scene().objects())
            if (o->IsAlive() && o->activeInHierarchy() && o->Path() == path) ++n;
        return n;
    }
    std::vector<PlayerManager*> Managers() { return w.scene().FindObjectsOfType<PlayerManager>(); }
    std::vector<PlayerController*> Characters() { return w.scene().FindObjectsOfType<PlayerController>(); }
    PlayerController* Mine() {
        for (PlayerController* c : Characters())
            if (c->view && c->view->IsMine()) return c;
        return nullptr;
    }
    int MineCount() {
        int n = 0;
        for (PlayerController* c : Characters())
            n += c->view && c->view->IsMine() ? 1 : 0;
        return n;
    }
    // This client's copy of `other`'s character.
    PlayerController* CopyOf(Game& other) {
        PlayerController* theirs = other.Mine();
        if (!theirs || !theirs->view) return nullptr;
        RoomView* v = rooms.FindView(theirs->view->viewId());
        return v ? v->GetComponent<PlayerController>() : nullptr;
    }
};

class RoomsWorld {
public:
    std::unique_ptr<roomservice::RoomServer> server;
    std::vector<std::unique_ptr<Game>> games;

    explicit RoomsWorld(roomservice::ServerSettings s = {}) {
        server = std::make_unique<roomservice::RoomServer>(LocalServerSettings(s));
        std::string error;
        EXPECT_TRUE(server->Start(&error)) << error;
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(server->port()); }

    Game& Add(const std::string& name) {
        games.push_back(std::make_unique<Game>(name, Address()));
        return *games.back();
    }
    // A game in the lobby's title menu.
    Game& Join(const std::string& name) {
        Game& g = Add(name);
        EXPECT_TRUE(Until([&] { return g.Menu() == "title" && g.Count("Lobby/Title") == 1; }))
            << name << " did not reach the title menu (" << g.Menu() << ")";
        return g;
    }

    // Runs a frame of every game (1/60 s each) until the condition holds or the time is up.
    bool Until(const std::function<bool()>& done, int timeoutMs = 10000) {
        return FramesUntil([this] { Frame(); }, done, timeoutMs);
    }
    void Frame() {
        for (auto& g : games)
            g->w.Frame(1.0f / 60.0f);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            Frame();
    }

    // `host` creates the room through the title menu, every other game joins it from its room list;
    // all end in the room menu with every player listed.
    void Room(const std::string& roomName, std::vector<Game*> members) {
        Game& host = *members[0];
        host.Do("0 text \"Lobby/Title/Room Name\" \"" + roomName + "\"\n1 click \"Lobby/Title/Create\"");
        ASSERT_TRUE(Until([&] { return host.Menu() == "room"; })) << host.Menu();
        for (size_t i = 1; i < members.size(); ++i) {
            Game& g = *members[i];
            ASSERT_TRUE(Until([&] { return g.Count("Lobby/Title/Rooms/Room List/Room") >= 1; }))
                << g.name << " never listed the room";
            g.Do("0 click \"Lobby/Title/Rooms/Room List/Room\"");
            ASSERT_TRUE(Until([&] { return g.Menu() == "room"; })) << g.name << ": " << g.Menu();
        }
        ASSERT_TRUE(Until([&] {
            for (Game* g : members)
                if (g->Count("Lobby/Room/Players Panel/Players/Player") != int(members.size())) return false;
            return true;
        }));
    }
    // The master starts the match; every member ends in the game scene with its own character.
    void Start(std::vector<Game*> members) {
        members[0]->Do("0 click \"Lobby/Room/Start\"");
        ASSERT_TRUE(Until([&] {
            for (Game* g : members)
                if (g->w.scenes().activeIndex() != 1 || g->Characters().size() != members.size())
                    return false;
            return true;
        })) << "the match did not start everywhere";
    }
};

} // namespace propyard::test
