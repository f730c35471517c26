/*
 * Feeds finger, key and mouse movement to the on-screen stick and look pad and compares the
 * results with numbers worked out by hand. Input is applied, a frame is stepped, and only then is
 * the kit asked for its values. A raw look value is pixels moved times sensitivity times frame
 * time, so the frame length is part of the expected numbers: 1/60 s normally, 0.1 s in the
 * smoothing test.
 */
#include <gtest/gtest.h>
#include "tests/touch/TouchFixture.h"

using namespace propyard;
using namespace propyard::test;

// The value is the finger's offset divided by the half size, cut to length 1. Running doesn't go
// by that length: the far diagonal has length 1, yet its 0.7071 forward stays below the threshold
// of 0.75.
TEST(Joystick, ValuesAndRunning) {
    struct Case {
        const char* what;
        Vector2 offset;
        Vector2 value;
        bool running;
    };
    const float half = 150; // the joystick is 300 wide
    // Traced for the last case: (300, 300) / 150 = (2, 2), of length 2.83, which is scaled back to
    // (0.7071, 0.7071).
    const Case cases[] = {
        {"centre", {0, 0}, {0, 0}, false},
        {"half right", {half * 0.5f, 0}, {0.5f, 0}, false},
        {"full forward", {0, half}, {0, 1}, true},
        {"at the threshold", {0, half * 0.75f}, {0, 0.75f}, true},
        {"just below it", {0, half * 0.74f}, {0, 0.74f}, false},
        {"back and left", {-half * 0.6f, -half * 0.8f}, {-0.6f, -0.8f}, false},
        {"beyond the edge, diagonally", {half * 2, half * 2}, {0.70710677f, 0.70710677f}, false},
    };
    for (const Case& c : cases) {
        TouchEngine e;
        e.Touch(1, "down", TouchEngine::kStick + Vector2{1, 1}); // lands inside, then drags
        e.Touch(1, "move", TouchEngine::kStick + c.offset);
        EXPECT_NEAR(e.kit.JoystickHorizontal(), c.value.x, 1e-4f) << c.what;
        EXPECT_NEAR(e.kit.JoystickVertical(), c.value.y, 1e-4f) << c.what;
        EXPECT_EQ(e.kit.JoystickRunning(), c.running) << c.what;
        e.Touch(1, "up");
        EXPECT_EQ(e.kit.JoystickValue(), (Vector2{0, 0})) << c.what;
    }
}

TEST(Joystick, KeysMoveItWhenNoFingerDoes) {
    TouchEngine e;
    e.Frame([](Input& in) { in.SetKey(KeyCode::W, true); });
    EXPECT_EQ(e.kit.JoystickValue(), (Vector2{0, 1}));
    EXPECT_TRUE(e.kit.JoystickRunning());
    // W is still down from the frame before, so the keys add up to (1, 1) before being cut to
    // length 1.
    e.Frame([](Input& in) { in.SetKey(KeyCode::D, true); });
    EXPECT_NEAR(e.kit.JoystickHorizontal(), 0.70710677f, 1e-5f); // diagonals are not longer
    EXPECT_FALSE(e.kit.JoystickRunning());
    // No frame is stepped after this, so the threshold is applied when running is asked for, not
    // when the stick moves.
    e.stick->runningThreshold = 0.7f;
    EXPECT_TRUE(e.kit.JoystickRunning());
    // Both keys remain held, so the zero comes from the switch and not from a release.
    e.kit.SetControlsInteractable(false);
    e.StepFrames(1);
    EXPECT_EQ(e.kit.JoystickValue(), (Vector2{0, 0}));
}

TEST(TouchPad, SmoothsTheFingersMovementOverFrames) {
    TouchEngine e;
    const float dt = 0.1f;
    auto frame = [&](std::function<void(Input&)> f) {
        // Do leaves the stepping to the next line, which can then pass this test's own frame time.
        e.Do(std::move(f));
        e.StepFrames(1, dt);
    };
    frame([](Input& in) { in.TouchDown(7, {900, 500}); });
    EXPECT_EQ(e.kit.TouchPadValue(5, 1), (Vector2{0, 0}));
    // 10 pixels a frame, sensitivity 1, 0.1 s frames: the raw value is (1, 0.5); smoothing 5 closes half
    // the gap each frame.
    const float want[] = {0.5f, 0.75f, 0.875f};
    // Each step closes 5 * 0.1 = 0.5 of the gap to 1: 0.5, then 0.5 + 0.25 = 0.75, then 0.75 +
    // 0.125 = 0.875.
    for (int i = 0; i < 3; ++i) {
        frame([i](Input& in) { in.TouchMove(7, {900 + 10.0f * float(i + 1), 500 + 5.0f * float(i + 1)}); });
        Vector2 v = e.kit.TouchPadValue(5, 1);
        EXPECT_NEAR(v.x, want[i], 1e-5f) << "frame " << i;
        EXPECT_NEAR(v.y, want[i] * 0.5f, 1e-5f) << "frame " << i;
        // Smoothing again on a second call would turn the first frame's 0.5 into 0.75.
        EXPECT_EQ(e.kit.TouchPadValue(5, 1), v); // once per frame
    }
    frame([](Input&) {}); // the finger rests: back towards zero
    EXPECT_NEAR(e.kit.TouchPadValue(5, 1).x, 0.4375f, 1e-5f);
    // Smoothing large enough to clamp the fraction to 1 gives the raw value; sensitivity 0 uses the pad's.
    e.pad->sensitivity = 2;
    // The finger was last at x = 930, so it moves 70 pixels, and 70 * 2 * 0.1 = 14.
    frame([](Input& in) { in.TouchMove(7, {1000, 535}); });
    EXPECT_NEAR(e.kit.TouchPadValue(100, 0).x, 70 * 2 * dt, 1e-4f);
    e.kit.SetTouchPadInteractable(false);
    frame([](Input& in) { in.TouchMove(7, {1100, 535}); });
    // Zero at once: the earlier 14 doesn't fade out through the smoothing.
    EXPECT_EQ(e.kit.TouchPadValue(5, 1), (Vector2{0, 0}));
}

TEST(TouchPad, FollowsTheFirstFingerThatMayLook) {
    TouchEngine e;
    // 1000 / 60 is far above 1, so nothing of earlier frames remains in the value.
    auto look = [&] { return e.kit.TouchPadValue(1000, 1).x; }; // smoothing clamps: the raw value
    e.Touch(1, "down", TouchEngine::kJump);                     // a blocking button
    e.Touch(1, "move", TouchEngine::kJump + Vector2{30, 0});
    EXPECT_EQ(look(), 0);
    e.Touch(2, "down", TouchEngine::kFire); // fire does not block: this finger looks
    e.Touch(2, "move", TouchEngine::kFire + Vector2{-60, 0});
    EXPECT_NEAR(look(), -60 * (1.0f / 60), 1e-4f);
    e.Touch(3, "down", {900, 600}); // a second looking finger waits its turn
    e.Touch(3, "move", {1000, 600});
    EXPECT_EQ(look(), 0);
    e.Touch(2, "up");
    // Only the 12 pixels moved since finger 2 lifted count; the 100 moved while waiting are not
    // made up for.
    e.Touch(3, "move", {1012, 600});
    EXPECT_NEAR(look(), 12 * (1.0f / 60), 1e-4f);
    // A locked mouse looks too.
    e.Touch(3, "up");
    e.Frame([](Input& in) {
        in.SetCursorLocked(true);
        in.AddMouseDelta({-6, 3});
    });
    EXPECT_NEAR(look(), -6 * (1.0f / 60), 1e-4f);
}

TEST(MultiTouch, WalkLookAndFireAtOnce) {
    TouchEngine e;
    e.Frame([](Input& in) {
        in.TouchDown(1, TouchEngine::kStick);
        // This finger goes down ahead of the one on "Fire", which could look as well; if the pad
        // followed that resting finger, the look value below would be 0.
        in.TouchDown(2, {1200, 700});
        in.TouchDown(3, TouchEngine::kFire);
    });
    EXPECT_TRUE(e.kit.GetButtonDown("Fire"));
    e.Frame([](Input& in) {
        // 150 pixels is the stick's half size, so this is full forward and above the running
        // threshold.
        in.TouchMove(1, TouchEngine::kStick + Vector2{0, 150});
        in.TouchMove(2, {1230, 700});
    });
    EXPECT_TRUE(e.kit.GetButton("Fire"));
    EXPECT_TRUE(e.kit.JoystickRunning());
    EXPECT_NEAR(e.kit.TouchPadValue(1000, 1).x, 30 * (1.0f / 60), 1e-4f);
    EXPECT_FALSE(e.kit.GetButton("Jump"));
}
