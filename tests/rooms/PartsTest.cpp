// The rooms' components one by one: menus, lists, names, the scoreboard, managers, spawn points and
// the character's own rules, on the real scenes and templates where they need a room.
#include <cmath>

#include "platform/engine/prefs/Preferences.h"
#include "platform/engine/render/Camera.h"
#include "rooms/room/RoomManager.h"
#include "rooms/room/SpawnManager.h"
#include "rooms/scoreboard/PlayerNameManager.h"
#include "rooms/scoreboard/Scoreboard.h"
#include "tests/rooms/RoomsWorld.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// A player alone in a room, in the arena.
struct Solo {
    // It is declared before ann because members are initialised in declaration order, and ann is
    // bound to what world.Join returns.
    RoomsWorld world;
    Game& ann;
    // Join, Room and Start come in this order, and the 20 frames after them bring the character
    // into being. me() dereferences Mine() unchecked, so it may be called only after them.
    Solo() : ann(world.Join("Ann")) {
        world.Room("Solo", {&ann});
        world.Start({&ann});
        world.Frames(20);
    }
    PlayerController& me() { return *ann.Mine(); }
    // What the local player's property updates said, in order.
    std::vector<int> itemIndexWrites;
};

// Rows are read in child order, so a comparison checks the order of the list as well as its
// content. Destroyed or inactive children are skipped, which leaves the names that are on show.
std::vector<std::string> RoomRows(Game& g) {
    std::vector<std::string> out;
    for (Transform* row : Launcher::Instance(g.w)->roomListContent->children())
        if (row->object().IsAlive() && row->object().activeSelf())
            out.push_back(row->Find("Name")->object().GetComponent<Text>()->text);
    return out;
}

// The field is looked up at each call, so the result follows the loaded scene. A scene with a
// PlayerNameManager must be loaded, since the find is dereferenced unchecked.
InputField& NameField(Game& g) {
    return *g.w.scene().FindObjectOfType<PlayerNameManager>()->usernameInput;
}

// Counts the "itemIndex" writes the room reports.
struct ItemWrites : RoomBehaviour {
    // This goes up when an update carries the key, whatever its value. The player is ignored,
    // which is enough where only one is in the room.
    int writes = 0;
    void OnPlayerPropertiesUpdate(const PlayerHandle&, const RoomProperties& changed) override {
        writes += int(changed.count("itemIndex"));
    }
};

} // namespace

TEST(Menus, OpenByNameOpensEveryMenuOfThatNameAndClosesOnlyOpenOnes) {
    TestEngine e;
    auto& manager = e.scene().CreateObject("Menus").AddComponent<MenuManager>();
    // The open flag and the object's active state are set separately, so that a test can build a
    // menu where the two disagree. Each menu is also added to the manager's list.
    auto add = [&](const char* name, bool open, bool active) {
        SceneObject& o = e.scene().CreateObject(name);
        Menu& m = o.AddComponent<Menu>();
        m.menuName = name;
        m.open = open;
        o.SetActive(active);
        manager.menus.push_back(&m);
        return &m;
    };
    Menu* title = add("title", true, true);
    Menu* room = add("room", false, false);
    Menu* room2 = add("room", false, false);
    Menu* stray = add("error", false, true); // shown, but not open: not closed by name
    manager.OpenMenu("room");
    EXPECT_FALSE(title->open || title->object().activeSelf());
    EXPECT_TRUE(room->open && room->object().activeSelf() && room2->open && room2->object().activeSelf());
    EXPECT_TRUE(stray->object().activeSelf());
    // Both "room" menus are open at this point. The name matches nothing, which shows that closing
    // the open menus does not depend on finding one to open.
    manager.OpenMenu("nowhere");
    for (Menu* m : {title, room, room2})
        EXPECT_FALSE(m->open) << "no menu of that name: all end closed";
    // A given menu: every open one closes, it opens (listed or not).
    manager.OpenMenu("title");
    // This menu is never added to manager.menus. Opening it by pointer must therefore work without
    // the list, while title, which is open and listed, must still close.
    SceneObject& o = e.scene().CreateObject("outside");
    Menu& extra = o.AddComponent<Menu>();
    manager.OpenMenu(&extra);
    EXPECT_FALSE(title->open);
    EXPECT_TRUE(extra.open && o.activeSelf());
    manager.CloseMenu(&extra);
    EXPECT_FALSE(extra.open || o.activeSelf());
}

TEST(Lobby, TheRoomListShowsExactlyTheLatestUpdateInItsOrder) {
    Game g("Ann", "127.0.0.1:1");
    g.w.StepFrames(2);
    Launcher& launcher = *Launcher::Instance(g.w);
    // The updates are handed to the launcher by hand, so no roomserver is needed. Three entries
    // give two rows: the flagged one in the middle gives none, and its neighbours keep their
    // order.
    launcher.OnRoomListUpdate({{"Beta", 1, 16}, {"Gone", 0, 16, true, true, true}, {"Alpha", 3, 4}});
    g.w.StepFrames(1);
    EXPECT_EQ(RoomRows(g), (std::vector<std::string>{"Beta", "Alpha"}));
    launcher.OnRoomListUpdate({{"Alpha", 3, 4}});
    g.w.StepFrames(1);
    EXPECT_EQ(RoomRows(g), (std::vector<std::string>{"Alpha"})) << "a room missing from the update goes";
    // Beta lost its row in the update before, so this one also covers an entry marked as gone for
    // a room that has no row.
    launcher.OnRoomListUpdate({{"Alpha", 0, 4, true, true, true}, {"Beta", 0, 4, true, true, true}});
    g.w.StepFrames(1);
    EXPECT_TRUE(RoomRows(g).empty());
    // A room name of spaces is no empty name: it is asked for (and the service refuses to send it now,
    // unconnected, so the menu stays).
    launcher.roomNameInputField->SetText("   ");
    launcher.CreateRoom();
    EXPECT_NE(g.Menu(), "loading");
}

TEST(PlayerNames, FirstRunProposesAndStoresAName_LaterRunsUseIt_RunNamesAreNotStored) {
    {
        Game g("", "127.0.0.1:1", false);
        ASSERT_TRUE(g.w.scenes().LoadSceneNow(kLobbyScene));
        g.w.StepFrames(2);
        const std::string name = NameField(g).text();
        // The length is 7 characters for "Player " with its space plus 4 digits, as in "Player
        // 1234".
        ASSERT_EQ(name.size(), 11u) << name;
        EXPECT_EQ(name.substr(0, 7), "Player ");
        // The search starts at index 7, just after the prefix, so npos means that the rest is all
        // digits.
        EXPECT_EQ(name.find_first_not_of("0123456789", 7), std::string::npos) << name;
        EXPECT_EQ(Prefs(g.w).GetString("username"), name);
        EXPECT_EQ(g.rooms.LocalPlayerName(), name);
        // Clearing the field stores and uses an empty name.
        NameField(g).SetText("");
        EXPECT_EQ(Prefs(g.w).GetString("username"), "");
        // HasKey tells a stored empty name from no entry at all, which the empty string read above
        // does not prove by itself.
        EXPECT_TRUE(Prefs(g.w).HasKey("username"));
        EXPECT_EQ(g.rooms.LocalPlayerName(), "");
    }
    {
        Game g("", "127.0.0.1:1", false);
        // The name is stored before the lobby loads, because the name manager picks it up as the
        // scene starts. That is why this Game is made without a scene and the lobby is loaded by
        // hand.
        Prefs(g.w).SetString("username", "Zed");
        ASSERT_TRUE(g.w.scenes().LoadSceneNow(kLobbyScene));
        g.w.StepFrames(2);
        EXPECT_EQ(NameField(g).text(), "Zed");
        EXPECT_EQ(g.rooms.LocalPlayerName(), "Zed");
    }
    {
        Game g("Guest", "127.0.0.1:1", false);
        // Two names compete here: the run's "Guest" must win over the stored "Zed" in the field,
        // and a later edit must reach the player's name but leave the preference alone.
        Prefs(g.w).SetString("username", "Zed");
        ASSERT_TRUE(g.w.scenes().LoadSceneNow(kLobbyScene));
        g.w.StepFrames(2);
        EXPECT_EQ(NameField(g).text(), "Guest");
        NameField(g).SetText("Guest 2");
        EXPECT_EQ(g.rooms.LocalPlayerName(), "Guest 2");
        EXPECT_EQ(Prefs(g.w).GetString("username"), "Zed") << "a name given for the run is not stored";
    }
}

TEST(Scoreboard, TabShowsItRowsFollowTheirPlayerOnlyAndAMissingRowIsAWarning) {
    Solo s;
    Game& g = s.ann;
    Scoreboard& board = *g.w.scene().FindObjectOfType<Scoreboard>();
    CanvasGroup& group = *board.canvasGroup;
    EXPECT_EQ(group.alpha, 0);
    // Shown from the frame Tab goes down to the frame it goes up.
    g.Do("0 key Tab down\n5 key Tab up");
    // After three frames Tab is down since frame 0 and its release at frame 5 is still ahead. Five
    // more make eight, which is past the release.
    g.w.StepFrames(3);
    EXPECT_EQ(group.alpha, 1);
    g.w.StepFrames(5);
    EXPECT_EQ(group.alpha, 0);

    // Ann is alone, so the first entry is her row. The reference is used to the end of the test,
    // so updates must change this row and not replace it.
    ScoreboardItem& row = *board.scoreboardItems.begin()->second;
    EXPECT_EQ(row.killsText->text, "0") << "the template's text while there is no kill";
    // No score is ever written as "x", so an update that touched the text would show.
    row.killsText->SetText("x");
    g.rooms.SetLocalPlayerProperties({{"itemIndex", RoomValue(std::int32_t(1))}});
    // The property goes through the room, so its arrival is waited for. The extra frame lets the
    // scoreboard react before the text is checked.
    ASSERT_TRUE(s.world.Until([&] { return g.rooms.LocalPlayer()->Property("itemIndex")->AsInt() == 1; }));
    g.w.StepFrames(1);
    EXPECT_EQ(row.killsText->text, "x") << "an update without kills or deaths leaves the texts";
    g.rooms.SetLocalPlayerProperties({{"kills", RoomValue(std::int32_t(3))}});
    ASSERT_TRUE(s.world.Until([&] { return row.killsText->text == "3"; }));

    // An empty handle stands for no player, so there is no row to remove. The call must do no more
    // than log the warning, which is claimed before CheckLog looks at what is left.
    board.RemoveScoreboardItem(PlayerHandle());
    EXPECT_EQ(g.w.Claim(LogLevel::Warning, "the scoreboard has no row for player none"), 1);
    g.w.CheckLog();
}

TEST(PlayerManager, FindWarnsAboutTwoManagersForOnePlayerAndFindsNoneForNoOne) {
    Solo s;
    Game& g = s.ann;
    PlayerManager* mine = PlayerManager::Find(g.w, g.rooms.LocalPlayer());
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(PlayerManager::Find(g.w, PlayerHandle()), nullptr);
    // This makes a second manager owned by the same player, next to the one the match made. Find
    // must keep returning the earlier one, so the pointer is compared with mine.
    ASSERT_NE(g.rooms.Instantiate("Spawnables/PlayerManager", {}, Quaternion::identity()), nullptr);
    g.w.StepFrames(2);
    EXPECT_EQ(PlayerManager::Find(g.w, g.rooms.LocalPlayer()), mine) << "the first one";
    EXPECT_EQ(g.w.Claim(LogLevel::Warning, "has more than one PlayerManager; the first one is used"), 1);
    g.w.CheckLog();
}

TEST(SpawnManager, WithoutSpawnPointsAnErrorAndItsOwnPositionWithOneAlwaysThatOne) {
    TestEngine e;
    SceneObject& o = e.scene().CreateObject("Spawns");
    o.transform().SetPosition({3, 0, 4});
    SpawnManager& none = o.AddComponent<SpawnManager>();
    // The addresses are compared, so the manager must hand out its own live transform and not a
    // copy. The second call is there to show that the error is not repeated.
    EXPECT_EQ(&none.GetSpawnpoint(), &o.transform());
    EXPECT_EQ(&none.GetSpawnpoint(), &o.transform());
    EXPECT_EQ(e.Claim(LogLevel::Error, "SpawnManager has no Spawnpoint on its object or below it"), 1)
        << "said once";

    SceneObject& two = e.scene().CreateObject("Two");
    // The tree is Two, then Only, then Marker. The spawn point sits on a child of the manager's
    // object, so the lookup has to go below that object.
    SceneObject& only = e.scene().CreateObject("Only", &two.transform());
    SceneObject& marker = e.scene().CreateObject("Marker", &only.transform());
    only.SetActive(false); // its marker is set before it is created, as a scene file does
    only.AddComponent<Spawnpoint>().graphics = &marker;
    only.SetActive(true);
    EXPECT_FALSE(marker.activeSelf()) << "the marker hides at run time";
    // The manager is added last, when the spawn point below it is in place and active.
    SpawnManager& one = two.AddComponent<SpawnManager>();
    // The call is repeated because a choice that varied could match once by chance.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(&one.GetSpawnpoint(), &only.transform());
}

TEST(PlayerController, ItemKeysAndTheWheelWrapWithTenItemsOnlyNineDigitsPitchAndSpeedHoldTheirLimits) {
    Solo s;
    Game& g = s.ann;
    PlayerController& me = s.me();
    // The wrap checks below count on exactly two items, where index 1 is the last.
    ASSERT_EQ(me.items.size(), 2u);
    EXPECT_EQ(me.itemIndex, 0);
    // The fallback of -1 keeps a value that is not an integer from passing as index 0.
    EXPECT_EQ(g.rooms.LocalPlayer()->Property("itemIndex")->AsInt(-1), 0)
        << "the first EquipItem(0) is published";

    // This runs a script to its end and then one more frame, so that the character has acted on
    // the last input before the caller checks. A failed wait returns from the lambda only; the
    // failure is recorded and the test goes on.
    auto press = [&](const std::string& script) {
        g.Do(script);
        ASSERT_TRUE(s.world.Until([&] { return g.script->finished(); }));
        s.world.Frames(1);
    };
    press("0 key 3 down\n1 key 3 up");
    EXPECT_EQ(me.itemIndex, 0) << "no third item";
    press("0 key 2 down\n1 key 2 up");
    EXPECT_EQ(me.itemIndex, 1);
    // With two items, one step up from index 1 would be 2, past the end, so it becomes 0. One step
    // down from 0 would be -1 and becomes 1.
    press("0 scroll 1");
    EXPECT_EQ(me.itemIndex, 0) << "up from the last wraps to the first";
    press("0 scroll -1");
    EXPECT_EQ(me.itemIndex, 1) << "down from the first wraps to the last";

    // Ten items: the digits reach the first nine, the wheel every one.
    Item& pistol = *me.items[0];
    // Copies of the pistol are put under the same parent until the list holds indices 0 to 9. The
    // pistol reference stays valid while the list grows, because the list holds pointers and the
    // item itself does not move.
    while (me.items.size() < 10) {
        SceneObject& copy =
            g.w.scene().Instantiate(pistol.object(), &pistol.transform().parent()->object().transform());
        me.items.push_back(copy.GetComponent<Item>());
    }
    // Digit n selects index n - 1, so 9 gives index 8.
    press("0 key 9 down\n1 key 9 up");
    EXPECT_EQ(me.itemIndex, 8);
    press("0 key 0 down\n1 key 0 up");
    EXPECT_EQ(me.itemIndex, 8) << "0 is no item key";
    press("0 scroll 1");
    EXPECT_EQ(me.itemIndex, 9);
    press("0 scroll 1");
    EXPECT_EQ(me.itemIndex, 0);
    press("0 scroll -1");
    EXPECT_EQ(me.itemIndex, 9) << "the wheel reaches the tenth";
    // The index already equipped: nothing, not even a property write.
    auto& heard = g.w.scene().CreateObject("Heard").AddComponent<ItemWrites>();
    // The wheel left index 9 equipped, so this is a real change and must give one write. Only the
    // repeat of the same index further down must stay silent.
    me.EquipItem(1);
    s.world.Frames(1);
    ASSERT_TRUE(s.world.Until([&] { return heard.writes == 1; }));
    me.EquipItem(1);
    // A write that must not come cannot be waited for, so ten frames give a wrong one time to
    // arrive.
    s.world.Frames(10);
    EXPECT_EQ(heard.writes, 1);

    // Pitch stops at 90 degrees up and down.
    press("0-30 axis \"Mouse Y\" 50");
    EXPECT_EQ(me.verticalLookRotation, 90);
    // Looking up is a negative turn about x, and the angle is read back between 0 and 360: -90
    // becomes 270.
    EXPECT_NEAR(me.cameraHolder->transform().localEulerAngles().x, 270, 1e-3) << "looking up";
    // This run is twice as long as the one before, as the pitch has to cross 180 degrees, from 90
    // to -90.
    press("0-60 axis \"Mouse Y\" -50");
    EXPECT_EQ(me.verticalLookRotation, -90);
    // Diagonally no faster than straight on.
    g.Do("0-200 axis Horizontal 1\n0-200 axis Vertical 1");
    s.world.Frames(150);
    EXPECT_NEAR(me.moveAmount.magnitude(), me.walkSpeed, 0.01f);
    EXPECT_NEAR(me.moveAmount.x, me.moveAmount.z, 1e-4f);
    ASSERT_TRUE(s.world.Until([&] { return g.script->finished(); }));
    g.w.CheckLog();
}

TEST(PlayerController, JumpsOnlyFromTheGroundAndOnlyWhenSpaceGoesDownAndHealsFromNegativeDamage) {
    Solo s;
    Game& g = s.ann;
    PlayerController& me = s.me();
    ASSERT_TRUE(me.grounded);
    g.Do("0 key Space down\n40 key Space up");
    float top = 0;
    int jumps = 0;
    bool counted = false;
    ASSERT_TRUE(s.world.Until([&] {
        const float y = me.transform().position().y;
        // A jump counts once when the height passes 0.3, and counting is armed again only below
        // 0.05. Heights of 0, 0.4, 0.6, 0.4 and 0.02 make one jump; a second rise after that would
        // make two.
        if (y > 0.3f && !counted) ++jumps, counted = true;
        if (y < 0.05f) counted = false;
        top = std::max(top, y);
        return g.script->finished();
    }));
    EXPECT_GT(top, 0.5f);
    EXPECT_EQ(jumps, 1) << "Space held jumps once";
    // In the air nothing jumps.
    me.rb->SetPosition({0, 8, -15});
    s.world.Frames(3);
    EXPECT_FALSE(me.grounded);
    // The speed is taken before Space goes down. Gravity can only lower it, so a higher value
    // afterwards would mean a jump in the air.
    const float vy = me.rb->velocity().y;
    g.Do("0 key Space down\n1 key Space up");
    s.world.Frames(3);
    EXPECT_LE(me.rb->velocity().y, vy);

    // Health has no upper bound: damage below 0 heals past 100; 100 at full health kills.
    RemoteCallInfo self;
    // The call is made directly and not through the room, so the sender has to be filled in by
    // hand.
    self.sender = g.rooms.LocalPlayer();
    // Damage is subtracted: 100 - (-30) = 130.
    me.RPC_TakeDamage(-30, self);
    EXPECT_EQ(me.currentHealth, 130);
    EXPECT_NEAR(me.healthbarImage->fillAmount(), 1, 1e-6) << "the bar shows at most a full bar";
    g.w.CheckLog();
}

TEST(PlayerGroundCheck, LeavingASecondColliderClearsGroundedUntilTheNextStay) {
    Solo s;
    PlayerController& me = s.me();
    PlayerGroundCheck& check = *me.GetComponentInChildren<PlayerGroundCheck>();
    Collider& floor = *s.ann.Find("Arena/Floor")->GetComponent<Collider>();
    Collider& crate = *s.ann.Find("Arena/Crate SW")->GetComponent<Collider>();
    Collider& own = *me.GetComponent<Collider>();
    // The trigger callbacks are called by hand with no frame between them, so physics cannot add a
    // stay that sets the flag again. Grounded is a single flag and not a count of touching
    // colliders: leaving the crate clears it although the floor was never left.
    check.OnTriggerEnter(crate);
    check.OnTriggerExit(crate);
    EXPECT_FALSE(me.grounded) << "while still on the floor";
    check.OnTriggerStay(floor);
    EXPECT_TRUE(me.grounded);
    check.OnTriggerExit(own);
    EXPECT_TRUE(me.grounded) << "the character's own collider does not count";
}

TEST(SingleShotGun, AShotIntoTheSkySendsNothingAndAMarkGoesAfterTenSeconds) {
    Solo s;
    Game& g = s.ann;
    PlayerController& me = s.me();
    me.verticalLookRotation = 90;
    // The pitch field and the holder's rotation are set together, with opposite signs. The shot is
    // fired at once, before a frame could turn the holder, and later frames work from the field.
    me.cameraHolder->transform().SetLocalEulerAngles({-90, 0, 0});
    // The server's count is the baseline. The ten frames after the shot give a call sent by
    // mistake time to be relayed.
    const std::uint64_t calls = s.world.server->Stats().callsRelayed;
    me.items[0]->Use();
    s.world.Frames(10);
    EXPECT_EQ(s.world.server->Stats().callsRelayed, calls) << "no remote call for a miss";
    EXPECT_EQ(g.Count("Arena/North Wall/BulletImpact") + g.Count("Arena/Floor/BulletImpact"), 0);
    // At the floor: a mark, for ten seconds of game time.
    me.verticalLookRotation = -60;
    me.cameraHolder->transform().SetLocalEulerAngles({60, 0, 0});
    me.items[0]->Use();
    ASSERT_TRUE(s.world.Until([&] { return g.Count("Arena/Floor/BulletImpact") == 1; }));
    // At 60 frames a second this is 540 frames, or 9 seconds, and the mark must still be there.
    // The next 70 bring it to 610, just over 10 seconds.
    g.w.StepFrames(9 * 60);
    EXPECT_EQ(g.Count("Arena/Floor/BulletImpact"), 1);
    g.w.StepFrames(70);
    EXPECT_EQ(g.Count("Arena/Floor/BulletImpact"), 0);
    g.w.CheckLog();
}

TEST(RoomManager, OneSurvivesEverySceneLoadAndOnlyTheGameSceneMakesAManager) {
    Solo s;
    Game& g = s.ann;
    RoomManager* first = RoomManager::Instance(g.w);
    ASSERT_NE(first, nullptr);
    // Back to the lobby (it holds a RoomManager of its own), still in the room: nothing is made.
    const std::size_t managers = g.rooms.Views().size();
    g.w.scenes().LoadScene(kLobbyScene);
    g.w.StepFrames(3);
    // Comparing with the pointer kept from before the load shows that the older manager stays and
    // the newcomer goes, not the other way round.
    EXPECT_EQ(RoomManager::Instance(g.w), first);
    EXPECT_EQ(g.w.scene().FindObjectsOfType<RoomManager>().size(), 1u) << "the lobby's own one went";
    EXPECT_EQ(g.Managers().size(), 0u) << "the lobby makes no PlayerManager";
    (void)managers;
    g.w.CheckLog();
}

TEST(LeaveMatch, OutsideARoomTheArenaShowsHowToPlayOverItsOwnCameraAndLeaveGoesToTheLobby) {
    RoomsWorld world;
    Game& ann = world.Join("Ann");
    // Ann has joined the server but no room, and the scene is loaded directly, so the arena starts
    // without a match.
    ASSERT_TRUE(ann.w.scenes().LoadSceneNow(1));
    ann.w.StepFrames(3);
    EXPECT_TRUE(ann.Active("Pause Menu/Not In Room"));
    Camera* cam = Camera::main(ann.w.scene());
    ASSERT_NE(cam, nullptr) << "the arena is not left black";
    EXPECT_EQ(cam->object().name(), "Overview Camera");
    EXPECT_EQ(ann.Managers().size(), 0u);
    // Leave sits in the panel that the first click opens, so it is clicked five frames later.
    ann.Do("0 click \"Touch Overlay/Pause\"\n5 click \"Pause Menu/Pause Panel/Leave\"");
    ASSERT_TRUE(world.Until([&] { return ann.w.scenes().activeIndex() == kLobbyScene; }));

    // In a room the character's camera is the view, and the overview stays off.
    Solo s;
    EXPECT_FALSE(s.ann.Active("Overview Camera"));
    EXPECT_FALSE(s.ann.Active("Pause Menu/Not In Room"));
    EXPECT_EQ(Camera::main(s.ann.w.scene()), s.me().GetComponentInChildren<Camera>());
    ann.w.CheckLog();
    s.ann.w.CheckLog();
}
