/*
 * Checks which keys, gamepad buttons and chords stand for which virtual button, and which
 * combinations a key map refuses. A map comes from the built-in defaults or from input/keymap.json
 * in the data folder, and a scene's settings.keymap is merged over it. Refusals are matched by
 * their text, either in the error string or by claiming the message from the engine's log, so
 * rewording a message means changing it here too. The chord test at the end works with the map in
 * force: it sets keys and gamepad buttons frame by frame and asks the kit which virtual buttons
 * that pressed.
 */
#include <gtest/gtest.h>
#include "tests/touch/TouchFixture.h"

using namespace propyard;
using namespace propyard::test;

// The data file and KeyMap::Defaults() hold the same map twice, so a binding changed in one has to
// be changed in the other. The closing loop looks at each binding's main key only: LeftControl may
// not be bound by itself, yet it can still be the modifier in LeftControl+Z.
TEST(KeyMap, ShippedMapMatchesTheDefaultsAndHasNoClash) {
    TestEngine e; // the repository's data folder
    TouchKit& kit = InstallTouch(e);
    std::string error;
    EXPECT_TRUE(kit.keyMap().Check(error)) << error;
    KeyMap d = KeyMap::Defaults();
    EXPECT_EQ(kit.keyMap().buttons, d.buttons);
    EXPECT_EQ(kit.keyMap().reserved, d.reserved);
    EXPECT_EQ(kit.keyMap().nextSlot, d.nextSlot);
    EXPECT_EQ(kit.keyMap().previousSlot, d.previousSlot);
    // Order within a binding list counts here: another binding for "Fire" may follow Mouse0 but
    // not come before it.
    EXPECT_EQ(kit.keyMap().For("Fire").front().key, KeyCode::Mouse0);
    // The physics gun's keys have no other meaning.
    for (const char* k : {"R", "LeftShift", "Tab", "Space", "LeftControl", "LeftAlt"})
        for (auto& [name, keys] : kit.keyMap().buttons)
            for (const KeyBinding& b : keys)
                EXPECT_NE(b.key, KeyFromName(k)) << name;
}

// An entry in the JSON replaces the default entry of the same name and leaves the others standing,
// which is why giving "Jump" the key Q runs into the default "Reload". An empty expected error
// means that the map is accepted.
TEST(KeyMap, MergeAndClashes) {
    struct Case {
        const char* json;
        const char* error;
    };
    // Clashes are judged on the merged result: Space is refused for "Jump" while "PhysicsGun"
    // reserves it, and accepted when the same document empties that reservation. A chord counts as
    // a key of its own, so LeftAlt+LeftControl+Q passes although Q alone is "Reload", whereas Q+J
    // fails because there Q serves as a modifier.
    const Case cases[] = {
        {R"({"buttons": {"Jump": ["J"]}})", ""},
        {R"({"buttons": {"Jump": ["Space"]}})", "key 'Space' means both 'Jump' and 'PhysicsGun'"},
        {R"({"buttons": {"Jump": ["W"]}})", "key 'W' means both 'Jump' and 'joystick up'"},
        {R"({"buttons": {"Jump": ["Q"]}})", "key 'Q' means both 'Jump' and 'Reload'"},
        {R"({"reserved": {"PhysicsGun": []}, "buttons": {"Jump": ["Space"]}})", ""},
        {R"({"buttons": {"Jump": ["Hyperspace"]}})", "buttons.Jump[0]: unknown key 'Hyperspace'"},
        {R"({"joystick": {"forward": ["W"]}})", "joystick.forward: not one of up, down, left, right"},
        {R"({"keys": {}})", "unknown entry 'keys' (expected buttons, joystick, cursorLock, slots, reserved)"},
        // The slot keys may also work a button (the bumpers push and pull the physics gun), nothing else.
        {R"({"slots": {"next": ["PageUp"]}})", ""},
        {R"({"slots": {"next": ["W"]}})", "key 'W' means both 'joystick up' and 'next weapon slot'"},
        {R"({"slots": {"previous": ["GamepadRightShoulder"]}})",
         "key 'GamepadRightShoulder' means both 'next weapon slot' and 'previous weapon slot'"},
        {R"({"slots": {"up": []}})", "slots.up: not one of next, previous"},
        // Chords: the modifiers may be reserved keys, never keys with a meaning of their own.
        {R"({"buttons": {"Jump": ["LeftAlt+J"]}})", ""},
        {R"({"buttons": {"Jump": ["LeftAlt+LeftControl+Q"]}})", ""},
        {R"({"buttons": {"Jump": ["Q+J"]}})", "modifier 'Q' of 'Q+J' also means 'Reload'"},
        {R"({"buttons": {"Jump": ["LeftControl+Z"]}})", "key 'LeftControl+Z' means both 'Jump' and 'Undo'"},
        {R"({"buttons": {"Jump": ["J+J"]}})", "buttons.Jump[0]: 'J+J' names 'J' twice"},
        {R"({"buttons": {"Jump": ["LeftAlt+Warp"]}})", "buttons.Jump[0]: unknown key 'Warp'"},
        {R"({"cursorLock": ["M", "GamepadBack"]})",
         "modifier 'GamepadBack' of 'GamepadBack+GamepadRightShoulder' also means 'cursor lock'"},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh defaults, so one case's bindings can't cause or hide a clash
        // in the next.
        KeyMap m = KeyMap::Defaults();
        std::string error, perr;
        // Check runs only if Merge succeeded, so a parse error reaches the comparison without a
        // clash message replacing it.
        bool ok = m.Merge(DataValue::Parse(c.json, perr), error) && m.Check(error);
        EXPECT_EQ(ok, std::string(c.error).empty()) << c.json;
        EXPECT_EQ(error, c.error) << c.json;
    }
}

TEST(KeyMap, SceneOverridesAndReservedKeys) {
    TempDir dir;
    // Space is reserved here so that the "clash" scene below has something to run into.
    dir.Write("input/keymap.json", R"({"buttons": {"Jump": ["E"], "Fire": ["Mouse0"]},
                                      "joystick": {"up": ["W"]}, "reserved": {"PhysicsGun": ["Space"]}})");
    dir.Write("scenes/lab.json", R"({"settings": {"keymap": {"buttons": {"Jump": ["J"]}}}, "objects": []})");
    dir.Write("scenes/clash.json",
              R"({"settings": {"keymap": {"buttons": {"Jump": ["Space"]}}}, "objects": []})");
    TestEngine e(TestConfig(dir.path()));
    // The map is in force as soon as this returns, so keymap.json has to be written before it.
    TouchKit& kit = InstallTouch(e);
    EXPECT_EQ(kit.keyMap().For("Jump").front().key, KeyCode::E);
    EXPECT_TRUE(kit.keyMap().For("Reload").empty()); // the file is the whole map
    ASSERT_TRUE(e.scenes().LoadSceneNow("scenes/lab"));
    EXPECT_EQ(kit.keyMap().For("Jump").front().key, KeyCode::J);
    ASSERT_TRUE(e.scenes().LoadSceneNow("scenes/clash"));
    EXPECT_EQ(e.Claim(LogLevel::Error,
                      "scene 'clash': settings.keymap: key 'Space' means both 'Jump' and 'PhysicsGun'"),
              1);
    // E, not J: a refused override leaves the file's own map in force, and nothing of the previous
    // scene's override is carried over.
    EXPECT_EQ(kit.keyMap().For("Jump").front().key, KeyCode::E);
    // A component that reads keys itself declares them.
    EXPECT_TRUE(kit.ReserveKeys("PhysicsGun", {KeyCode::R, KeyCode::Tab}));
    // Fails only because "Jump" is back on E after the refused scene. R and Tab could be reserved
    // above since this small map binds neither.
    EXPECT_FALSE(kit.ReserveKeys("Flashlight", {KeyCode::E}));
    EXPECT_EQ(
        e.Claim(LogLevel::Warning,
                "keys of Flashlight clash with the key map: key 'E' means both 'Jump' and 'Flashlight'"),
        1);
}

// One clash discards the whole file: even its valid "Fire" entry isn't kept separately, and the
// buttons equal the defaults.
TEST(KeyMap, ABrokenFileFallsBackToTheBuiltInMap) {
    TempDir dir;
    dir.Write("input/keymap.json", R"({"buttons": {"Fire": ["Mouse0"], "Jump": ["Mouse0"]}})");
    TestEngine e(TestConfig(dir.path()));
    TouchKit& kit = InstallTouch(e);
    EXPECT_EQ(e.Claim(LogLevel::Error,
                      "keymap.json: key 'Mouse0' means both 'Fire' and 'Jump'; the built-in key map is used"),
              1);
    EXPECT_EQ(kit.keyMap().buttons, KeyMap::Defaults().buttons);
}

TEST(KeyMap, ChordsActAloneAndKeepTheirKeysFromOtherMeanings) {
    TouchEngine e;
    // No finger touches these four buttons, so their positions play no part; they are there for
    // keys and the gamepad to press by name.
    TouchButton& undo = e.AddButton("Undo", {0, 1}, {100, -100}, {100, 100});
    TouchButton& redo = e.AddButton("Redo", {0, 1}, {250, -100}, {100, 100});
    TouchButton& back = e.AddButton("Back", {1, 0.5f}, {-100, 0}, {100, 100});
    TouchButton& push = e.AddButton("ForwardScroll", {1, 0.5f}, {-100, 150}, {100, 100});
    (void)undo, (void)redo, (void)back, (void)push;
    Gamepad& pad = e.ui.gamepad();
    pad.connected = true;
    auto frame = [&](std::function<void(Input&)> f) { e.Frame(std::move(f)); };
    // Ctrl+Z is undo; Z alone is nothing; Ctrl+Shift+Z is redo and not also undo.
    frame([](Input& in) { in.SetKey(KeyCode::Z, true); });
    EXPECT_FALSE(e.kit.GetButton("Undo"));
    // Control goes down a frame ahead of Z, and Z is let go meanwhile, so that the next frame
    // holds a fresh press of Z with the modifier already down.
    frame([](Input& in) { in.SetKey(KeyCode::Z, false); in.SetKey(KeyCode::LeftControl, true); });
    frame([](Input& in) { in.SetKey(KeyCode::Z, true); });
    EXPECT_TRUE(e.kit.GetButtonDown("Undo"));
    EXPECT_FALSE(e.kit.GetButton("Redo"));
    // Control is still held from before, so adding Shift makes the three-key chord; Z is released
    // again to give "Redo" its own press.
    frame([](Input& in) { in.SetKey(KeyCode::Z, false); in.SetKey(KeyCode::LeftShift, true); });
    frame([](Input& in) { in.SetKey(KeyCode::Z, true); });
    EXPECT_TRUE(e.kit.GetButtonDown("Redo"));
    // Control+Z is contained in what is held now, but the chord with more modifiers takes the key.
    EXPECT_FALSE(e.kit.GetButton("Undo"));
    frame([](Input& in) {
        in.SetKey(KeyCode::Z, false);
        in.SetKey(KeyCode::LeftShift, false);
        in.SetKey(KeyCode::LeftControl, false);
    });
    // The left bumper alone pulls (Back) and switches to the previous slot; with Back held it undoes
    // and does neither.
    pad.Set(GamepadButton::LeftShoulder, true);
    e.StepFrames(1);
    EXPECT_TRUE(e.kit.GetButton("Back"));
    EXPECT_FALSE(e.kit.GetButton("Undo"));
    // The bumper is let go while Back goes down, so its next press comes with the modifier already
    // held.
    pad.Set(GamepadButton::LeftShoulder, false);
    pad.Set(GamepadButton::Back, true);
    e.StepFrames(1);
    EXPECT_FALSE(e.kit.GetButton("Undo"));
    EXPECT_FALSE(e.input().cursorLocked()); // Back frees or captures nothing any more
    pad.Set(GamepadButton::LeftShoulder, true);
    e.StepFrames(1);
    EXPECT_TRUE(e.kit.GetButtonDown("Undo"));
    EXPECT_FALSE(e.kit.GetButton("Back"));
    // 0 means no step is waiting: neither the chord nor the lone bumper press two frames earlier
    // has left one behind.
    EXPECT_EQ(e.kit.TakeSlotStep(), 0);
    // Back stays held from above, which makes the right bumper "Redo" instead of "ForwardScroll".
    pad.Set(GamepadButton::LeftShoulder, false);
    pad.Set(GamepadButton::RightShoulder, true);
    e.StepFrames(1);
    EXPECT_TRUE(e.kit.GetButtonDown("Redo"));
    EXPECT_FALSE(e.kit.GetButton("ForwardScroll"));
}
