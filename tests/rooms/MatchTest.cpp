// A match as players meet it: three games in this process in one room, started from the lobby,
// playing the real arena by touch, gamepad, mouse and keyboard through scripted input.
#include <cmath>

#include "platform/engine/render/Camera.h"
#include "platform/engine/render/MeshRenderer.h"
#include "platform/engine/render/TextMesh.h"
#include "rooms/scoreboard/Scoreboard.h"
#include "tests/rooms/RoomsWorld.h"
#include "tests/support/UdpRelay.h"

using namespace propyard;
using namespace propyard::test;

namespace {

constexpr const char* kBoard = "Scoreboard/Panel/Rows/Row";

// Places the owner's character (on its own client) and turns it to face `look`.
void Place(PlayerController& c, Vector3 at, float yaw = 0) {
    c.rb->SetPosition(at);
    c.rb->SetRotation(Quaternion::Euler(0, yaw, 0));
    c.rb->SetVelocity({});
}

// Turns the owner's character so that the centre of its view lies on `point`.
void AimAt(PlayerController& c, Vector3 point) {
    for (int i = 0; i < 3; ++i) {
        Camera* cam = c.GetComponentInChildren<Camera>();
        ASSERT_NE(cam, nullptr);
        const Vector3 d = point - cam->transform().position();
        const float yaw = std::atan2(d.x, d.z) * Maths::Rad2Deg;
        const float pitch = std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)) * Maths::Rad2Deg;
        c.rb->SetRotation(Quaternion::Euler(0, yaw, 0));
        c.verticalLookRotation = pitch;
        c.cameraHolder->transform().SetLocalEulerAngles({-pitch, 0, 0});
    }
}

// The row of `player` on a game's scoreboard: its kills and deaths texts.
std::pair<std::string, std::string> Score(Game& g, const std::string& player) {
    for (ScoreboardItem* row : g.w.scene().FindObjectsOfType<ScoreboardItem>())
        if (row->usernameText && row->usernameText->text == player)
            return {row->killsText->text, row->deathsText->text};
    return {"?", "?"};
}

struct Match {
    RoomsWorld world;
    Game& ann;
    Game& bo;
    Game& cy;
    Match() : ann(world.Join("Ann")), bo(world.Join("Bo")), cy(world.Join("Cy")) {
        world.Room("Arena night", {&ann, &bo, &cy});
        world.Start({&ann, &bo, &cy});
    }
    std::vector<Game*> all() { return {&ann, &bo, &cy}; }
    // Ann's and Bo's characters face each other across a clear stretch of the arena, as every client
    // sees them.
    void Face() {
        Place(*ann.Mine(), {-4, 0.05f, -16}, 90);
        Place(*bo.Mine(), {4, 0.05f, -16}, -90);
        ASSERT_TRUE(world.Until([&] {
            PlayerController* b = ann.CopyOf(bo);
            PlayerController* a = bo.CopyOf(ann);
            return a && b && Vector3::Distance(b->transform().position(), {4, 0.05f, -16}) < 0.05f &&
                   Vector3::Distance(a->transform().position(), {-4, 0.05f, -16}) < 0.05f;
        }));
        AimAt(*ann.Mine(), ann.CopyOf(bo)->transform().position() + Vector3(0, 1.2f, 0));
    }
};

} // namespace

TEST(Match, StartLoadsTheArenaEverywhereWithAManagerPerPlayerAndOneOwnCharacter) {
    Match m;
    for (Game* g : m.all()) {
        SCOPED_TRACE(g->name);
        EXPECT_EQ(g->w.scenes().activeIndex(), 1);
        EXPECT_EQ(g->Managers().size(), 3u);
        EXPECT_EQ(g->Characters().size(), 3u);
        EXPECT_EQ(g->MineCount(), 1);
        int withController = 0;
        for (PlayerManager* pm : g->Managers())
            withController += pm->controller ? 1 : 0;
        EXPECT_EQ(withController, 1) << "only the owner's manager holds its character";
        ASSERT_TRUE(m.world.Until([&] { return g->Count(kBoard) == 3; }));
        // Other players' characters have no camera or interface here, and carry their owner's name.
        for (PlayerController* c : g->Characters()) {
            if (c == g->Mine()) continue;
            EXPECT_EQ(c->GetComponentInChildren<Camera>(), nullptr);
            EXPECT_FALSE(c->ui);
        }
        EXPECT_EQ(Camera::main(g->w.scene()), g->Mine()->GetComponentInChildren<Camera>());
        // The owner looks out of its own head: its body only casts a shadow, and the visor in front of
        // its camera is not drawn; everyone else's are, and the held gun is drawn for its owner.
        for (PlayerController* c : g->Characters()) {
            const bool mine = c == g->Mine();
            auto* body = c->transform().Find("Body")->object().GetComponent<MeshRenderer>();
            auto* visor = c->transform().Find("Visor")->object().GetComponent<MeshRenderer>();
            EXPECT_EQ(body->shadowCastingMode == ShadowCastingMode::ShadowsOnly, mine);
            EXPECT_EQ(visor->enabled(), !mine);
        }
        auto* pistol = g->Mine()->transform().Find("CameraHolder/Items/Pistol/Pistol Model/Slide");
        ASSERT_NE(pistol, nullptr);
        EXPECT_EQ(pistol->object().GetComponent<MeshRenderer>()->shadowCastingMode, ShadowCastingMode::On);
        EXPECT_FALSE(g->Active("PlayerController/Name Tag") && g->Count("PlayerController/Name Tag") == 3)
            << "a player's own tag is hidden";
        EXPECT_EQ(g->Count("PlayerController/Name Tag"), 2);
    }
    PlayerController* annOnBo = m.bo.CopyOf(m.ann);
    ASSERT_NE(annOnBo, nullptr);
    EXPECT_EQ(annOnBo->transform().Find("Name Tag")->object().GetComponent<TextMesh>()->text, "Ann");
    for (Game* g : m.all())
        g->w.CheckLog();
}

TEST(Match, ShotsDamageThroughTheOwnerThreeRifleHitsKillAndEveryScoreboardShowsIt) {
    Match m;
    m.Face();
    // The rifle: by touch, the arrow that stands for the wheel.
    m.ann.Do("0 click \"Touch Overlay/Next Item\"");
    ASSERT_TRUE(m.world.Until([&] { return m.ann.Mine()->itemIndex == 1; }));
    // The equipped item follows on the other copies.
    for (Game* g : {&m.bo, &m.cy}) {
        ASSERT_TRUE(m.world.Until([&] { return g->CopyOf(m.ann)->itemIndex == 1; })) << g->name;
        PlayerController* copy = g->CopyOf(m.ann);
        EXPECT_TRUE(copy->items[1]->itemGameObject->activeSelf());
        EXPECT_FALSE(copy->items[0]->itemGameObject->activeSelf());
    }
    const int boCharacter = m.bo.Mine()->view->viewId();
    // Three hits of 40 by touch: FIRE.
    for (float left : {60.0f, 20.0f}) {
        m.ann.Do("0 click \"Touch Overlay/Fire\"");
        ASSERT_TRUE(m.world.Until([&] {
            return m.bo.Mine()->currentHealth == left && m.ann.script->finished();
        })) << m.bo.Mine()->currentHealth;
        EXPECT_NEAR(m.bo.Mine()->healthbarImage->fillAmount(), left / 100, 1e-5);
        EXPECT_EQ(m.ann.CopyOf(m.bo)->currentHealth, 100) << "the shooter's copy keeps no health";
    }
    // The marks are on Bo's character on every client.
    for (Game* g : m.all())
        EXPECT_EQ(g->Count("PlayerController/BulletImpact"), 2) << g->name;
    m.ann.Do("0 click \"Touch Overlay/Fire\"");
    ASSERT_TRUE(m.world.Until([&] {
        PlayerController* b = m.bo.Mine();
        return b && b->view->viewId() != boCharacter && b->currentHealth == 100;
    })) << "Bo has a new character at full health";
    for (Game* g : m.all()) {
        SCOPED_TRACE(g->name);
        ASSERT_TRUE(m.world.Until([&] {
            return Score(*g, "Ann") == std::pair<std::string, std::string>{"1", "0"} &&
                   Score(*g, "Bo") == std::pair<std::string, std::string>{"0", "1"};
        })) << Score(*g, "Ann").first
            << "/" << Score(*g, "Bo").second;
        EXPECT_EQ(g->rooms.FindView(boCharacter), nullptr) << "the old character is gone";
        EXPECT_EQ(g->Characters().size(), 3u);
    }
    for (PlayerManager* pm : m.ann.Managers())
        if (pm->view->IsMine()) EXPECT_EQ(pm->kills, 1);
    for (PlayerManager* pm : m.bo.Managers())
        if (pm->view->IsMine()) EXPECT_EQ(pm->deaths, 1);
    for (Game* g : m.all())
        g->w.CheckLog();
}

TEST(Match, AFallCountsADeathAndNoKillAndAFatalHitOfAPlayerWhoLeftCreditsNoOne) {
    Match m;
    const int first = m.cy.Mine()->view->viewId();
    Place(*m.cy.Mine(), {0, -12, 0});
    ASSERT_TRUE(m.world.Until([&] { return m.cy.Mine() && m.cy.Mine()->view->viewId() != first; }));
    for (Game* g : m.all())
        ASSERT_TRUE(m.world.Until([&] { return Score(*g, "Cy").second == "1"; })) << g->name;
    for (Game* g : m.all())
        for (const char* p : {"Ann", "Bo", "Cy"})
            EXPECT_EQ(Score(*g, p).first, "0") << g->name << ": no kill for " << p;

    // Negative damage heals; damage that is no number never arrives.
    PlayerController* annOnCy = m.cy.CopyOf(m.ann);
    annOnCy->TakeDamage(-15);
    ASSERT_TRUE(m.world.Until([&] { return m.ann.Mine()->currentHealth == 115; }));
    annOnCy->view->RPC("RPC_TakeDamage", RpcTarget::To(annOnCy->view->owner()), std::nanf(""));
    ASSERT_TRUE(m.world.Until([&] { return m.ann.rooms.Refusals("bad_arguments") == 1; }));
    EXPECT_EQ(m.ann.Mine()->currentHealth, 115);
    EXPECT_EQ(m.ann.w.Claim(LogLevel::Warning, "must be float, got a value that is not finite"), 1);

    // A fatal hit whose shooter has left the room: the death counts, nobody gets the kill.
    RemoteCallInfo gone;
    gone.senderActor = 99;
    m.ann.Mine()->RPC_TakeDamage(200, gone);
    EXPECT_EQ(m.ann.w.Count(LogLevel::Info, "(player 99) is no longer in the room: no kill is credited"), 1);
    for (Game* g : m.all())
        ASSERT_TRUE(m.world.Until([&] { return Score(*g, "Ann").second == "1"; })) << g->name;
    for (Game* g : m.all())
        for (const char* p : {"Ann", "Bo", "Cy"})
            EXPECT_EQ(Score(*g, p).first, "0") << g->name;
    for (Game* g : m.all())
        g->w.CheckLog();
}

TEST(Match, LeavingFromThePauseMenuAndALostServerBothEndInTheLobby) {
    Match m;
    // Ann pauses (II) and leaves: the lobby, which waits for the room to be left, then its title menu.
    m.ann.Do("0 click \"Touch Overlay/Pause\"\n5 click \"Pause Menu/Pause Panel/Leave\"");
    ASSERT_TRUE(m.world.Until([&] {
        return m.ann.w.scenes().activeIndex() == kLobbyScene && m.ann.Menu() == "title";
    })) << m.ann.Menu();
    EXPECT_FALSE(m.ann.rooms.InRoom());
    for (Game* g : {&m.bo, &m.cy}) {
        ASSERT_TRUE(m.world.Until([&] { return g->Managers().size() == 2 && g->Characters().size() == 2; }))
            << g->name;
        ASSERT_TRUE(m.world.Until([&] { return g->Count(kBoard) == 2; })) << g->name;
    }
    // Ann sees the room the others play in and could join again.
    ASSERT_TRUE(m.world.Until([&] { return m.ann.Count("Lobby/Title/Rooms/Room List/Room") == 1; }));

    // The server goes during the match: back to the lobby, which says why.
    m.world.server->Stop("maintenance");
    for (Game* g : {&m.bo, &m.cy}) {
        ASSERT_TRUE(m.world.Until([&] {
            return g->w.scenes().activeIndex() == kLobbyScene && g->Menu() == "error";
        })) << g->name
            << " " << g->Menu();
        EXPECT_EQ(g->TextAt("Lobby/Error/Message"), "Server closed: maintenance");
    }
    for (Game* g : m.all())
        g->w.CheckLog();
}

// A phone's connection drops in the middle of a match (here: everything between Bo's game and the
// server is dropped for a few seconds) and comes back: Bo is the same player, with its character and
// its score, and plays on. The reconnect window is the default (30 s); only the time-outs that notice
// a dead connection are a second instead of ten, so the cut lasts 3 s here instead of the 10 s a
// player would meet, through the same window logic.
TEST(Match, AGameCutOffDuringTheMatchComesBackAsTheSamePlayerWithItsScore) {
    roomservice::ServerSettings ss;
    ss.reconnectWindowMs = 30000;
    ss.clientTimeoutMs = 1000;
    RoomsWorld world(ss);
    UdpRelay relay(world.server->port());
    Game& ann = world.Join("Ann");
    world.games.push_back(std::make_unique<Game>("Bo", "127.0.0.1:" + std::to_string(relay.port())));
    Game& bo = *world.games.back();
    roomservice::ClientSettings quick;
    quick.timeoutMs = 1000;
    bo.rooms.SetClientSettings(quick);
    ASSERT_TRUE(world.Until([&] { return bo.Menu() == "title"; })) << bo.Menu();
    world.Room("Night", {&ann, &bo});
    world.Start({&ann, &bo});

    // Bo scores a kill: Ann's character takes a fatal hit from Bo.
    RemoteCallInfo fromBo;
    fromBo.sender = ann.rooms.FindPlayer(bo.rooms.LocalPlayer()->actorNumber());
    fromBo.senderActor = fromBo.sender->actorNumber();
    ann.Mine()->RPC_TakeDamage(200, fromBo);
    for (Game* g : {&ann, &bo})
        ASSERT_TRUE(world.Until([&] { return Score(*g, "Bo") == std::pair<std::string, std::string>{"1", "0"}; }))
            << g->name;
    const int actor = bo.rooms.LocalPlayer()->actorNumber();
    const int character = bo.Mine()->view->viewId();
    constexpr const char* kNotice = "Pause Menu/Reconnecting";
    EXPECT_FALSE(bo.Active(kNotice));

    relay.Cut(true);
    const auto cut = std::chrono::steady_clock::now();
    ASSERT_TRUE(world.Until([&] { return bo.rooms.status().state == RoomConnectionState::Reconnecting; }, 5000));
    EXPECT_TRUE(bo.Active(kNotice)) << "Bo's screen says so";
    EXPECT_EQ(bo.TextAt("Pause Menu/Reconnecting/Label"), "Reconnecting...");
    ASSERT_TRUE(world.Until([&] { return ann.rooms.FindPlayer(actor) && ann.rooms.FindPlayer(actor)->isInactive(); }, 5000));
    // Meanwhile the match stays as it was on both sides: Bo's character, its row and its score.
    world.Until([] { return false; }, 3000 - int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - cut)
                                                   .count()));
    for (Game* g : {&ann, &bo}) {
        EXPECT_EQ(g->w.scenes().activeIndex(), 1) << g->name;
        EXPECT_EQ(g->Characters().size(), 2u) << g->name;
        EXPECT_EQ(Score(*g, "Bo").first, "1") << g->name;
    }
    EXPECT_NE(ann.rooms.FindView(character), nullptr);

    relay.Cut(false);
    ASSERT_TRUE(world.Until([&] { return bo.rooms.status().state == RoomConnectionState::Connected; }, 5000));
    ASSERT_TRUE(world.Until([&] { return !ann.rooms.FindPlayer(actor)->isInactive(); }));
    EXPECT_FALSE(bo.Active(kNotice));
    EXPECT_EQ(bo.rooms.LocalPlayer()->actorNumber(), actor) << "the same player";
    ASSERT_NE(bo.Mine(), nullptr);
    EXPECT_EQ(bo.Mine()->view->viewId(), character) << "the same character";
    EXPECT_EQ(bo.Characters().size(), 2u);
    for (PlayerManager* pm : bo.Managers())
        if (pm->view->IsMine()) EXPECT_EQ(pm->kills, 1);
    for (Game* g : {&ann, &bo}) {
        EXPECT_EQ(Score(*g, "Bo"), (std::pair<std::string, std::string>{"1", "0"})) << g->name;
        EXPECT_EQ(g->Count(kBoard), 2) << g->name;
    }
    // And plays on: a fall counts on everyone's scoreboard.
    Place(*bo.Mine(), {0, -12, 0});
    for (Game* g : {&ann, &bo})
        ASSERT_TRUE(world.Until([&] { return Score(*g, "Bo") == std::pair<std::string, std::string>{"1", "1"}; }))
            << g->name;
    EXPECT_EQ(world.server->Stats().rejoins, 1u);
    for (Game* g : {&ann, &bo})
        g->w.CheckLog();
}

// One code base for every input: Ann plays by touch, Bo by gamepad, Cy by mouse and keyboard, each
// reading the same engine names through the arena's input mapping.
TEST(Match, TouchGamepadAndMouseWithKeyboardEachWalkLookJumpSwitchShootAndShowTheScores) {
    Match m;
    Place(*m.ann.Mine(), {-10, 0.05f, 4}, 0);
    Place(*m.bo.Mine(), {10, 0.05f, 4}, 0);
    Place(*m.cy.Mine(), {10, 0.05f, -4}, 180);
    m.world.Frames(30); // settled on the ground
    for (Game* g : m.all())
        ASSERT_TRUE(g->Mine()->grounded) << g->name;
    auto canvas = [](Game& g) { return g.Find("Scoreboard")->GetComponent<CanvasGroup>()->alpha; };

    // Touch: the stick forward, a drag on the free screen turns, JUMP, the item arrow, SCORES held.
    const Vector3 annFrom = m.ann.Mine()->transform().position();
    m.ann.Do("0-40 drag \"Touch Overlay/Move Stick\" 0.5 0.5 0.5 0.95\n"
             "50 touch 9 down 640 500\n51 touch 9 move 660 500\n52 touch 9 move 680 500\n53 touch 9 move 700 "
             "500\n54 touch 9 up\n"
             "70 click \"Touch Overlay/Jump\"\n"
             "80 click \"Touch Overlay/Previous Item\"\n"
             "90-99 click \"Touch Overlay/Scores\"");
    float annTop = 0;
    ASSERT_TRUE(m.world.Until([&] {
        annTop = std::max(annTop, m.ann.Mine()->transform().position().y);
        return m.ann.script->finished();
    }));
    EXPECT_GT(m.ann.Mine()->transform().position().z - annFrom.z, 1.0f) << "walked forward";
    EXPECT_GT(m.ann.Mine()->transform().eulerAngles().y, 5.0f) << "turned right";
    EXPECT_GT(annTop, 0.5f) << "jumped";
    EXPECT_EQ(m.ann.Mine()->itemIndex, 1) << "the arrow back from the first item wraps to the last";

    // Gamepad: the left stick, the right stick, A, the right bumper, Back (scores) and the trigger.
    const Vector3 boFrom = m.bo.Mine()->transform().position();
    m.bo.Do("0 stick left 0 1\n40 stick left 0 0\n45 stick right 0.6 0\n55 stick right 0 0\n"
            "60 pad A down\n62 pad A up\n70 pad RightShoulder down\n72 pad RightShoulder up\n"
            "80 pad Back down\n90 pad Back up\n");
    float boTop = 0;
    bool boScoresShown = false;
    ASSERT_TRUE(m.world.Until([&] {
        boTop = std::max(boTop, m.bo.Mine()->transform().position().y);
        boScoresShown |= canvas(m.bo) == 1;
        return m.bo.script->finished();
    }));
    EXPECT_GT(m.bo.Mine()->transform().position().z - boFrom.z, 1.0f);
    EXPECT_GT(m.bo.Mine()->transform().eulerAngles().y, 5.0f);
    EXPECT_GT(boTop, 0.5f);
    EXPECT_EQ(m.bo.Mine()->itemIndex, 1);
    EXPECT_TRUE(boScoresShown);
    m.world.Frames(2);
    EXPECT_EQ(canvas(m.bo), 0) << "hidden again when the button is let go";
    // The trigger fires at the north wall: a mark on every client.
    AimAt(*m.bo.Mine(), {10, 1.5f, 20});
    m.bo.Do("0 pad RightTrigger down\n2 pad RightTrigger up");
    for (Game* g : m.all())
        ASSERT_TRUE(m.world.Until([&] { return g->Count("Arena/North Wall/BulletImpact") == 1; })) << g->name;
    Transform& mark = m.cy.Find("Arena/North Wall/BulletImpact")->transform();
    EXPECT_NEAR(mark.position().z, 20 - 0.001f, 5e-3) << "just in front of the wall";
    EXPECT_GT(Vector3::Dot(mark.rotation() * Vector3::back(), {0, 0, -1}), 0.99f)
        << "its face (the quad's side) looks out of the wall";

    // Mouse and keyboard: a click in the view takes the mouse, it turns the view, W walks, Space
    // jumps, 2 takes the rifle, the left button fires, Tab shows the scores.
    const Vector3 cyFrom = m.cy.Mine()->transform().position();
    const float cyYaw = m.cy.Mine()->transform().eulerAngles().y;
    m.cy.Do("0 pointer 640 360\n1 mouse 0 down\n2 mouse 0 up\n5-10 move 20 0\n"
            "12 key W down\n50 key W up\n55 key Space down\n56 key Space up\n60 key 2 down\n61 key 2 up\n"
            "70 key Tab down\n80 key Tab up\n");
    float cyTop = 0;
    bool cyScoresShown = false;
    ASSERT_TRUE(m.world.Until([&] {
        cyTop = std::max(cyTop, m.cy.Mine()->transform().position().y);
        cyScoresShown |= canvas(m.cy) == 1;
        return m.cy.script->finished();
    }));
    EXPECT_TRUE(m.cy.w.input().cursorLocked());
    EXPECT_NEAR(std::fmod(m.cy.Mine()->transform().eulerAngles().y - cyYaw + 360, 360), 36, 1)
        << "6 frames of 20 px";
    EXPECT_GT(Vector3::Distance(m.cy.Mine()->transform().position(), cyFrom), 1.0f);
    EXPECT_GT(cyTop, 0.5f);
    EXPECT_EQ(m.cy.Mine()->itemIndex, 1);
    EXPECT_TRUE(cyScoresShown);
    const int marksBefore = m.cy.Count("Arena/South Wall/BulletImpact");
    AimAt(*m.cy.Mine(), {m.cy.Mine()->transform().position().x, 1.5f, -20});
    m.cy.Do("0 mouse 0 down\n2 mouse 0 up");
    ASSERT_TRUE(
        m.world.Until([&] { return m.ann.Count("Arena/South Wall/BulletImpact") == marksBefore + 1; }));
    for (Game* g : m.all())
        g->w.CheckLog();
}
