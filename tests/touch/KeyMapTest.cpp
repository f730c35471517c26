#include <gtest/gtest.h>
#include "tests/touch/TouchFixture.h"

using namespace propyard;
using namespace propyard::test;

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
    EXPECT_EQ(kit.keyMap().For("Fire").front().key, KeyCode::Mouse0);
    // The physics gun's keys have no other meaning.
    for (const char* k : {"R", "LeftShift", "Tab", "Space", "LeftControl", "LeftAlt"})
        for (auto& [name, keys] : kit.keyMap().buttons)
            for (const KeyBinding& b : keys)
                EXPECT_NE(b.key, KeyFromName(k)) << name;
}

TEST(KeyMap, MergeAndClashes) {
    struct Case {
        const char* json;
        const char* error;
    };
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
    };
    for (const Case& c : cases) {
        KeyMap m = KeyMap::Defaults();
        std::string error, perr;
        bool ok = m.Merge(DataValue::Parse(c.json, perr), error) && m.Check(error);
        EXPECT_EQ(ok, std::string(c.error).empty()) << c.json;
        EXPECT_EQ(error, c.error) << c.json;
    }
}

TEST(KeyMap, SceneOverridesAndReservedKeys) {
    TempDir dir;
    dir.Write("input/keymap.json", R"({"buttons": {"Jump": ["E"], "Fire": ["Mouse0"]},
                                      "joystick": {"up": ["W"]}, "reserved": {"PhysicsGun": ["Space"]}})");
    dir.Write("scenes/lab.json", R"({"settings": {"keymap": {"buttons": {"Jump": ["J"]}}}, "objects": []})");
    dir.Write("scenes/clash.json",
              R"({"settings": {"keymap": {"buttons": {"Jump": ["Space"]}}}, "objects": []})");
    TestEngine e(TestConfig(dir.path()));
    TouchKit& kit = InstallTouch(e);
    EXPECT_EQ(kit.keyMap().For("Jump").front().key, KeyCode::E);
    EXPECT_TRUE(kit.keyMap().For("Reload").empty()); // the file is the whole map
    ASSERT_TRUE(e.scenes().LoadSceneNow("scenes/lab"));
    EXPECT_EQ(kit.keyMap().For("Jump").front().key, KeyCode::J);
    ASSERT_TRUE(e.scenes().LoadSceneNow("scenes/clash"));
    EXPECT_EQ(e.Claim(LogLevel::Error,
                      "scene 'clash': settings.keymap: key 'Space' means both 'Jump' and 'PhysicsGun'"),
              1);
    EXPECT_EQ(kit.keyMap().For("Jump").front().key, KeyCode::E);
    // A component that reads keys itself declares them.
    EXPECT_TRUE(kit.ReserveKeys("PhysicsGun", {KeyCode::R, KeyCode::Tab}));
    EXPECT_FALSE(kit.ReserveKeys("Flashlight", {KeyCode::E}));
    EXPECT_EQ(
        e.Claim(LogLevel::Warning,
                "keys of Flashlight clash with the key map: key 'E' means both 'Jump' and 'Flashlight'"),
        1);
}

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
