/*
 * Checks what TouchKit answers for named buttons when fingers, the mouse, keys, scripted input or
 * a gamepad work them. The tests feed input to a TouchEngine, let frames run and then ask its kit
 * by name whether a button is held, went down or went up. Asking is part of what is tested, since
 * a press or release is handed out once and then gone. The first test walks a table of steps; the
 * others set up one situation each.
 */
#include <gtest/gtest.h>
#include "tests/touch/TouchFixture.h"

using namespace propyard;
using namespace propyard::test;

namespace {
// Per frame: what held, went-down (asked twice, as by two callers) and went-up read.
struct Reading {
    // The second answers show that asking uses up the event: a fresh press gives down1 true and
    // down2 false.
    bool held, down1, down2, up1, up2;
    bool operator==(const Reading&) const = default;
};
Reading Read(TouchKit& k, const char* name) {
    Reading r;
    r.held = k.GetButton(name);
    r.down1 = k.GetButtonDown(name);
    r.down2 = k.GetButtonDown(name);
    r.up1 = k.GetButtonUp(name);
    r.up2 = k.GetButtonUp(name);
    return r;
}
// Makes a failed comparison readable: a fresh press prints as {held 1, down 10, up 00}.
std::ostream& operator<<(std::ostream& o, const Reading& r) {
    return o << "{held " << r.held << ", down " << r.down1 << r.down2 << ", up " << r.up1 << r.up2 << "}";
}
} // namespace

TEST(Buttons, QuerySemantics) {
    struct Step {
        const char* what;
        std::function<void(TouchEngine&)> act;
        Reading want;
    };
    const Reading idle{false, false, false, false, false};
    const std::vector<Step> steps = {
        {"untouched", [](TouchEngine&) {}, idle},
        {"finger comes down",
         [](TouchEngine& e) { e.Do([](Input& in) { in.TouchDown(1, TouchEngine::kJump); }); },
         {true, true, false, false, false}},
        {"finger held", [](TouchEngine&) {}, {true, false, false, false, false}},
        {"finger slides off, still held",
         [](TouchEngine& e) { e.Do([](Input& in) {
                                  // Far from the button, yet the press stays with the finger that
                                  // began it until that finger lifts.
                                  in.TouchMove(1, {900, 900});
                              }); },
         {true, false, false, false, false}},
        {"finger lifts",
         [](TouchEngine& e) { e.Do([](Input& in) { in.TouchUp(1); }); },
         {false, false, false, true, false}},
        {"after the release", [](TouchEngine&) {}, idle},
        {"tap inside one frame",
         [](TouchEngine& e) {
             // Down and up arrive before the same frame, so held is never seen, but both events
             // are still reported and a quick tap is not lost.
             e.Do([](Input& in) {
                 in.TouchDown(2, TouchEngine::kJump);
                 in.TouchUp(2);
             });
         },
         {false, true, false, true, false}},
        {"scripted named button",
         [](TouchEngine& e) { e.Do([](Input& in) { in.SetNamedButton("Jump", true); }); },
         {true, true, false, false, false}},
        {"named button released",
         [](TouchEngine& e) { e.Do([](Input& in) { in.SetNamedButton("Jump", false); }); },
         {false, false, false, true, false}},
        {"mapped key",
         [](TouchEngine& e) { e.Do([](Input& in) { in.SetKey(KeyCode::E, true); }); },
         {true, true, false, false, false}},
        {"not interactable while the key is held", [](TouchEngine& e) { e.kit.SetInteractable(false); },
         idle},
        {"interactable again",
         [](TouchEngine& e) { e.kit.SetInteractable(true); },
         {true, true, false, false, false}},
        {"key released",
         [](TouchEngine& e) { e.Do([](Input& in) { in.SetKey(KeyCode::E, false); }); },
         {false, false, false, true, false}},
        {"a finger that lands while paused",
         [](TouchEngine& e) {
             // The kit is switched off before the finger lands, and that finger stays without
             // effect even after resuming. A key held through the same switch differs: in the
             // steps above it counts as a new press once the kit is interactable again.
             e.kit.SetInteractable(false);
             e.Do([](Input& in) { in.TouchDown(3, TouchEngine::kJump); });
         },
         idle},
        {"stays dead after resuming", [](TouchEngine& e) { e.kit.SetInteractable(true); }, idle},
    };
    // One engine serves the whole table, so a step starts from what the earlier ones left held;
    // reordering steps changes the expected readings.
    TouchEngine e;
    for (const Step& s : steps) {
        s.act(e);
        e.StepFrames(1);
        EXPECT_EQ(Read(e.kit, "Jump"), s.want) << s.what;
    }
}

TEST(Buttons, DownNotAskedDuringThePressIsGoneAfterIt) {
    TouchEngine e;
    e.Touch(1, "down", TouchEngine::kFire);
    // Nobody asks for the press during these frames, so it is still unread when the finger lifts.
    e.StepFrames(3);
    e.Touch(1, "up");
    e.StepFrames(1);
    // An unread press ends with its release, unlike the tap inside one frame above, where both are
    // read in that frame.
    EXPECT_FALSE(e.kit.GetButtonDown("Fire"));
    EXPECT_TRUE(e.kit.GetButtonUp("Fire"));
}

TEST(Buttons, UnregisteredAndDuplicateNames) {
    TouchEngine e;
    e.StepFrames(1);
    EXPECT_FALSE(e.kit.GetButton("Reload"));
    EXPECT_FALSE(e.kit.GetButtonDown("Reload"));
    // Two queries, two warnings: an unknown name answers false and is reported again on each call.
    EXPECT_EQ(e.Claim(LogLevel::Warning, "virtual button 'Reload' is not registered"), 2);

    TouchButton& second = e.AddButton("Jump", {0.5f, 0.5f}, {0, 0}, {200, 200});
    EXPECT_EQ(e.Claim(LogLevel::Warning, "virtual button 'Jump' is already registered by Canvas/Jump"), 1);
    EXPECT_FALSE(second.registered());
    e.Touch(1, "down", {960, 540}); // on the refused one
    EXPECT_FALSE(e.kit.GetButton("Jump"));
    e.Touch(1, "up");
    // The first one goes: the name is free for a button that registers later.
    e.scene().Destroy(e.jump->object());
    e.StepFrames(1);
    // The refused second button still exists but does not inherit the name; a button has to
    // register after it is free.
    EXPECT_FALSE(e.kit.HasButton("Jump"));
    // Placed 300 away from the refused button, more than their height of 200, so the touch at 540
    // + 300 = 840 reaches this one alone.
    TouchButton& third = e.AddButton("Jump", {0.5f, 0.5f}, {0, 300}, {200, 200});
    EXPECT_TRUE(third.registered());
    e.Touch(2, "down", {960, 840});
    EXPECT_TRUE(e.kit.GetButton("Jump"));
}

TEST(Buttons, MouseWorksTheButtonsFreeAndFiresThroughTheMapWhenLocked) {
    TouchEngine e;
    e.Mouse(TouchEngine::kJump, true); // the free mouse is a finger
    EXPECT_TRUE(e.kit.GetButton("Jump"));
    EXPECT_FALSE(e.kit.GetButton("Fire"));
    e.Mouse(TouchEngine::kJump, false);
    EXPECT_FALSE(e.input().cursorLocked()) << "a click on a control leaves the cursor free";
    e.Mouse({960, 540}, true); // on the look pad: captures the mouse, and is not "Fire"
    EXPECT_TRUE(e.input().cursorLocked());
    EXPECT_FALSE(e.kit.GetButton("Fire"));
    // The click that captures the mouse is spent on that: it turns no view, and its release below
    // is no "Fire" either.
    EXPECT_EQ(e.kit.TouchPadValue(10, 1), (Vector2{}));
    e.Mouse({960, 540}, false);
    EXPECT_FALSE(e.kit.GetButtonUp("Fire"));
    e.Mouse({960, 540}, true); // locked: the left button is "Fire" anywhere
    EXPECT_TRUE(e.kit.GetButton("Fire"));
    EXPECT_TRUE(e.kit.GetButtonDown("Fire"));
    e.Mouse({960, 540}, false);
    EXPECT_TRUE(e.kit.GetButtonUp("Fire"));
    e.Key(KeyCode::M); // frees it
    EXPECT_FALSE(e.input().cursorLocked());
    e.Key(KeyCode::M); // and takes it again
    EXPECT_TRUE(e.input().cursorLocked());
    e.Key(KeyCode::Escape); // the pause key frees it too
    EXPECT_FALSE(e.input().cursorLocked());
}

TEST(Buttons, KeysAreTextWhileAFieldIsFocused) {
    TouchEngine e;
    auto& field = e.Widget<InputField>("Name", {0.5f, 1}, {0, -100}, {600, 100});
    field.ActivateInputField();
    // E is the key that worked "Jump" in the table above; here the focused field takes it as text.
    e.Frame([](Input& in) { in.SetKey(KeyCode::E, true); });
    EXPECT_FALSE(e.kit.GetButton("Jump"));
    field.DeactivateInputField();
    // The key was never released, so it starts to count as "Jump" as soon as the field loses the
    // focus.
    e.StepFrames(1);
    EXPECT_TRUE(e.kit.GetButton("Jump"));
}

TEST(Buttons, GamepadWorksTheControlsUnlessAMenuHasTheSelection) {
    TouchEngine e;
    auto& menuButton = e.Widget<Button>("Resume", {0.5f, 0.5f}, {0, 0}, {300, 100});
    e.ui.gamepad().Set(GamepadButton::A, true);
    e.ui.gamepad().leftStick = {0, 1};
    e.StepFrames(1);
    // The menu button exists but is not selected, which is not enough to take the gamepad away
    // from the controls.
    EXPECT_TRUE(e.kit.GetButton("Jump"));
    EXPECT_TRUE(e.kit.JoystickRunning());
    // A and the stick stay as they were; the selection alone silences both the button and the
    // joystick.
    menuButton.Select();
    e.StepFrames(1);
    EXPECT_FALSE(e.kit.GetButton("Jump"));
    EXPECT_EQ(e.kit.JoystickVertical(), 0);
}
