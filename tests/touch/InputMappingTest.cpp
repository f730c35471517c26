// The input mapping: engine keys and axes that a scene's on-screen controls stand for, so game code
// that reads "Mouse0", "Space", "Horizontal" or "Mouse X" plays by touch and gamepad as well.
#include "tests/touch/TouchFixture.h"
#include <gtest/gtest.h>

using namespace propyard;
using namespace propyard::test;

namespace {

// What game code reads, frame by frame.
struct Reader : Component {
    struct Frame {
        bool fire = false, fireDown = false, jump = false;
        float h = 0, v = 0, lookX = 0, lookY = 0, wheel = 0;
    };
    std::vector<Frame> frames;
    void OnFrame() override {
        Input& in = input();
        frames.push_back({in.GetMouseButton(0), in.GetMouseButtonDown(0), in.GetKey(KeyCode::Space),
                          in.GetAxisRaw("Horizontal"), in.GetAxisRaw("Vertical"), in.GetAxisRaw("Mouse X"),
                          in.GetAxisRaw("Mouse Y"), in.GetAxisRaw("Mouse ScrollWheel")});
    }
    const Frame& last() const { return frames.back(); }
};

struct Mapped : TouchEngine {
    Reader* reader;
    Mapped() {
        AddButton("NextItem", {0.5f, 1}, {0, -100}, {100, 100});
        KeyMap keys = kit.keyMap();
        keys.buttons["Jump"] = {{KeyCode::Space, GamepadButton::Count}, {KeyCode::None, GamepadButton::A}};
        keys.buttons["NextItem"] = {{KeyCode::None, GamepadButton::RightShoulder}};
        keys.buttons.erase("ForwardScroll");
        keys.reserved.erase("PhysicsGun");
        keys.nextSlot.clear();
        EXPECT_TRUE(kit.SetKeyMap(keys));
        InputMapping m;
        std::string error;
        EXPECT_TRUE(m.Parse(DataValue::Parse(R"({
            "axes": {"Horizontal": "joystick.x", "Vertical": "joystick.y", "Mouse X": "look.x", "Mouse Y": "look.y"},
            "keys": {"Mouse0": "Fire", "Space": "Jump"}, "wheel": {"up": "NextItem"}})",
                                             error),
                            error))
            << error;
        kit.SetInputMapping(m);
        reader = &scene().CreateObject("Reader").AddComponent<Reader>();
        StepFrames(1);
    }
};

} // namespace

TEST(InputMapping, FingersAndTheGamepadWorkTheEngineNamesTheControlsStandFor) {
    Mapped e;
    // FIRE by a finger is the primary mouse button, going down in the frame the finger does.
    e.Touch(1, "down", TouchEngine::kFire);
    EXPECT_TRUE(e.reader->last().fire);
    EXPECT_TRUE(e.reader->last().fireDown);
    e.StepFrames(1);
    EXPECT_TRUE(e.reader->last().fire);
    EXPECT_FALSE(e.reader->last().fireDown);
    e.Touch(1, "up");
    EXPECT_FALSE(e.reader->last().fire);

    // The joystick is Horizontal and Vertical; the look pad's finger is Mouse X and Y (0.1 a pixel,
    // as the mouse).
    e.Touch(2, "down", TouchEngine::kStick + Vector2(1, 1)); // lands inside, then drags
    e.Touch(2, "move", TouchEngine::kStick + Vector2(150, 0));
    EXPECT_NEAR(e.reader->last().h, 1, 1e-5);
    EXPECT_NEAR(e.reader->last().v, 0, 1e-5);
    e.Touch(3, "down", {900, 600});
    e.Touch(3, "move", {940, 590});
    EXPECT_NEAR(e.reader->last().lookX, 4, 1e-4);
    EXPECT_NEAR(e.reader->last().lookY, -1, 1e-4);
    e.Touch(3, "up");
    e.Touch(2, "up");
    EXPECT_EQ(e.reader->last().h, 0);

    // A tap on the wheel's button is one notch, once.
    e.Touch(4, "down", {960, 980});
    EXPECT_NEAR(e.reader->last().wheel, 0.1f, 1e-6);
    e.StepFrames(1);
    EXPECT_EQ(e.reader->last().wheel, 0);
    e.Touch(4, "up");

    // The gamepad: A is Space, the right trigger fires, the sticks walk and look, the bumper scrolls.
    Gamepad& pad = e.ui.gamepad();
    e.Frame([&](Input&) {
        pad.Set(GamepadButton::A, true);
        pad.Set(GamepadButton::RightTrigger, true);
        pad.Set(GamepadButton::RightShoulder, true);
        pad.leftStick = {0, 1};
        pad.rightStick = {1, 0};
    });
    EXPECT_TRUE(e.reader->last().jump);
    EXPECT_TRUE(e.reader->last().fireDown);
    EXPECT_NEAR(e.reader->last().v, 1, 1e-5);
    EXPECT_GT(e.reader->last().lookX, 0);
    EXPECT_NEAR(e.reader->last().wheel, 0.1f, 1e-6);
    e.Frame([&](Input&) { pad.ReleaseAll(); });
    EXPECT_FALSE(e.reader->last().jump);
    e.CheckLog();
}

TEST(InputMapping, TheDevicesGoThroughTheKeyMapAndWidgetsStillReadThemAsTheyAre) {
    Mapped e;
    // Space is Jump's key: it reads through the mapping. E (not Jump's key here) does not make Space.
    e.Frame([](Input& in) { in.SetKey(KeyCode::Space, true); });
    EXPECT_TRUE(e.reader->last().jump);
    e.Frame([](Input& in) {
        in.SetKey(KeyCode::Space, false);
        in.SetKey(KeyCode::E, true);
    });
    EXPECT_FALSE(e.reader->last().jump);
    // A free mouse is a pointer: its button and movement do not fire or look (widgets read the device).
    e.Frame([](Input& in) {
        in.SetMousePosition({900, 100});
        in.SetMouseButton(0, true);
        in.AddMouseDelta({30, 0});
    });
    EXPECT_FALSE(e.reader->last().fire);
    EXPECT_EQ(e.reader->last().lookX, 0);
    EXPECT_TRUE(e.input().DeviceMouseButton(0));
    e.Frame([](Input& in) { in.SetMouseButton(0, false); });
    // Locked, the mouse looks and its button fires.
    e.input().SetCursorLocked(true);
    e.Frame([](Input& in) {
        in.SetMouseButton(0, true);
        in.AddMouseDelta({30, 0});
    });
    EXPECT_TRUE(e.reader->last().fireDown);
    EXPECT_NEAR(e.reader->last().lookX, 3, 1e-4);
    // A script's axis value stands while the stick rests.
    e.Frame([](Input& in) { in.OverrideAxis("Horizontal", -0.5f); });
    EXPECT_NEAR(e.reader->last().h, -0.5f, 1e-6);
    // While the controls are not interactable (a pause menu), every mapped name is still.
    e.kit.SetInteractable(false);
    e.Frame([](Input& in) {
        in.SetKey(KeyCode::Space, true);
        in.SetKey(KeyCode::W, true);
        in.AddMouseDelta({30, 0});
        in.AddScroll(1);
        in.OverrideAxis("Horizontal", 1);
    });
    const Reader::Frame& f = e.reader->last();
    EXPECT_TRUE(f.fire == false && f.jump == false && f.h == 0 && f.v == 0 && f.lookX == 0 && f.wheel == 0);
    EXPECT_TRUE(e.input().DeviceKey(KeyCode::Space)) << "the device still says what it says";
    e.CheckLog();
}

TEST(InputMapping, BadMappingsAndMissingButtonsAreReported) {
    struct Case {
        const char* json;
        const char* error;
    };
    for (Case c :
         {Case{R"({"axes": {"Mouse ScrollWheel": "look.x"}})", "axes.Mouse ScrollWheel: not one of"},
          Case{R"({"axes": {"Horizontal": "stick.x"}})", "axes.Horizontal: expected joystick.x, joystick.y"},
          Case{R"({"keys": {"Warp": "Fire"}})", "keys.Warp: unknown key"},
          Case{R"({"keys": {"Space": 3}})", "keys.Space: expected the name of a virtual button"},
          Case{R"({"wheel": {"left": "X"}})", "wheel.left: not one of up, down"},
          Case{R"({"buttons": {}})", "unknown entry 'buttons' (expected axes, keys, wheel)"},
          Case{R"([1])", "expected an object"}}) {
        InputMapping m;
        std::string error, perr;
        EXPECT_FALSE(m.Parse(DataValue::Parse(c.json, perr), error)) << c.json;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    TempDir dir;
    dir.Write("scenes/bad.json",
              R"({"name": "bad", "settings": {"inputMapping": {"keys": {"Warp": "Fire"}}}, "objects": []})");
    dir.Write(
        "scenes/ghost.json",
        R"({"name": "ghost", "settings": {"inputMapping": {"keys": {"Space": "Ghost"}}}, "objects": []})");
    TestEngine e(TestConfig(dir.path()));
    TouchKit& kit = InstallTouch(e);
    ASSERT_TRUE(e.scenes().LoadSceneNow("scenes/bad"));
    EXPECT_TRUE(kit.inputMapping().empty());
    EXPECT_EQ(e.Claim(LogLevel::Error, "scene 'bad': settings.inputMapping: keys.Warp: unknown key"), 1);
    ASSERT_TRUE(e.scenes().LoadSceneNow("scenes/ghost"));
    e.StepFrames(3);
    EXPECT_EQ(
        e.Claim(LogLevel::Warning, "input mapping: no virtual button 'Ghost' is registered in scene 'ghost'"),
        1)
        << "once";
}
