// The first-person controller on a fixture scene, through the real kit: walking with the keys,
// falling and jumping, looking with the locked mouse and with a finger, and the view lock.
#include "platform/engine/character/Character.h"
#include "platform/engine/physics/Physics.h"
#include "platform/touch.h"
#include "tests/character/InputFeed.h"
#include "tests/support/GameWorld.h"
#include <gtest/gtest.h>

using namespace propyard;
using namespace propyard::test;

namespace {

// Runs the controller in a real scene and compares where it went and how it turned with figures
// worked out by hand. Each test builds a Walker, which loads a scene from a temporary folder, lets
// it settle and keeps pointers to the controller and its head. Keys and touches are queued on the
// InputFeed and reach the engine at the start of the next frame, so a change shows only after a
// frame has been stepped. Every step uses this one frame time, which turns frame counts directly
// into distances and angles.
constexpr float kFrame = 1.0f / 60.0f;

const char* kScene =
    R"({"name": "walk", "settings": {"touchOverlay": "resources/UI/TouchOverlay"}, "objects": [
  {"name": "Floor", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [60, 1, 60]}]},
  {"name": "Player", "tag": "Player", "layer": "Player", "position": [0, 0.5, 0], "rotation": [0, 90, 0],
   "components": [{"type": "CharacterController", "center": [0, 1, 0]}, {"type": "FirstPersonController"}],
   "children": [{"name": "Head", "tag": "MainCamera", "position": [0, 1.6, 0], "components": [{"type": "Camera"}]}]}
]})";

// The folder is declared before the world, so the world is destroyed first and its files outlive
// it. The raw pointers belong to the world. When loading fails the constructor returns early and
// fpc stays null, which is why the tests assert it before anything else.
struct Walker {
    TempDir dir;
    std::unique_ptr<GameWorld> w;
    InputFeed* feed = nullptr;
    FirstPersonController* fpc = nullptr;
    Transform* head = nullptr;

    explicit Walker(const char* scene = kScene) {
        WriteFixtureData(dir);
        dir.Write("scenes/walk.json", scene);
        w = std::make_unique<GameWorld>(TestConfig(dir.path()));
        feed = &InputFeed::Install(*w);
        if (!w->Load("scenes/walk")) return;
        SceneObject* player = w->scene().Find("Player");
        fpc = player->GetComponent<FirstPersonController>();
        head = &w->scene().Find("Player/Head")->transform();
        // Falling 0.5 takes about 0.32 s, so one second is ample.
        w->StepFrames(60, kFrame); // settles on the floor
    }
    Vector3 feet() const { return fpc->transform().position(); }
};

} // namespace

TEST(FirstPersonController, WalksWithTheKeysAlongItsFacingFallsAndJumps) {
    Walker t;
    ASSERT_NE(t.fpc, nullptr);
    EXPECT_TRUE(t.fpc->isGrounded());
    EXPECT_NEAR(t.fpc->yaw(), 90, 1e-3f) << "the yaw it was placed with";
    EXPECT_EQ(t.fpc->cameraTransform.get(), t.head) << "the camera below it is the head";
    const float y0 = t.feet().y;
    EXPECT_LT(y0, 0.2f) << "fell from 0.5 onto the floor";

    // W walks along the facing (+x), W+A diagonally at the same speed.
    Vector3 start = t.feet();
    t.feed->Key(KeyCode::W, true);
    t.w->StepFrames(60, kFrame);
    t.feed->Key(KeyCode::W, false);
    // The release is only queued; this frame delivers it before the position is read.
    t.w->Frame(kFrame);
    Vector3 walked = t.feet() - start;
    EXPECT_NEAR(walked.x, 5, 0.2f) << "one second at walkSpeed 5";
    EXPECT_NEAR(walked.z, 0, 1e-3f);

    start = t.feet();
    t.feed->Key(KeyCode::W, true);
    t.feed->Key(KeyCode::A, true);
    t.w->StepFrames(60, kFrame);
    t.feed->Key(KeyCode::W, false);
    t.feed->Key(KeyCode::A, false);
    t.w->Frame(kFrame);
    walked = t.feet() - start;
    // Two keys added up without a limit would give 5 * 1.41, about 7.1.
    EXPECT_NEAR(Vector2(walked.x, walked.z).magnitude(), 5, 0.2f) << "diagonals are no faster";
    // At 45 degrees each axis gets 5 / 1.41, about 3.5, so 3 leaves some slack.
    EXPECT_GT(walked.z, 3) << "A is to the left of a player facing +x: +z";

    // "Jump" (its overlay button held by a finger-less press) lifts it off once, and it lands again.
    t.w->Press("Jump");
    float top = t.feet().y;
    // The top is reached after 5 / 9.81, about 0.51 s, so these 30 frames run just up to it.
    for (int i = 0; i < 30; ++i) {
        t.w->Frame(kFrame);
        top = std::max(top, t.feet().y);
    }
    t.w->Release("Jump");
    EXPECT_GT(top, y0 + 1.0f) << "5 m/s up under 9.81 m/s2 rises about 1.27 m";
    // The whole flight lasts about 1.02 s; with the 30 frames above, 1.5 s have passed by the end
    // of this.
    t.w->StepFrames(60, kFrame);
    EXPECT_TRUE(t.fpc->isGrounded());
    EXPECT_NEAR(t.feet().y, y0, 0.02f);
    t.w->CheckLog();
}

TEST(FirstPersonController, LooksWithTheLockedMouseAndWithAFingerUntilLocked) {
    Walker t;
    ASSERT_NE(t.fpc, nullptr);
    Input& in = t.w->input();

    // A free cursor's movement alone turns nothing; locked, 10 pixels are 1 unit of "Mouse X", 2 degrees.
    t.feed->move = {10, 0};
    t.w->StepFrames(5, kFrame);
    EXPECT_NEAR(t.fpc->yaw(), 90, 1e-3f);
    in.SetCursorLocked(true);
    t.w->StepFrames(5, kFrame);
    // 5 frames of 10 pixels are 5 units, so 10 degrees on top of 90.
    EXPECT_NEAR(t.fpc->yaw(), 100, 1e-3f);
    t.feed->move = {0, 10};
    t.w->StepFrames(3, kFrame);
    EXPECT_NEAR(t.fpc->pitch(), -6, 1e-3f) << "moving the mouse up looks up";
    t.feed->move = {0, -200};
    t.w->StepFrames(5, kFrame);
    // 5 frames of 200 pixels would be 200 degrees, from -6 to 194, but the pitch stops at 89.
    EXPECT_NEAR(t.fpc->pitch(), 89, 1e-3f) << "down to the limit";
    EXPECT_NEAR(t.head->localEulerAngles().x, 89, 1e-2f);
    EXPECT_NEAR(t.fpc->transform().eulerAngles().y, 100, 1e-2f) << "the body turns only about the vertical";

    // Locked view: the mouse turns nothing, the jump button is not read, walking goes on.
    t.feed->move = {10, 10};
    t.fpc->LockRotation = true;
    const float yaw = t.fpc->yaw(), pitch = t.fpc->pitch();
    const Vector3 before = t.fpc->transform().position();
    t.w->Press("Jump");
    t.feed->Key(KeyCode::W, true);
    t.w->StepFrames(20, kFrame);
    EXPECT_EQ(t.fpc->yaw(), yaw);
    EXPECT_EQ(t.fpc->pitch(), pitch);
    const Vector3 after = t.fpc->transform().position();
    EXPECT_NEAR(after.y, before.y, 0.01f) << "no jump while locked";
    // The facing is now 100 degrees, off the axes, so the length of the path is compared: 5 * 20 /
    // 60, about 1.67.
    EXPECT_NEAR(Vector2(after.x - before.x, after.z - before.z).magnitude(), 5 * 20 * kFrame, 0.1f)
        << "walking goes on";
    t.feed->Key(KeyCode::W, false);
    t.w->Release("Jump");
    t.feed->move = {};

    // A finger dragging on the free screen turns the view through the kit's touch pad, not while locked.
    in.SetCursorLocked(false);
    TouchKit& kit = t.w->touch();
    ASSERT_TRUE(kit.HasButton("Fire"));
    const Vector2 centre{640, 360};
    // Each touch event gets a frame of its own, so the finger is seen going down, moving 12 pixels
    // a frame and lifting. In the locked drag these last frames also use up the smoothed value
    // before the lock is lifted, so none of it can turn the view afterwards.
    auto drag = [&](int frames) {
        t.feed->Next([&](Input& i) { i.TouchDown(1, centre); });
        t.w->Frame(kFrame);
        for (int f = 1; f <= frames; ++f) {
            t.feed->Next([&, f](Input& i) { i.TouchMove(1, centre + Vector2(12.0f * f, 0)); });
            t.w->Frame(kFrame);
        }
        t.feed->Next([](Input& i) { i.TouchUp(1); });
        t.w->StepFrames(30, kFrame); // the smoothed value dies away
    };
    drag(20);
    EXPECT_EQ(t.fpc->yaw(), yaw) << "still locked";
    t.fpc->LockRotation = false;
    drag(20);
    EXPECT_GT(Maths::DeltaAngle(yaw, t.fpc->yaw()), 5) << "dragging right turns right";
    EXPECT_NEAR(t.fpc->pitch(), pitch, 1e-3f);
    t.w->CheckLog();
}

TEST(FirstPersonController, WithoutACapsuleMoverItSaysSoAndOnlyLooks) {
    Walker t(R"({"objects": [{"name": "Player", "components": [{"type": "FirstPersonController"}],
                 "children": [{"name": "Head", "components": [{"type": "Camera"}]}]}]})");
    ASSERT_NE(t.fpc, nullptr);
    // Walker has already stepped 60 frames, so a count of one also shows that the error is not
    // repeated every frame.
    EXPECT_EQ(t.w->Claim(LogLevel::Error, "FirstPersonController needs a CharacterController"), 1);
    t.w->input().SetCursorLocked(true);
    t.feed->move = {10, 0};
    t.w->StepFrames(2, kFrame);
    // 2 frames of 10 pixels are 2 units, so 4 degrees from a yaw of 0.
    EXPECT_NEAR(t.fpc->yaw(), 4, 1e-3f);
    // Without the mover no gravity acts either: the player has not left the origin.
    EXPECT_EQ(t.fpc->transform().position(), Vector3());
}
