// The lobby as players meet it: several games in this process against one room server, driven by
// scripted input on the real lobby scene.
#include "platform/engine/prefs/Preferences.h"
#include "platform/engine/ui/EventSystem.h"
#include "platform/engine/ui/Selectable.h"
#include "tests/rooms/RoomsWorld.h"

using namespace propyard;
using namespace propyard::test;

TEST(Lobby, ConnectsJoinsTheLobbyAndShowsTheTitleMenuWithTheName) {
    RoomsWorld world;
    Game& ann = world.Add("Ann");
    EXPECT_EQ(ann.Menu(), "connecting") << "the scene starts with its connecting menu";
    ASSERT_TRUE(world.Until([&] { return ann.Menu() == "title"; })) << ann.Menu();
    for (const char* line : {"Connecting to Master", "Connected to Master", "Joined Lobby"})
        EXPECT_EQ(ann.w.Count(LogLevel::Info, line), 1) << line;
    EXPECT_EQ(ann.Find("Lobby/Title/Name")->GetComponent<InputField>()->text(), "Ann") << "--name shows";
    EXPECT_EQ(ann.rooms.LocalPlayerName(), "Ann");
    EXPECT_EQ(ann.Find("Lobby/Title/Room Name")->GetComponent<InputField>()->text(), "Ann's room")
        << "a room name to start from";
    EXPECT_EQ(ann.TextAt("Lobby/Title/Server Status"), "Rooms on " + world.Address());
    EXPECT_FALSE(ann.Find("Lobby/Title/Toggle LAN")->GetComponent<Toggle>()->interactable)
        << "only a server this game runs can be opened to the network";
    ann.w.CheckLog();
}

TEST(Lobby, ARoomIsCreatedListedJoinedAndOnlyItsMasterSeesStart) {
    RoomsWorld world;
    Game& ann = world.Join("Ann");
    Game& bo = world.Join("Bo");
    Game& cy = world.Join("Cy");

    // An empty name asks for nothing; the title menu stays.
    ann.Do("0 text \"Lobby/Title/Room Name\" \"\"\n1 click \"Lobby/Title/Create\"");
    world.Frames(5);
    EXPECT_EQ(ann.Menu(), "title");
    EXPECT_EQ(ann.rooms.InRoom(), false);

    ann.Do("0 text \"Lobby/Title/Room Name\" \"Friday game\"\n1 click \"Lobby/Title/Create\"");
    ASSERT_TRUE(world.Until([&] { return ann.Menu() == "loading"; }));
    ASSERT_TRUE(world.Until([&] { return ann.Menu() == "room"; }));
    EXPECT_EQ(ann.TextAt("Lobby/Room/Room Name"), "Friday game");
    EXPECT_TRUE(ann.Active("Lobby/Room/Start")) << "the master client sees Start";

    // The others list it, with how full it is.
    ASSERT_TRUE(world.Until([&] { return bo.Count("Lobby/Title/Rooms/Room List/Room") == 1; }));
    EXPECT_EQ(bo.TextAt("Lobby/Title/Rooms/Room List/Room/Name"), "Friday game");
    EXPECT_EQ(bo.TextAt("Lobby/Title/Rooms/Room List/Room/Players"), "1/16");
    for (Game* g : {&bo, &cy}) {
        ASSERT_TRUE(world.Until([&] { return g->Count("Lobby/Title/Rooms/Room List/Room") == 1; }));
        g->Do("0 click \"Lobby/Title/Rooms/Room List/Room\"");
        ASSERT_TRUE(world.Until([&] { return g->Menu() == "room"; })) << g->name;
        EXPECT_FALSE(g->Active("Lobby/Room/Start")) << g->name << " is no master client";
    }
    ASSERT_TRUE(world.Until([&] {
        return ann.Count("Lobby/Room/Players Panel/Players/Player") == 3 &&
               bo.Count("Lobby/Room/Players Panel/Players/Player") == 3 &&
               cy.Count("Lobby/Room/Players Panel/Players/Player") == 3;
    }));
    // The rows show the names in the order of joining.
    std::vector<std::string> names;
    for (Transform* row : bo.Find("Lobby/Room/Players Panel/Players")->transform().children())
        if (row->object().activeInHierarchy())
            names.push_back(row->Find("Name")->object().GetComponent<Text>()->text);
    EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Bo", "Cy"}));

    // The master leaves: "loading" until the room is left, then "title" without a player row; the next
    // master gets Start, and every other row stays.
    ann.Do("0 click \"Lobby/Room/Leave\"");
    ASSERT_TRUE(world.Until([&] { return ann.Menu() == "loading"; }));
    ASSERT_TRUE(world.Until([&] { return ann.Menu() == "title"; }));
    world.Frames(2);
    EXPECT_EQ(ann.Count("Lobby/Room/Players Panel/Players/Player"), 0);
    ASSERT_TRUE(world.Until([&] { return bo.Active("Lobby/Room/Start"); })) << "Bo is the master client now";
    EXPECT_FALSE(cy.Active("Lobby/Room/Start"));
    ASSERT_TRUE(world.Until([&] { return cy.Count("Lobby/Room/Players Panel/Players/Player") == 2; }));
    // Ann sees the room again, with two players in it.
    ASSERT_TRUE(
        world.Until([&] { return ann.TextAt("Lobby/Title/Rooms/Room List/Room/Players") == "2/16"; }));

    // Creating a room under a name that is taken: the error menu, and back to the title.
    ann.Do("0 text \"Lobby/Title/Room Name\" \"Friday game\"\n1 click \"Lobby/Title/Create\"");
    ASSERT_TRUE(world.Until([&] { return ann.Menu() == "error"; }));
    EXPECT_EQ(ann.TextAt("Lobby/Error/Message"), "Room Creation Failed: room name taken");
    EXPECT_EQ(ann.w.Claim(LogLevel::Error, "Room Creation Failed: room name taken"), 1);
    ann.Do("0 click \"Lobby/Error/Back\"");
    ASSERT_TRUE(world.Until([&] { return ann.Menu() == "title"; }));
    for (Game* g : {&ann, &bo, &cy})
        g->w.CheckLog();
}

TEST(Lobby, ARefusedJoinAndAKilledServerEndInTheErrorMenuWithAWayBack) {
    roomservice::ServerSettings settings;
    settings.limits.maxPlayersPerRoom = 1;
    RoomsWorld world(settings);
    Game& ann = world.Join("Ann");
    Game& bo = world.Join("Bo");
    ann.Do("0 text \"Lobby/Title/Room Name\" \"Solo\"\n1 click \"Lobby/Title/Create\"");
    ASSERT_TRUE(world.Until([&] { return ann.Menu() == "room"; }));
    ASSERT_TRUE(world.Until([&] { return bo.Count("Lobby/Title/Rooms/Room List/Room") == 1; }));
    bo.Do("0 click \"Lobby/Title/Rooms/Room List/Room\"");
    ASSERT_TRUE(world.Until([&] { return bo.Menu() == "error"; })) << bo.Menu();
    EXPECT_EQ(bo.TextAt("Lobby/Error/Message"), "Joining the Room Failed: Room full");
    bo.Do("0 click \"Lobby/Error/Back\"");
    ASSERT_TRUE(world.Until([&] { return bo.Menu() == "title"; }));

    // The server goes: in the room and in the lobby, the error menu says why.
    world.server->Stop("maintenance");
    ASSERT_TRUE(world.Until([&] { return ann.Menu() == "error" && bo.Menu() == "error"; }));
    EXPECT_EQ(ann.TextAt("Lobby/Error/Message"), "Server closed: maintenance");
    EXPECT_EQ(ann.Count("Lobby/Room/Players Panel/Players/Player"), 0);
    // Back tries again; with no server there, it says so again.
    world.server.reset();
    roomservice::ClientSettings quick;
    quick.connectTimeoutMs = 500;
    bo.rooms.SetClientSettings(quick);
    bo.Do("0 click \"Lobby/Error/Back\"");
    ASSERT_TRUE(world.Until([&] { return bo.Menu() == "connecting"; }));
    ASSERT_TRUE(world.Until([&] { return bo.Menu() == "error"; }, 15000));
    EXPECT_EQ(bo.TextAt("Lobby/Error/Message").rfind("Server unreachable", 0), 0u)
        << bo.TextAt("Lobby/Error/Message");
    ann.w.CheckLog();
    bo.w.CheckLog();
}

// The lobby by gamepad alone: the menus take the focus when they open, the d-pad moves it, A presses.
TEST(Lobby, AGamepadCreatesJoinsStartsAndLeaves) {
    RoomsWorld world;
    Game& ann = world.Join("Ann");
    Game& bo = world.Join("Bo");
    ann.Do("0 pad A down\n2 pad A up");
    ASSERT_TRUE(world.Until([&] { return ann.Menu() == "room"; })) << ann.Menu();
    EXPECT_EQ(ann.TextAt("Lobby/Room/Room Name"), "Ann's room");
    ASSERT_TRUE(world.Until([&] { return bo.Count("Lobby/Title/Rooms/Room List/Room") == 1; }));
    bo.Do("0 pad DpadRight down\n2 pad DpadRight up\n6 pad A down\n8 pad A up");
    ASSERT_TRUE(world.Until([&] { return bo.Menu() == "room"; })) << bo.Menu();
    // The master's focus is on Start, everyone else's on Leave.
    ASSERT_TRUE(world.Until([&] { return ann.Count("Lobby/Room/Players Panel/Players/Player") == 2; }));
    const auto focus = [](Game& g) {
        Selectable* s = EventSystem::Current(g.w)->currentSelected();
        return s ? s->object().Path() : std::string("nothing");
    };
    EXPECT_EQ(focus(ann), "Lobby/Room/Start");
    EXPECT_EQ(focus(bo), "Lobby/Room/Leave");
    ann.Do("0 pad A down\n2 pad A up");
    ASSERT_TRUE(world.Until([&] {
        return ann.w.scenes().activeIndex() == 1 && bo.w.scenes().activeIndex() == 1 &&
               bo.Characters().size() == 2;
    }));
    // Start pauses with the focus on Resume, as every menu opens on its first button; the first d-pad
    // press moves down to Leave; A leaves for the lobby.
    bo.Do("0 pad Start down\n2 pad Start up");
    ASSERT_TRUE(world.Until([&] { return focus(bo) == "Pause Menu/Pause Panel/Resume"; })) << focus(bo);
    bo.Do("0 pad DpadDown down\n2 pad DpadDown up");
    ASSERT_TRUE(world.Until([&] { return focus(bo) == "Pause Menu/Pause Panel/Leave"; })) << focus(bo);
    bo.Do("0 pad A down\n2 pad A up");
    ASSERT_TRUE(world.Until([&] {
        return bo.w.scenes().activeIndex() == kLobbyScene && bo.Menu() == "title";
    })) << bo.Menu();
    ann.w.CheckLog();
    bo.w.CheckLog();
}

// The server to play on, named in the lobby: stored, used at once, and the way out of an error menu
// whose server has gone.
TEST(Lobby, TheServerFieldNamesTheServerToPlayOnAndIsStored) {
    RoomsWorld world;
    RoomsWorld other;
    world.games.push_back(std::make_unique<Game>("Ann", "", false));
    Game& ann = *world.games.back();
    ann.rooms.SetServerSetting(world.Address());
    ASSERT_TRUE(ann.w.scenes().LoadSceneNow(kLobbyScene));
    ASSERT_TRUE(world.Until([&] { return ann.Menu() == "title"; })) << ann.Menu();
    EXPECT_EQ(ann.Find("Lobby/Title/Server")->GetComponent<InputField>()->text(), world.Address());

    ann.Do("0 text \"Lobby/Title/Server\" \"no:such:port\"");
    ASSERT_TRUE(world.Until([&] { return ann.Menu() == "error"; }));
    EXPECT_EQ(ann.TextAt("Lobby/Error/Message").rfind("Bad server address: no:such:port", 0), 0u)
        << ann.TextAt("Lobby/Error/Message");
    EXPECT_EQ(ann.rooms.serverSetting(), world.Address()) << "nothing stored";
    EXPECT_EQ(ann.Find("Lobby/Error/Server")->GetComponent<InputField>()->text(), world.Address());

    // Another server, from the error menu: the lobby goes there.
    ann.Do("0 text \"Lobby/Error/Server\" \"" + other.Address() + "\"");
    ASSERT_TRUE(world.Until([&] {
        return ann.Menu() == "title" && ann.rooms.status().server == other.Address();
    })) << ann.Menu()
        << " " << ann.rooms.status().server;
    EXPECT_EQ(ann.rooms.serverSetting(), other.Address());
    EXPECT_EQ(ann.TextAt("Lobby/Title/Server Status"), "Rooms on " + other.Address());
    EXPECT_EQ(other.server->Stats().clients, 1u);
    // A server given on the command line wins, and shows read-only.
    Game& bo = world.Add("Bo");
    ASSERT_TRUE(world.Until([&] { return bo.Menu() == "title"; }));
    EXPECT_TRUE(bo.Find("Lobby/Title/Server")->GetComponent<InputField>()->readOnly);
    ann.w.CheckLog();
    bo.w.CheckLog();
}

// With no server named, the lobby says what it does while it looks for one on this machine and starts
// one in the game; the title menu's toggle opens that server to the local network, says so, and is
// remembered; a second game on the machine joins the first one's rooms.
TEST(Lobby, TheGamesOwnServerStartsWhenNoneAnswersAndOpensToTheNetworkFromTheToggle) {
    const std::uint16_t port = FreeLoopbackPort();
    RoomsWorld world;
    auto local = [&](const std::string& name) -> Game& {
        world.games.push_back(std::make_unique<Game>(name, "", false));
        Game& g = *world.games.back();
        g.rooms.SetLocalPort(port);
        g.rooms.SetLocalProbeTimeoutMs(200);
        EXPECT_TRUE(g.w.scenes().LoadSceneNow(kLobbyScene));
        return g;
    };
    Game& ann = local("Ann");
    std::vector<std::string> said;
    ASSERT_TRUE(world.Until([&] {
        const std::string t = ann.TextAt("Lobby/Connecting/Status");
        if (ann.Active("Lobby/Connecting/Status") && (said.empty() || said.back() != t)) said.push_back(t);
        return ann.Menu() == "title";
    }));
    const std::string at = "127.0.0.1:" + std::to_string(port);
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(said[0], "Looking for a room server on this machine...");
    EXPECT_EQ(said[1], "No server answered: starting one in this game (" + at + ")...");
    EXPECT_EQ(ann.TextAt("Lobby/Title/Server Status"), "This game serves the rooms on this machine only");
    ASSERT_TRUE(ann.Find("Lobby/Title/Toggle LAN")->GetComponent<Toggle>()->interactable);

    Game& bo = local("Bo");
    ASSERT_TRUE(world.Until([&] { return bo.Menu() == "title"; }));
    EXPECT_EQ(bo.TextAt("Lobby/Title/Server Status"), "Rooms on " + at) << "the first game's server";
    EXPECT_FALSE(bo.Find("Lobby/Title/Toggle LAN")->GetComponent<Toggle>()->interactable);

    ann.Do("0 click \"Lobby/Title/Toggle LAN\"");
    ASSERT_TRUE(world.Until([&] { return ann.Menu() == "connecting"; }));
    ASSERT_TRUE(world.Until([&] { return ann.Menu() == "title"; }));
    EXPECT_TRUE(ann.rooms.openToLan());
    EXPECT_EQ(Prefs(ann.w).GetInt("Room Server Open"), 1) << "remembered";
    EXPECT_EQ(ann.TextAt("Lobby/Title/Server Status")
                  .rfind("Open to the local network: others join with --room-server ", 0),
              0u)
        << ann.TextAt("Lobby/Title/Server Status");
    // Bo, on the restarted server's old connection, is told and comes back with Back.
    ASSERT_TRUE(world.Until([&] { return bo.Menu() == "error"; }));
    bo.Do("0 click \"Lobby/Error/Back\"");
    ASSERT_TRUE(world.Until([&] { return bo.Menu() == "title"; }));
    ann.w.CheckLog();
    bo.w.CheckLog();
}
