// The sandbox's first-person controller: ground, jumps, gravity, flying, looking, speed, death, pause.
#include "player/controller/PauseMenu.h"
#include "tests/player/PlayerWorld.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// Puts a player on the ground in its own world and measures how it moves, so that a test can press
// keys, step frames and read the result. The constructor supplies a default weapon when none is
// passed, then steps 30 frames before it looks up the body, so tests begin with a settled player.
// player and body point into w and are valid only while the player object exists. Keys stay down
// until a test releases them, so input carries over from one step to the next.
struct Walker {
    PlayerWorld w;
    SceneObject* player = nullptr;
    CharacterController* body = nullptr;
    explicit Walker(Vector3 at = {0, 1, 0}, std::vector<AssetRef<Template>> weapons = {}) {
        if (weapons.empty()) weapons.push_back(w.MakeWeapon({}));
        player = &w.MakePlayer(std::move(weapons), {{1, 100}}, at);
        w.Step(30); // settle on the ground at the standing height
        body = player->GetComponent<CharacterController>();
    }
    Vector3 position() const { return player->transform().position(); }
    void Keys(std::initializer_list<KeyCode> keys, bool down) {
        for (KeyCode k : keys)
            w.input().SetKey(k, down);
    }
    // The horizontal distance covered in `frames` frames.
    float Walk(int frames) {
        // Net displacement from start to end, not path length; height is dropped so that falling
        // does not count as walking.
        Vector3 a = position();
        w.Step(frames);
        Vector3 d = position() - a;
        return Vector3(d.x, 0, d.z).magnitude();
    }
};

// size is the full extent, so the top lies at centre.y + size.y / 2: centre 5 and height 10 put it
// at 10.
SceneObject& Platform(PlayerWorld& w, Vector3 centre, Vector3 size) {
    SceneObject& o = w.scene().CreateObject("Platform");
    o.transform().SetPosition(centre);
    o.AddComponent<BoxCollider>().SetSize(size);
    return o;
}

} // namespace

TEST(PlayerController, WalkingOffALedgeFallsAtOnceButCountsAsGroundedForHalfASecond) {
    Walker p({0, 11, -3});
    Platform(p.w, {0, 5, -5}, {10, 10, 10}); // top at 10, edge at z = 0
    // The Walker's own 30 frames ran before the platform existed, so the player has to settle
    // again on the new surface.
    p.w.Step(30);
    ASSERT_TRUE(p.body->isGrounded());
    p.Keys({KeyCode::W}, true);
    // Holds the first frame in which the body has lost the ground. It stays -1 if that does not
    // happen within 200 frames, and the assertion below then ends the test.
    int off = -1;
    for (int i = 0; i < 200 && off < 0; ++i) {
        p.w.Step();
        if (!p.body->isGrounded()) off = i;
    }
    ASSERT_GE(off, 0);
    const float groundSpeed = p.w.controller->RunningSpeed; // the keys push the stick all the way
    const float y0 = p.position().y;
    std::vector<float> heights;
    int stillGrounded = 0;
    // At 0.02 s a frame the 0.5 s grace period is 25 frames. The frame that left the ledge was the
    // first, so 24 more stay inside it, and the two frames stepped after the loop go past its end.
    for (int i = 0; i < 24; ++i) {
        const float d = p.Walk(1);
        stillGrounded += p.w.controller->Grounded();
        EXPECT_NEAR(d, groundSpeed * 0.02f, 1e-3f) << "steers at ground speed during the grace period";
        heights.push_back(p.position().y);
    }
    EXPECT_EQ(stillGrounded, 24) << "grounded for the 0.5 s grace period";
    EXPECT_LT(heights[2], y0 - 0.01f) << "gravity acts at once";
    p.w.Step(2);
    EXPECT_FALSE(p.w.controller->Grounded());
    EXPECT_FLOAT_EQ(p.w.controller->m_SpeedAtJump, groundSpeed);
    EXPECT_NEAR(p.Walk(1), groundSpeed * 0.02f, 1e-3f) << "keeps the speed chosen when the grace ended";
    // Brings the fall to 52 frames, or 1.04 s, after the frame that left the ledge, long enough to
    // reach the limit on falling speed.
    p.w.Step(25);
    EXPECT_NEAR(p.w.controller->m_VerticalSpeed, -10, 1e-4f) << "falls at up to 10 units per second";
}

TEST(PlayerController, ADropWithinTheGracePeriodPlaysNoLandingSound) {
    Walker p({0, 1.6f, -3});
    Platform(p.w, {0, 0.25f, -5}, {10, 0.5f, 10}); // half a unit above the floor
    p.w.Step(30);
    p.Keys({KeyCode::W}, true);
    p.w.Step(120);
    p.Keys({KeyCode::W}, false);
    // Standing on the platform would put the player half a unit higher. Without this check the
    // test would also pass for a player who had not left the platform, since no landing would have
    // happened.
    ASSERT_LT(p.position().y, 1.2f) << "came down to the floor";
    EXPECT_EQ(p.w.Played("land"), 0u);
}

TEST(PlayerController, AJumpPlaysOneJumpAndOneLandingSound) {
    Walker p;
    const float y0 = p.position().y;
    p.w.Press("Jump");
    p.w.Step();
    // Jump is held for a single frame; the rise measured below comes from that one press.
    p.w.Release("Jump");
    p.w.Step(10);
    EXPECT_GT(p.position().y, y0 + 0.3f);
    p.w.Step(80);
    EXPECT_NEAR(p.position().y, y0, 0.05f);
    EXPECT_EQ(p.w.Played("jump"), 1u);
    EXPECT_EQ(p.w.Played("land"), 1u);
}

TEST(PlayerController, NoJumpWhileCrouching) {
    Walker p;
    p.w.controller->ToggleCrouch();
    p.w.Step(30);
    EXPECT_NEAR(p.body->height(), Controller::kCrouchingHeight, 0.01f);
    const float y0 = p.position().y;
    p.w.Press("Jump");
    p.w.Step(10);
    // Only a rise counts as a failure, so a small settling downwards is accepted.
    EXPECT_LE(p.position().y, y0 + 1e-4f);
    EXPECT_EQ(p.w.Played("jump"), 0u);
    p.w.controller->ToggleCrouch();
    p.w.Step(30);
    EXPECT_NEAR(p.body->height(), Controller::kStandingHeight, 0.01f);
}

// C (the "Crouch" button) on foot crouches and stands up again, as DUCK does; flying, it only sinks.
TEST(PlayerController, CrouchOnFootTogglesCrouchingAndSinksWhileFlying) {
    Walker p;
    // One frame with the key down and one with it up, so that the controller sees the release and
    // the next tap counts as a new press.
    auto tapC = [&] {
        p.Keys({KeyCode::C}, true);
        p.w.Step();
        p.Keys({KeyCode::C}, false);
        p.w.Step();
    };
    p.Keys({KeyCode::C}, true);
    p.w.Step(30);
    EXPECT_TRUE(p.w.controller->isCrounch) << "held, it toggles once";
    EXPECT_NEAR(p.body->height(), Controller::kCrouchingHeight, 0.01f);
    p.Keys({KeyCode::C}, false);
    p.w.Step();
    tapC();
    EXPECT_FALSE(p.w.controller->isCrounch);
    p.w.Step(30);
    EXPECT_NEAR(p.body->height(), Controller::kStandingHeight, 0.01f);

    p.w.Press("Fly");
    p.w.Step();
    p.w.Release("Fly");
    p.w.Step();
    // The checks below mean something only in flight, because on foot the same tap would crouch.
    ASSERT_TRUE(p.w.controller->isNoclip);
    const float y = p.position().y;
    tapC();
    EXPECT_FALSE(p.w.controller->isCrounch) << "flying, C goes down instead";
    EXPECT_LT(p.position().y, y);
}

TEST(PlayerController, DiagonalsAreNotFaster) {
    Walker p;
    p.Keys({KeyCode::D}, true);
    p.w.Step();
    const float sideways = p.Walk(10);
    EXPECT_NEAR(p.w.controller->Speed(), 1, 1e-3f);
    p.Keys({KeyCode::W}, true);
    p.w.Step();
    // Adding both key directions without limiting the length would cover about 1.41 times the
    // sideways distance. Both walks must instead cover 10 * 0.02 s * PlayerSpeed, the speed at
    // which Speed() reads 1.
    const float diagonal = p.Walk(10);
    EXPECT_NEAR(diagonal, sideways, 1e-3f);
    EXPECT_NEAR(sideways, 10 * 0.02f * p.w.controller->PlayerSpeed, 1e-3f);
    EXPECT_GE(p.w.Played("footstep"), 1u) << "the weapon's walk animation steps through the controller";
}

TEST(PlayerController, NoRunningWhileTheWeaponIsBusy) {
    Walker q;
    q.Keys({KeyCode::W}, true);
    q.w.Step(5);
    EXPECT_NEAR(q.w.controller->Speed(), 1.4f, 1e-3f) << "running at full stick";
    q.w.Press("Fire");
    q.w.Step(2);
    // W is still held at full stick, so the lower speed can be put down to the weapon only if it
    // really has left Idle.
    ASSERT_NE(q.w.Current()->CurrentState(), WeaponState::Idle);
    EXPECT_NEAR(q.w.controller->Speed(), 1, 1e-3f) << "firing: walking speed";
}

TEST(PlayerController, YawWrapsAndPitchStops) {
    Walker p;
    p.w.input().SetCursorLocked(true);
    p.w.feedModule->feed = [](Input& in) { in.AddMouseDelta({400, 300}); };
    // Starting values beyond the possible angles, so the first frame replaces both.
    float lowest = 1e9f, highest = -1e9f;
    for (int i = 0; i < 120; ++i) {
        p.w.Step();
        const float yaw = p.w.controller->m_HorizontalAngle;
        lowest = std::min(lowest, yaw);
        highest = std::max(highest, yaw);
        // The player object turns by yaw alone. Pitch shows in the camera, whose forward vector is
        // checked after the loop, so looking up does not tilt the body.
        EXPECT_LT(Quaternion::Angle(p.player->transform().localRotation(), Quaternion::Euler(0, yaw, 0)),
                  0.01f);
    }
    EXPECT_GE(lowest, 0);
    EXPECT_LE(highest, 360);
    EXPECT_LT(lowest, 60) << "went round";
    EXPECT_FLOAT_EQ(p.w.controller->m_VerticalAngle, -89) << "dragging up looks up, to the limit";
    const Vector3 forward = p.w.controller->MainCamera->transform().forward();
    // At 89 degrees up the y part of the forward vector is sin 89, about 0.9998. Negative pitch is
    // up, so the opposite drag below has to end at +89.
    EXPECT_GT(forward.y, 0.99f);
    p.w.feedModule->feed = [](Input& in) { in.AddMouseDelta({0, -3000}); };
    p.w.Step(60);
    EXPECT_FLOAT_EQ(p.w.controller->m_VerticalAngle, 89);
    p.w.feedModule->feed = nullptr;
}

TEST(PlayerController, FlyModeHoversRisesAndSinksUntilFlyIsPressedAgain) {
    Walker p;
    p.w.Press("Fly");
    p.w.Step();
    p.w.Release("Fly");
    EXPECT_TRUE(p.w.controller->isNoclip);
    EXPECT_EQ(p.player->layer(), Controller::kFlyingLayer);
    p.w.Press("Jump");
    const float y0 = p.position().y;
    p.w.Step(10);
    p.w.Release("Jump");
    // Rising runs at 10 units per second: 10 frames of 0.02 s give 2 units. Sinking uses the same
    // speed, so 5 frames take 1 unit off again.
    EXPECT_NEAR(p.position().y, y0 + 10 * 10 * 0.02f, 0.05f);
    const float hover = p.position().y;
    p.w.Step(50);
    EXPECT_FLOAT_EQ(p.position().y, hover) << "hovers without Jump or Crouch";
    p.w.Press("Crouch");
    p.w.Step(5);
    p.w.Release("Crouch");
    EXPECT_NEAR(p.position().y, hover - 5 * 10 * 0.02f, 0.05f);
    p.w.Press("Fly");
    p.w.Step();
    p.w.Release("Fly");
    EXPECT_FALSE(p.w.controller->isNoclip);
    EXPECT_EQ(p.player->layer(), Controller::kWalkingLayer);
    // The player is still about one unit above its starting height here, which leaves a real fall
    // before the landing sound.
    p.w.Step(150);
    EXPECT_LT(p.position().y, 1.0f) << "gravity again";
    EXPECT_EQ(p.w.Played("land"), 1u);
}

// Uses PlayerWorld directly instead of a Walker, because the player is destroyed during the test
// and a Walker's pointers to it would dangle.
TEST(PlayerController, DiesIntoTheDeadBodyOneUnitAbove) {
    PlayerWorld w;
    w.deadBody = MakeTemplate(w, "Dead Body");
    SceneObject& player = w.MakePlayer({w.MakeWeapon({})}, {});
    w.Step(20);
    // A Ref turns false once its object is destroyed, so it can still be tested after the death.
    // The position is copied for the same reason.
    Ref<SceneObject> alive = &player;
    const Vector3 at = player.transform().position();
    w.health->health = -5;
    w.Step();
    SceneObject* body = w.scene().Find("Dead Body");
    ASSERT_NE(body, nullptr);
    EXPECT_LT(Vector3::Distance(body->transform().position(), at + Vector3::up()), 0.02f);
    EXPECT_FALSE(alive);
    // Health is still below zero in this extra frame, which would show up as a second body if
    // death were handled again.
    w.Step();
    int bodies = 0;
    for (auto& o : w.scene().objects())
        bodies += o->IsAlive() && o->name() == "Dead Body";
    EXPECT_EQ(bodies, 1) << "one body, no matter how low the health";
    EXPECT_EQ(Controller::Instance(w), nullptr);
}

TEST(PlayerController, HealthIsShownInItsShortestForm) {
    PlayerWorld w;
    w.MakePlayer({w.MakeWeapon({})}, {});
    Text& text = w.scene().CreateObject("HP").AddComponent<Text>();
    w.controller->hpText = &text;
    w.Step();
    EXPECT_EQ(text.text, "100");
    w.health->TakeDamage(12);
    // 100 - 12 + 0.5 = 88.5. A whole number is shown without decimals, a fraction with only the
    // digits it needs.
    w.health->health += 0.5f;
    w.Step();
    EXPECT_EQ(text.text, "88.5");
}

TEST(PlayerController, AFrameWithoutTimeHasSpeedZeroAndTheStickIsLogged) {
    Walker p;
    p.Keys({KeyCode::W}, true);
    p.w.Step();
    EXPECT_GE(p.w.Count(LogLevel::Info, "JoyH: 0 JoyV: 1"), 1);
    // With no time passing, a speed worked out as distance over time would divide by zero; it has
    // to read 0 instead. W stays held, so movement resumes once the scale is 1 again.
    p.w.time().SetTimeScale(0);
    p.w.Step(3);
    EXPECT_EQ(p.w.controller->Speed(), 0);
    p.w.time().SetTimeScale(1);
    p.w.Step();
    EXPECT_GT(p.w.controller->Speed(), 1);
}

TEST(PlayerController, PauseStopsTheControlsUntilResumed) {
    Walker p;
    SceneObject& panel = p.w.scene().CreateObject("Pause Panel");
    PauseMenu& menu = p.w.scene().CreateObject("Pause Menu").AddComponent<PauseMenu>();
    menu.pauseMenuUI = &panel;
    p.w.Step();
    EXPECT_FALSE(panel.activeSelf());
    p.w.Press("Pause");
    p.w.Step();
    p.w.Release("Pause");
    EXPECT_TRUE(menu.isPaused);
    EXPECT_TRUE(panel.activeSelf());
    EXPECT_FALSE(p.w.touch().controlsInteractable());
    p.Keys({KeyCode::W}, true);
    EXPECT_LT(p.Walk(10), 1e-4f) << "the joystick reads centred";
    p.w.Press("Pause");
    p.w.Step();
    p.w.Release("Pause");
    EXPECT_TRUE(menu.isPaused) << "the pause button no longer reacts";
    // Called directly because the pause button does not react while paused. W has been held since
    // before this call, so the player walks again without a new key press.
    menu.TogglePause();
    EXPECT_FALSE(menu.isPaused);
    EXPECT_FALSE(panel.activeSelf());
    p.w.Step();
    EXPECT_GT(p.Walk(10), 0.5f);
}
