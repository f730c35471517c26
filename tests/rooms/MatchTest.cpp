// A match as players meet it: three games in this process in one room, started from the lobby,
// playing the real arena by touch, gamepad, mouse and keyboard through scripted input.
#include <cmath>

#include "platform/engine/render/Camera.h"
#include "platform/engine/render/TextMesh.h"
#include "rooms/scoreboard/Scoreboard.h"
#include "tests/rooms/RoomsWorld.h"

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
        ASSERT_TRUE(m.world.Until([&] { return m.bo.Mine()->currentHealth == left && m.ann.script->finished(); }))
            << m.bo.Mine()->currentHealth;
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
        })) << Score(*g, "Ann").first << "/" << Score(*g, "Bo").second;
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
    ASSERT_TRUE(m.world.Until([&] { return m.ann.w.scenes().activeIndex() == kLobbyScene && m.ann.Menu() == "title"; }))
        << m.ann.Menu();
    EXPECT_FALSE(m.ann.rooms.InRoom());
    for (Game* g : {&m.bo, &m.cy}) {
        ASSERT_TRUE(m.world.Until([&] { return g->Managers().size() == 2 && g->Characters().size() == 2; })) << g->name;
        ASSERT_TRUE(m.world.Until([&] { return g->Count(kBoard) == 2; })) << g->name;
    }
    // Ann sees the room the others play in and could join again.
    ASSERT_TRUE(m.world.Until([&] { return m.ann.Count("Lobby/Title/Rooms/Room List/Room") == 1; }));

    // The server goes during the match: back to the lobby, which says why.
    m.world.server->Stop("maintenance");
    for (Game* g : {&m.bo, &m.cy}) {
        ASSERT_TRUE(m.world.Until([&] { return g->w.scenes().activeIndex() == kLobbyScene && g->Menu() == "error"; }))
            << g->name << " " << g->Menu();
        EXPECT_EQ(g->TextAt("Lobby/Error/Message"), "Server closed: maintenance");
    }
    for (Game* g : m.all())
        g->w.CheckLog();
}
