// The character mover: steps, walls, slopes, bodies, layers and triggers.
#include "tests/physics/PhysicsFixture.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// Drives a CharacterController the way a game loop would and checks where it ends up and which
// contacts it reports. Each test builds static boxes or bodies around the player, lets it settle
// with a motionless Walk, then walks it for a counted number of frames, so the free distance is
// speed times frames / 60. Fall speed and the last contact flags live in the fixture and carry
// over from one Walk to the next.
constexpr float kFrame = 1.0f / 60.0f;

class CharacterTest : public PhysicsTest {
protected:
    SceneObject* player = nullptr;
    CharacterController* cc = nullptr;
    float verticalSpeed = 0;
    CollisionFlags lastFlags = CollisionFlags::None;

    void SetUp() override {
        player = &scene.CreateObject("Player");
        cc = &player->AddComponent<CharacterController>();
        cc->SetCenter({0, 1, 0}); // feet at the object's origin
    }
    // One frame of the game's walking: across, then gravity.
    void Walk(Vector3 velocity, int frames) {
        for (int i = 0; i < frames; ++i) {
            lastFlags = cc->Move(velocity * kFrame);
            // Gains 1/6 m/s a frame and levels off at 10 m/s after 60 frames of falling.
            verticalSpeed = std::max(verticalSpeed - 10 * kFrame, -10.0f);
            CollisionFlags down = cc->Move({0, verticalSpeed * kFrame, 0});
            // Landing clears the fall speed, yet the next frame still moves down by 10 / 60 / 60,
            // about 3 mm, which keeps the mover in touch with the ground.
            if (HasFlag(down, CollisionFlags::Below)) verticalSpeed = 0;
            // Merges both moves, so a walker against a wall reports Sides from the first and Below
            // from the second.
            lastFlags |= down;
            engine.Frame(kFrame);
        }
    }
    Vector3 feet() const { return player->transform().position(); }
};

TEST_F(CharacterTest, ClimbsAStepStopsAtAWallAndSlidesAlongIt) {
    Floor();
    StaticBox("Step", {4, 0.1f, 0}, {4, 0.2f, 4});
    StaticBox("Wall", {9.5f, 2, 0}, {1, 4, 20});
    player->transform().SetPosition({0, 0.5f, 0});
    Walk({}, 60);
    EXPECT_TRUE(cc->isGrounded());
    EXPECT_NEAR(feet().y, cc->skinWidth(), 0.01f) << "resting on the floor, a skin above it";
    // 70 frames at 3 m/s make 3.5 m, which is onto the step spanning x = 2 to 6.
    Walk({3, 0, 0}, 70);
    EXPECT_NEAR(feet().x, 3.5f, 0.05f);
    EXPECT_NEAR(feet().y, 0.2f + cc->skinWidth(), 0.02f) << "up the 0.2 m step";
    EXPECT_TRUE(cc->isGrounded());
    // Unhindered this would reach x = 9.5; the wall's near face is at 9.
    Walk({3, 0, 0}, 120);
    EXPECT_NEAR(feet().x, 9 - cc->radius() - cc->skinWidth(), 0.02f) << "stopped at the wall";
    EXPECT_TRUE(HasFlag(lastFlags, CollisionFlags::Sides));
    EXPECT_TRUE(HasFlag(lastFlags, CollisionFlags::Below));
    // Pushing diagonally into the wall slides along it at the speed along it.
    float z0 = feet().z;
    Walk({3, 0, 3}, 60);
    EXPECT_NEAR(feet().x, 9 - cc->radius() - cc->skinWidth(), 0.02f);
    EXPECT_NEAR(feet().z - z0, 3, 0.1f);
}

TEST_F(CharacterTest, StepsHigherThanTheOffsetBlock) {
    Floor();
    StaticBox("Ledge", {3, 0.25f, 0}, {2, 0.5f, 4});
    player->transform().SetPosition({0, 0.1f, 0});
    // Enough for 4.5 m, well past the ledge's face at x = 2.
    Walk({3, 0, 0}, 90);
    EXPECT_NEAR(feet().x, 2 - cc->radius() - cc->skinWidth(), 0.02f);
    EXPECT_LT(feet().y, 0.2f);
}

TEST_F(CharacterTest, GroundedOnSlopesUnderTheLimitNotAboveIt) {
    struct Case {
        float angle;
        bool grounded;
    };
    for (Case c : {Case{30, true}, Case{60, false}}) {
        SCOPED_TRACE(c.angle);
        SceneObject& ramp = StaticBox("Ramp", {0, 0, 0}, {20, 1, 6}, Quaternion::Euler(0, 0, c.angle));
        player->transform().SetPosition({0, 3, 0});
        // The steep case can end while still falling, so each ramp starts from rest.
        verticalSpeed = 0;
        Walk({}, 90);
        const Vector3 settled = feet();
        Walk({}, 30);
        EXPECT_EQ(cc->isGrounded(), c.grounded);
        if (c.grounded) EXPECT_LT(Vector3::Distance(feet(), settled), 0.01f) << "stands still";
        else EXPECT_GT(Vector3::Distance(feet(), settled), 0.3f) << "slides down";
        scene.Destroy(ramp);
        engine.Frame(kFrame);
    }
}

TEST_F(CharacterTest, BodiesDoNotPushItButItBlocksThem) {
    Floor();
    player->transform().SetPosition({0, 0.1f, 0});
    Walk({}, 30);
    const Vector3 before = feet();
    SceneObject& crate = BodyBox("Crate", {-3, 1, 0});
    crate.GetComponent<Rigidbody>()->SetVelocity({8, 0, 0});
    // One second at 8 m/s would carry the crate far past the mover if nothing stopped it.
    Walk({}, 60);
    EXPECT_LT(Vector3::Distance(feet(), before), 1e-3f);
    EXPECT_LT(crate.transform().position().x, -cc->radius()) << "stopped by the capsule";
    // Walking into the crate stops the mover as well.
    Walk({-2, 0, 0}, 60);
    EXPECT_GT(feet().x, crate.transform().position().x + 0.5f);
}

TEST_F(CharacterTest, LayersDecideWhatItMeetsAndTriggersSeeIt) {
    Floor();
    StaticBox("Wall", {3, 2, 0}, {1, 4, 20});
    SceneObject& zone = StaticBox("Zone", {-3, 1, 0}, {2, 2, 2});
    zone.GetComponent<BoxCollider>()->SetTrigger(true);
    auto& zoneLog = zone.AddComponent<Recorder>();
    player->transform().SetPosition({0, 0.1f, 0});
    Walk({}, 20);
    // Ends at x = -3, the middle of the zone; staying inside must not add a second enter.
    Walk({-3, 0, 0}, 60);
    EXPECT_EQ(zoneLog.Count("tenter Player"), 1);
    // On a layer that ignores the wall's, it walks through.
    player->SetLayer(10);
    world.IgnoreLayerCollision(10, 0);
    verticalSpeed = 0;
    // Moves across without the downward move, so the result does not depend on a floor the new
    // layer may ignore. Two seconds at 4 m/s lead from -3 to about 5, beyond the wall's far face
    // at 3.5.
    for (int i = 0; i < 120; ++i) {
        cc->Move(Vector3(4, 0, 0) * kFrame);
        engine.Frame(kFrame);
    }
    EXPECT_GT(feet().x, 4);
    EXPECT_EQ(zoneLog.Count("texit Player"), 1);
}

TEST_F(CharacterTest, HandMovesPlaceItAndCrouchingShrinksIt) {
    Floor();
    StaticBox("Ceiling", {5, 2.5f, 0}, {2, 1, 2}); // underside at 2 m
    player->transform().SetPosition({0, 0.1f, 0});
    Walk({}, 20);
    player->transform().SetPosition({-5, 0.1f, 0}); // a teleport
    Walk({}, 20);
    EXPECT_NEAR(feet().x, -5, 1e-4f);
    Walk({4, 0, 0}, 150);
    // The top of the capsule meets the ceiling's lower edge: the head keeps a skin from the corner.
    const float headClear = std::sqrt(0.58f * 0.58f - 0.42f * 0.42f);
    EXPECT_NEAR(feet().x, 4 - headClear, 0.08f) << "too tall to pass under";
    cc->SetHeight(1.2f);
    // The centre drops to half the new height, which keeps the feet at the object's origin.
    cc->SetCenter({0, 0.6f, 0});
    Walk({4, 0, 0}, 60);
    EXPECT_GT(feet().x, 5);
    player->SetLayer(9);
    engine.Frame(kFrame);
    RaycastHit hit;
    // The mask admits layer 9 alone, so the floor and ceiling cannot be the hit.
    ASSERT_TRUE(world.Raycast({feet().x, 5, 0}, Vector3::down(), hit, 10, 1u << 9));
    EXPECT_EQ(hit.collider, cc) << "queries find the mover";
}

} // namespace
