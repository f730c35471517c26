// The physics gun on a fixture scene, driven through the real kit and engine: grabbing, carrying and
// throwing, the freeze command, distance limits, snapping, axis modes, the view lock, mass, and bodies
// destroyed while held.
#include "tests/sandbox/GunWorld.h"

using namespace propyard;
using namespace propyard::test;

namespace {
// The tolerance is the radius of a ball around b, not a limit per axis. The comparison is strict,
// so a zero tolerance would fail even for equal vectors, and a NaN in either vector fails too.
void ExpectNear(Vector3 a, Vector3 b, float tolerance, const char* what = "") {
    EXPECT_LT((a - b).magnitude(), tolerance) << what << ": (" << a.x << ", " << a.y << ", " << a.z
                                              << ") vs (" << b.x << ", " << b.y << ", " << b.z << ")";
}
} // namespace

// One grab is followed from the press to the throw, and the stages build on each other: the
// position at the grab gives the reach for the carry, and the end of the carry is where the
// throwing swing starts.
TEST(PhysicsGun, GrabsUnderTheViewWhileFireIsHeldCarriesAndThrows) {
    GunWorld g;
    ASSERT_NE(g.gun, nullptr);
    Rigidbody& light = g.Body("Light");
    g.Aim("Light");
    g.Frames(5);
    EXPECT_EQ(g.Held(), nullptr) << "no grab without Fire";

    g.w->Press("Fire");
    g.Frames();
    ASSERT_EQ(g.Held(), &g.Obj("Light"));
    // The recorded list is compared as a whole, so a second notification for the same grab would
    // fail here even though Held() would look right.
    EXPECT_EQ(g.grabbed.values, std::vector<SceneObject*>{&g.Obj("Light")});
    EXPECT_TRUE(light.freezeRotation());
    EXPECT_FALSE(light.isKinematic());
    const Vector3 at = light.position();
    g.Frames(20);
    ExpectNear(light.position(), at, 0.01f, "held where it was grabbed");

    // Carrying: the view turns a quarter right, the body goes round with it at its distance, turned along.
    const float reach = (at - g.Obj("Player/Head").transform().position()).magnitude();
    // Thirty frames of 3 degrees make the quarter turn, spread over 0.6 s so that the body is led
    // round rather than asked to jump. The 60 frames afterwards let it catch up before its place
    // is compared.
    for (int i = 1; i <= 30; ++i) {
        g.fpc->SetLook(3.0f * i, 0);
        g.Frames();
    }
    g.Frames(60);
    // At a yaw of 90 degrees the view looks along +x, so the expected place is the eye plus the
    // reach on x alone. The reach was measured at the grab, which makes this a check that carrying
    // keeps the distance.
    const Vector3 eye = g.Obj("Player/Head").transform().position();
    ExpectNear(light.position(), eye + Vector3(reach, 0, 0), 0.05f, "carried to the right");
    EXPECT_LT(AngleBetween(light.rotation(), Quaternion::Euler(0, 90, 0)), 0.5f);

    // Throwing: letting go while the view swings keeps the velocity of the last physics step.
    for (int i = 1; i <= 10; ++i) {
        // The view goes on from 90 to 120 degrees at 150 degrees a second. Fire is released
        // straight after the last of these frames, because a pause would let the body settle at
        // the hold point and leave little speed to throw it with.
        g.fpc->SetLook(90 + 3.0f * i, 0);
        g.Frames();
    }
    g.w->Release("Fire");
    g.Frames();
    EXPECT_EQ(g.Held(), nullptr);
    EXPECT_EQ(g.grabbed.values.back(), nullptr) << "the release notification";
    EXPECT_FALSE(light.freezeRotation());
    EXPECT_FALSE(light.isKinematic());
    // The velocity is read after the release frame and must be the same ten frames later on every
    // axis. That also relies on no gravity acting on this body: 0.2 s of it would change y by
    // about 1.96.
    const Vector3 v = light.velocity();
    EXPECT_GT(v.magnitude(), 5.0f) << "the swing's speed";
    EXPECT_LT(v.z, -2.0f) << "swinging from +x towards -z";
    const Vector3 p = light.position();
    g.Frames(10);
    ExpectNear(light.velocity(), v, 1e-3f, "no longer driven");
    ExpectNear(light.position(), p + v * 0.2f, 0.01f, "flies on");
    g.w->CheckLog();
}

// The inputs are set up before a single frame, so Fire, the rotate key, the scroll, Back and
// Freeze arrive together. The first half shows that the grab frame acts on Fire alone, the second
// that the ignored presses are dropped and not carried over.
TEST(PhysicsGun, TheGrabFrameIgnoresRotationDistanceAndFreeze) {
    GunWorld g;
    ASSERT_NE(g.gun, nullptr);
    g.Aim("Light");
    g.feed->Key(KeyCode::R, true);
    // Two notches would change the hold distance by 1 unit (5 x 0.2) if the grab frame counted
    // them.
    g.feed->Next([](Input& in) { in.AddScroll(2); });
    g.w->Press("Fire");
    g.w->Press("Back");
    g.w->Press("Freeze");
    g.Frames();
    ASSERT_EQ(g.Held(), &g.Obj("Light"));
    // Kept to be compared again three frames later, which would reveal a scroll or a Back press
    // that was merely delayed.
    const float distance = g.gun->_currentGrabDistance;
    EXPECT_TRUE(g.rotation.values.empty()) << "the rotate key is first read in the next frame";
    EXPECT_EQ(g.gun->_scrollWheelInput, Vector3());
    EXPECT_FALSE(g.gun->_distanceChanged);
    EXPECT_FALSE(g.Body("Light").isKinematic());
    EXPECT_FALSE(g.gun->_justReleased);

    // Buttons tapped in the grab frame stay ignored; the key still held acts from the next frame.
    g.w->Release("Back");
    g.w->Release("Freeze");
    // Three frames with the key down must give a single entry in the rotation list: the
    // notification marks a change of state and is not repeated while the key is held.
    g.Frames(3);
    EXPECT_EQ(g.Held(), &g.Obj("Light"));
    EXPECT_EQ(g.rotation.values, std::vector<bool>{true});
    EXPECT_FLOAT_EQ(g.gun->_currentGrabDistance, distance);
    EXPECT_FALSE(g.Body("Light").isKinematic());
    g.w->CheckLog();
}

// Freeze ends the hold while Fire is still down, so without a latch the gun would grab again on
// the next frame. The test checks the frozen body first, then the latch, then that releasing Fire
// clears it.
TEST(PhysicsGun, FreezeLeavesABodyHangingAndLatchesUntilFireIsReleased) {
    GunWorld g;
    ASSERT_NE(g.gun, nullptr);
    Rigidbody& light = g.Body("Light");
    g.Grab("Light");
    g.Frames(5);
    g.w->Press("Freeze");
    g.Frames();
    // No frame runs between this release and the checks below, so they see the state left by the
    // frame that read the Freeze press.
    g.w->Release("Freeze");
    EXPECT_EQ(g.Held(), nullptr);
    EXPECT_EQ(g.grabbed.values, (std::vector<SceneObject*>{&g.Obj("Light"), nullptr}));
    EXPECT_TRUE(light.isKinematic());
    EXPECT_EQ(light.collisionDetectionMode(), CollisionDetectionMode::ContinuousSpeculative);
    const Vector3 hanging = light.position();
    g.Frames(30);
    ExpectNear(light.position(), hanging, 1e-4f, "left hanging, no motion");

    // Still holding "Fire": sweeping over other bodies grabs nothing.
    for (const char* name : {"Heavy", "Frozen", "Light", "Heavy"}) {
        g.Aim(name);
        g.Frames(5);
    }
    EXPECT_EQ(g.Held(), nullptr);
    EXPECT_EQ(g.grabbed.values.size(), 2u);
    // One frame without Fire is needed to clear _justReleased. The Grab that follows then counts
    // as a new press and succeeds.
    g.w->Release("Fire");
    g.Frames();
    EXPECT_FALSE(g.gun->_justReleased);
    g.Grab("Heavy");
    EXPECT_EQ(g.Held(), &g.Obj("Heavy"));
    g.w->CheckLog();
}

// Counterpart of the test above, with a body that is kinematic before the grab. Letting go of Fire
// brings that state back, while Freeze leaves the opposite: Light, loose before, ended kinematic,
// and Frozen ends dynamic.
TEST(PhysicsGun, AFrozenBodyIsDynamicWhileHeldAndFreezeLetsItFall) {
    GunWorld g;
    ASSERT_NE(g.gun, nullptr);
    Rigidbody& frozen = g.Body("Frozen");
    g.Grab("Frozen");
    ASSERT_EQ(g.Held(), &g.Obj("Frozen"));
    EXPECT_FALSE(frozen.isKinematic()) << "dynamic while held";
    g.Frames(5);
    g.w->Release("Fire");
    g.Frames();
    EXPECT_TRUE(frozen.isKinematic()) << "frozen again at release";
    EXPECT_FALSE(frozen.freezeRotation());
    const Vector3 p = frozen.position();
    g.Frames(20);
    ExpectNear(frozen.position(), p, 1e-4f, "hangs where it was let go");

    // The second grab starts from the kinematic state that the first release restored, so it also
    // shows that a body can be picked up again after being put back.
    g.Grab("Frozen");
    g.Frames(3);
    g.w->Press("Freeze");
    g.Frames();
    g.w->Release("Freeze");
    EXPECT_EQ(g.Held(), nullptr);
    EXPECT_FALSE(frozen.isKinematic());
    EXPECT_EQ(frozen.collisionDetectionMode(), CollisionDetectionMode::Continuous);
    const float y = frozen.position().y;
    g.Frames(20);
    // Free fall for 0.4 s covers about 0.78 units (half of 9.81 x 0.16), so the limit of 0.5
    // leaves room for the integration step while still ruling out a body that hangs.
    EXPECT_LT(frozen.position().y, y - 0.5f) << "falls: 0.4 s under gravity";
    g.w->CheckLog();
}

TEST(PhysicsGun, PushAndPullStopAtTheDistanceLimits) {
    GunWorld g;
    ASSERT_NE(g.gun, nullptr);
    Rigidbody& light = g.Body("Light");
    Transform& player = g.Obj("Player").transform();
    g.Grab("Light");
    g.Frames(5);
    struct Case {
        const char* button;
        float distance;
        float change;
    };
    // Both limits are inclusive and are compared with the distance before the change, not with the
    // result. At 50 a push still adds 2, at 50.1 it adds nothing; at 2.5 a pull still takes 2
    // away, at 2.4 it does nothing.
    const Case cases[] = {
        {"ForwardScroll", 6, 2}, {"ForwardScroll", 50, 2}, {"ForwardScroll", 50.1f, 0},
        {"Back", 6, -2},         {"Back", 2.5f, -2},       {"Back", 2.4f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " at " + std::to_string(c.distance));
        // Player and body placed exactly, read by a frame without a physics step.
        player.SetPosition({0, 1, 0});
        light.SetPosition({0, 1, c.distance});
        // Placing the body does not reset the hold distance, which carries over from case to case.
        // The result is therefore compared with this value and not with the distance in the table.
        const float before = g.gun->_currentGrabDistance;
        g.w->Press(c.button);
        // A zero-length frame reads the button without moving the body. With a physics step the
        // body would be pulled towards its hold point, and the exact distances at the limits would
        // be lost.
        g.w->Frame(0);
        EXPECT_EQ(g.gun->_distanceChanged, c.change != 0);
        EXPECT_NEAR(g.gun->_scrollWheelInput.z, c.change, 1e-5f) << "along the player's forward";
        g.w->Release(c.button);
        g.Frames(); // the physics step takes the new hold distance
        EXPECT_NEAR(g.gun->_currentGrabDistance, before + c.change, 1e-3f);
        EXPECT_EQ(g.gun->_scrollWheelInput, Vector3()) << "one press, one change";
    }
    // The scroll wheel works the same way, by 5 units per unit of "Mouse ScrollWheel" (0.1 a notch).
    const float before = g.gun->_currentGrabDistance;
    // Two notches are 0.2 on the axis, and 5 x 0.2 gives the 1 unit expected below.
    g.feed->Next([](Input& in) { in.AddScroll(2); });
    g.Frames(2);
    EXPECT_NEAR(g.gun->_currentGrabDistance, before + 1, 1e-3f);
    g.w->CheckLog();
}

TEST(PhysicsGun, GridSnappingTiesToEvenAndDirectionChoiceKeepsTheFirstOfEquals) {
    struct Case {
        Vector3 euler;
        float grid;
        Vector3 expect;
    };
    // Angles are divided by the grid and halves go to the even multiple: 67.5 / 45 = 1.5 becomes 2
    // and gives 90, while 112.5 / 45 = 2.5 also becomes 2. 337.5 / 45 = 7.5 becomes 8, a full
    // turn, hence 0. A grid of 0 leaves the rotation as it is.
    const Case cases[] = {
        {{10, 100, 22.5f}, 45, {0, 90, 0}}, {{0, 67.5f, 0}, 45, {0, 90, 0}},
        {{0, 22.5f, 0}, 45, {0, 0, 0}},     {{0, 112.5f, 0}, 45, {0, 90, 0}},
        {{0, 157.5f, 0}, 45, {0, 180, 0}},  {{0, 337.5f, 0}, 45, {0, 0, 0}},
        {{30, 0, 0}, 45, {45, 0, 0}},       {{0, 7.5f, 0}, 15, {0, 0, 0}},
        {{0, 22.5f, 0}, 15, {0, 30, 0}},    {{0, 22, 0}, 15, {0, 15, 0}},
        {{0, 50, 0}, 0, {0, 50, 0}},
    };
    for (const Case& c : cases) {
        // The results are compared by the angle between the rotations, because different Euler
        // triples, such as 360 and 0 degrees, can describe the same rotation.
        Quaternion snapped = PhysicsGunInteractionBehavior::SnapToGrid(Quaternion::Euler(c.euler), c.grid);
        EXPECT_LT(AngleBetween(snapped, Quaternion::Euler(c.expect)), 1e-2f)
            << c.euler.x << ", " << c.euler.y << ", " << c.euler.z << " on " << c.grid;
    }
    using G = PhysicsGunInteractionBehavior;
    const Vector3 a{1, 0, 0}, b{0, 1, 0};
    EXPECT_EQ(G::GetDirectionVector({a, b}, Vector3(1, 1, 0).normalized()), a) << "the first of equals";
    EXPECT_EQ(G::GetDirectionVector({b, a}, Vector3(1, 1, 0).normalized()), b);
    // The sign counts: b points exactly away from the wanted direction and scores -1, so -a wins
    // with 0. Choosing by absolute alignment would return b. An empty list gives the zero vector,
    // as the next line shows.
    EXPECT_EQ(G::GetDirectionVector({-a, b}, Vector3(0, -1, 0)), -a);
    EXPECT_EQ(G::GetDirectionVector({}, a), Vector3());
}

TEST(PhysicsGun, SnappedRotationPutsTheBodyOnTheGridAndStepsAfterFifteenDegrees) {
    GunWorld g;
    ASSERT_NE(g.gun, nullptr);
    Rigidbody& light = g.Body("Light");
    // Turned before the grab to the first rotation of the grid table above, so the snap is
    // expected to land on (0, 90, 0).
    light.SetRotation(Quaternion::Euler(10, 100, 22.5f));
    Text* label = g.Obj("HUD").GetComponent<GUIController>()->_rotationText.get();
    EXPECT_FALSE(label->object().activeSelf()) << "hidden at start";
    g.Grab("Light");

    // Without the rotate key the snap key does nothing.
    g.feed->Key(KeyCode::LeftShift, true);
    g.Frames();
    EXPECT_TRUE(g.snapped.values.empty());
    g.feed->Key(KeyCode::LeftShift, false);
    g.Frames();

    g.feed->Key(KeyCode::R, true);
    g.Frames();
    g.feed->Key(KeyCode::LeftShift, true);
    g.Frames();
    EXPECT_EQ(g.snapped.values, std::vector<bool>{true});
    EXPECT_TRUE(label->object().activeSelf());
    EXPECT_EQ(label->text, "Snapped Axis = Player Axis");
    const Quaternion grid = Quaternion::Euler(0, 90, 0);
    // The desired rotation is on the grid at once, while the body needs physics steps to follow.
    // That is why the body itself is checked after 60 more frames and with a wider tolerance.
    EXPECT_LT(AngleBetween(g.gun->_desiredRotation, grid), 1e-2f);
    g.Frames(60);
    EXPECT_LT(AngleBetween(light.rotation(), grid), 0.1f);

    // 10 degrees about the right axis turn nothing; 6 more pass 15 and give one 45-degree step.
    g.Mouse({0, 10.0f / 1.5f * 10});
    g.Frames(10);
    EXPECT_LT(AngleBetween(g.gun->_desiredRotation, grid), 1e-2f);
    g.Mouse({0, 6.0f / 1.5f * 10});
    g.Frames();
    // Multiplying on the left turns about the world's right axis. The body's own right axis points
    // along -z after the 90 degrees of yaw, so the reverse order would give a different rotation.
    const Quaternion stepped = Quaternion::AngleAxis(45, Vector3::right()) * grid;
    EXPECT_LT(AngleBetween(g.gun->_desiredRotation, stepped), 1e-2f);
    // The step clears the collected angle completely: the 1 degree beyond 15 is not kept towards
    // the next step.
    EXPECT_EQ(g.gun->_lockedRot, Vector3());
    g.Frames(80);
    EXPECT_LT(AngleBetween(light.rotation(), stepped), 0.1f);
    // Small movements within the tolerance count for nothing.
    g.Mouse({0, 7});
    g.Frames();
    EXPECT_EQ(g.gun->_lockedRot, Vector3());

    g.feed->Key(KeyCode::LeftShift, false);
    g.Frames();
    EXPECT_EQ(g.snapped.values, (std::vector<bool>{true, false}));
    EXPECT_FALSE(label->object().activeSelf());
    g.w->CheckLog();
}

TEST(PhysicsGun, SwitchAxisNotifiesTwiceOnlyWhileRotatingAndSurvivesRelease) {
    GunWorld g;
    ASSERT_NE(g.gun, nullptr);
    Text* label = g.Obj("HUD").GetComponent<GUIController>()->_rotationText.get();
    g.Grab("Light");
    g.feed->Key(KeyCode::Tab, true);
    g.Frames();
    g.feed->Key(KeyCode::Tab, false);
    g.Frames();
    EXPECT_TRUE(g.axis.values.empty()) << "ignored without the rotate key";

    g.feed->Key(KeyCode::R, true);
    g.feed->Key(KeyCode::Tab, true);
    g.Frames();
    // One press sends two equal notifications, but the mode is switched once: both carry true, and
    // rotationAxis() agrees.
    EXPECT_EQ(g.axis.values, (std::vector<bool>{true, true}));
    EXPECT_TRUE(g.gun->rotationAxis());
    EXPECT_EQ(label->text, "Snapped Axis = Object Axis");
    g.feed->Key(KeyCode::Tab, false);
    g.Frames();

    // In snapped rotation with object axes, the axes are the body's own.
    g.Body("Light").SetRotation(Quaternion::Euler(0, 30, 0));
    g.feed->Key(KeyCode::LeftShift, true);
    g.Frames(60); // on the grid at 45 degrees
    const Transform& held = g.Obj("Light").transform();
    ExpectNear(g.gun->CurrentForward(), held.forward(), 1e-4f);
    ExpectNear(g.gun->CurrentRight(), held.right(), 1e-4f);
    g.feed->Key(KeyCode::LeftShift, false);
    g.feed->Key(KeyCode::R, false);
    g.w->Release("Fire");
    g.Frames();
    EXPECT_TRUE(g.gun->rotationAxis()) << "the axis mode outlives the release";
    g.w->CheckLog();
}

// The same look input has to go to one receiver at a time. Mouse and touch are tried in turn with
// the rotate key down, and the last part repeats the mouse movement with the key up to show that
// it would have turned the view.
TEST(PhysicsGun, RotatingAHeldBodyTurnsItInsteadOfTheView) {
    GunWorld g;
    ASSERT_NE(g.gun, nullptr);
    g.Grab("Light");
    g.w->input().SetCursorLocked(true);
    const float yaw = g.fpc->yaw();

    g.feed->Key(KeyCode::R, true);
    g.Frames();
    EXPECT_TRUE(g.fpc->LockRotation);
    // Read after a frame with the rotate key down, so that the turns below are measured from the
    // state in which rotating is already active.
    const Quaternion start = g.gun->_desiredRotation;
    for (int i = 0; i < 10; ++i)
        g.Mouse({30, 0}); // "Mouse X" 3: 4.5 degrees a frame
    g.Frames();
    EXPECT_EQ(g.fpc->yaw(), yaw) << "the locked mouse does not turn the view";
    // Ten moves of 4.5 degrees add up to 45, and moving right turns the body by a negative angle
    // about up. With RotateZ, below, the same direction gives a positive angle about forward.
    EXPECT_LT(AngleBetween(g.gun->_desiredRotation, Quaternion::AngleAxis(-45, Vector3::up()) * start),
              0.05f);

    // With RotateZ and the speed key, horizontal input turns about the forward axis, 2.5 times faster
    // ("Mouse X" 2: 2.5 x 2 x 1.5 degrees).
    const Quaternion before = g.gun->_desiredRotation;
    g.feed->Key(KeyCode::Space, true);
    g.feed->Key(KeyCode::LeftControl, true);
    g.Mouse({20, 0});
    g.Frames();
    EXPECT_LT(AngleBetween(g.gun->_desiredRotation, Quaternion::AngleAxis(7.5f, Vector3::forward()) * before),
              0.05f);
    // Vertical input meanwhile still turns it about the right axis; nothing turns it about the up axis.
    const Quaternion tilted = g.gun->_desiredRotation;
    g.Mouse({20, 20});
    g.Frames();
    // The order matters: the turn about right is applied first, then the one about forward.
    // Swapping two turns of 7.5 degrees changes the result by about 1 degree, far more than the
    // tolerance of 0.05.
    EXPECT_LT(AngleBetween(g.gun->_desiredRotation, Quaternion::AngleAxis(7.5f, Vector3::forward()) *
                                                        Quaternion::AngleAxis(7.5f, Vector3::right()) * tilted),
              0.05f);
    g.feed->Key(KeyCode::Space, false);
    g.feed->Key(KeyCode::LeftControl, false);

    // A finger on the look pad does not turn the view either.
    g.w->input().SetCursorLocked(false);
    // The finger goes down at x = 640 and slides to 865 in steps of 15 pixels, one step a frame,
    // so the pad sees a steady drag and not a jump.
    for (int f = 0; f <= 15; ++f) {
        g.feed->Next([f](Input& in) {
            if (f == 0)
                in.TouchDown(1, {640, 360});
            else
                in.TouchMove(1, {640.0f + 15 * f, 360});
        });
        g.Frames();
    }
    g.feed->Next([](Input& in) { in.TouchUp(1); });
    g.Frames(30); // the touch pad's smoothed value dies away
    EXPECT_EQ(g.fpc->yaw(), yaw) << "nor does a finger";

    // Letting go of the rotate key gives the view back.
    g.feed->Key(KeyCode::R, false);
    g.Frames();
    EXPECT_FALSE(g.fpc->LockRotation);
    g.w->input().SetCursorLocked(true);
    g.Mouse({30, 0});
    g.Frames();
    // Three units of mouse axis turn the view by 6 degrees, 2 per unit against 1.5 for a held
    // body. DeltaAngle keeps the comparison right if the yaw wraps round at 360.
    EXPECT_NEAR(Maths::DeltaAngle(yaw, g.fpc->yaw()), 6, 0.01f);
    EXPECT_EQ(g.rotation.values, (std::vector<bool>{true, false}));
    g.w->CheckLog();
}

TEST(PhysicsGun, AHeavierBodyCoversLessOfTheGapPerStep) {
    GunWorld g;
    ASSERT_NE(g.gun, nullptr);
    struct Case {
        const char* name;
        float fraction;
    };
    for (Case c : {Case{"Light", 0.3f}, Case{"Heavy", 0.03f}}) {
        SCOPED_TRACE(c.name);
        g.Grab(c.name);
        ASSERT_EQ(g.Held(), &g.Obj(c.name));
        g.Frames(60);
        Rigidbody& body = g.Body(c.name);
        const Vector3 rest = body.position();
        body.SetPosition(rest + Vector3(1, 0, 0));
        g.Frames();
        EXPECT_NEAR(body.position().x - rest.x, 1 - c.fraction, 1e-3f);
        // Fire has to be seen released for a frame, so that the Grab of the next case starts with
        // a fresh press.
        g.w->Release("Fire");
        g.Frames();
    }
    g.w->CheckLog();
}

TEST(PhysicsGun, ABodyDestroyedWhileHeldIsLetGoWithoutANotification) {
    GunWorld g;
    ASSERT_NE(g.gun, nullptr);
    LineRenderer* beam = g.Obj("Player/Head/Gun").GetComponent<LineRenderer>();
    g.Grab("Light");
    g.feed->Key(KeyCode::R, true);
    // The rotate key must have taken effect before the body goes, otherwise the check that the
    // view is unlocked again would prove nothing.
    g.Frames(2);
    ASSERT_TRUE(g.fpc->LockRotation);
    g.w->scene().Destroy(g.Obj("Light"));
    g.Frames();
    EXPECT_EQ(g.Held(), nullptr);
    EXPECT_EQ(g.grabbed.values.size(), 1u) << "no release notification";
    EXPECT_FALSE(g.fpc->LockRotation) << "the view is not left locked";
    EXPECT_FALSE(beam->enabled());
    EXPECT_FALSE(
        g.Obj("Player/Head/Gun").GetComponent<GunLineRenderer>()->_attachEffect->object().activeSelf());
    // A new grab at once, "Fire" still held.
    g.Aim("Heavy");
    // Unlike after Freeze, no latch is set when the body disappears: the gun grabs the next body
    // although Fire was not released in between.
    g.Frames();
    EXPECT_EQ(g.Held(), &g.Obj("Heavy"));

    // A body that loses only its rigid body (welded to another) is let go the same way.
    g.w->scene().Destroy(*g.Obj("Heavy").GetComponent<Rigidbody>());
    g.Frames();
    EXPECT_EQ(g.Held(), nullptr);
    EXPECT_EQ(g.Obj("Heavy").GetComponent<Outline>(), nullptr) << "its outline went with the beam";
    g.feed->Key(KeyCode::R, false);
    g.w->CheckLog();
}

TEST(PhysicsGun, MissingCollaboratorsAreReportedOrLeaveTheGunInert) {
    // Replaces the first occurrence in its own copy of the scene. Text that is not found is
    // reported as a failure, so a changed fixture cannot quietly turn a case into a test of the
    // complete scene.
    auto without = [](std::string scene, const std::string& what, const std::string& with) {
        size_t at = scene.find(what);
        EXPECT_NE(at, std::string::npos) << what;
        if (at != std::string::npos) scene.replace(at, what.size(), with);
        return scene;
    };
    // Has to match the fixture character for character. The comma at the end belongs to it, so
    // that cutting the component out leaves a valid list.
    const std::string gunComponent =
        R"({"type": "PhysicsGunInteractionBehavior", "_grabLayer": ["Props"], "_laserStartPoint": {"ref": 4}},)";
    struct Case {
        std::string scene;
        const char* error;
        bool grabs;
    };
    // A null error marks a case that claims no message. The third case is the one where the gun
    // still works: without the first-person controller the view lock is lost, but grabbing is not.
    const Case cases[] = {
        {without(kGunScene, R"("tag": "MainCamera")", R"("tag": "Untagged")"),
         "PhysicsGunInteractionBehavior missing Camera", false},
        {without(kGunScene, R"("tag": "Player")", R"("tag": "Untagged")"), nullptr, false},
        {without(kGunScene, R"({"type": "FirstPersonController"},)", ""),
         "FPSControllerBridge is missing FirstPersonController", true},
        {without(kGunScene, gunComponent, ""), "GunLineRenderer is missng a PhysicsGunInteractionBehavior",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error ? c.error : "no player");
        GunWorld g(c.scene);
        if (c.error) {
            EXPECT_EQ(g.w->Claim(LogLevel::Error, c.error), 1);
        }
        g.w->Press("Fire");
        for (const char* name : {"Light", "Heavy"}) {
            // The head is turned directly, and the controller is given the same yaw if there is
            // one. atan2(d.x, d.z) measures from +z towards +x, so a body at (1, 0, 1) from the
            // head gives 45 degrees.
            Vector3 d = g.Obj(name).transform().position() - g.Obj("Player/Head").transform().position();
            g.Obj("Player/Head").transform().SetRotation(Quaternion::LookRotation(d));
            if (g.fpc) g.fpc->SetLook(std::atan2(d.x, d.z) * Maths::Rad2Deg, 0);
            g.Frames(3);
        }
        // The last case has no gun component, so the pointer is tested before Held() is called.
        EXPECT_EQ(g.gun && g.Held(), c.grabs);
        EXPECT_FALSE(g.Obj("Arrows").GetComponent<AxisArrows>()->XAxis->activeSelf()) << "arrows stay hidden";
        g.w->CheckLog();
    }
}
