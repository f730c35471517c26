#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include "platform/engine/host/ScriptedInput.h"
#include "tests/touch/TouchFixture.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// Reads the kit every frame, as the player's components would.
struct Probe : Component {
    struct Sample {
        Vector2 stick;
        bool running = false, fire = false, jump = false, reloadDown = false, locked = false;
        Vector2 look;
    };
    std::vector<Sample> samples;
    void OnFrame() override {
        TouchKit& k = TouchKit::Of(*this);
        Sample s;
        s.stick = k.JoystickValue();
        s.running = k.JoystickRunning();
        s.fire = k.GetButton("Fire");
        s.jump = k.GetButton("Jump");
        s.reloadDown = k.GetButtonDown("Reload");
        s.look = k.TouchPadValue(1000, 1); // smoothing that clamps: this frame's movement
        s.locked = input().cursorLocked();
        samples.push_back(s);
    }
};

// The demo scene's overlay on a screen of `screen` pixels, driven by a script.
struct Demo {
    TestEngine e;
    UiModule& ui;
    TouchKit& kit;
    Probe* probe;
    Demo(Vector2 screen, const char* script) : ui(InstallUi(e)), kit(InstallTouch(e)) {
        ui.SetScreenSize(screen);
        std::vector<InputCommand> commands;
        std::string error;
        EXPECT_TRUE(ParseInputScript(script, commands, error)) << error;
        e.AddModule(std::make_unique<ScriptedInput>(e, std::move(commands)));
        auto overlay = e.assets().Load<Template>("resources/UI/TouchOverlay", &error);
        EXPECT_TRUE(overlay) << error;
        if (overlay) e.scene().Instantiate(*overlay);
        probe = &e.scene().CreateObject("Player").AddComponent<Probe>();
    }
    Vector2 Centre(const char* name) {
        return RectCentre(e.scene().Find(name)->GetComponent<RectTransform>()->ScreenRect());
    }
};

} // namespace

TEST(DemoOverlay, TheDemoSceneGetsTheOverlay) {
    std::ifstream in(DataRoot() + "/scenes/demo.json");
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    DataValue doc = DataValue::Parse(text.str(), error);
    ASSERT_TRUE(error.empty()) << error;
    const DataValue* overlay = doc["settings"].Find("touchOverlay");
    ASSERT_TRUE(overlay && overlay->isString());
    // Through the setting, in a scene of its own (the demo scene holds the other modules' types).
    std::ifstream templ(DataRoot() + "/" + overlay->AsString() + ".json");
    std::stringstream overlayText;
    overlayText << templ.rdbuf();
    TempDir dir;
    dir.Write(overlay->AsString() + ".json", overlayText.str());
    dir.Write("scenes/hud.json",
              R"({"settings": {"touchOverlay": ")" + overlay->AsString() + R"("}, "objects": []})");
    dir.Write("scenes/bad.json", R"({"settings": {"touchOverlay": "resources/UI/Missing"}, "objects": []})");
    TestEngine e(TestConfig(dir.path()));
    InstallTouch(e);
    ASSERT_TRUE(e.scenes().LoadSceneNow("scenes/hud"));
    EXPECT_NE(e.scene().Find("Touch Overlay"), nullptr);
    EXPECT_TRUE(TouchKit::Of(e).HasButton("Fire"));
    ASSERT_TRUE(e.scenes().LoadSceneNow("scenes/bad"));
    EXPECT_EQ(e.Claim(LogLevel::Error, "scene 'bad': settings.touchOverlay:"), 1);
    EXPECT_EQ(e.scene().Find("Touch Overlay"), nullptr);

    // A scene leaves out the controls it has no use for: they are not drawn, a hidden button stays
    // registered and reads as released; a name the overlay lacks is an error naming the entry.
    dir.Write("scenes/lab.json", R"({"name": "lab", "settings": {"touchOverlay": ")" + overlay->AsString() +
                                     R"(", "touchOverlayHidden": ["Reload", "Weapon Slots", "Nope", 3]}, "objects": []})");
    ASSERT_TRUE(e.scenes().LoadSceneNow("scenes/lab"));
    Transform& root = e.scene().Find("Touch Overlay")->transform();
    for (const char* hidden : {"Reload", "Weapon Slots/Next"})
        EXPECT_FALSE(root.Find(hidden)->object().activeInHierarchy()) << hidden;
    EXPECT_TRUE(root.Find("Fire")->object().activeInHierarchy());
    EXPECT_TRUE(TouchKit::Of(e).HasButton("Reload"));
    EXPECT_FALSE(TouchKit::Of(e).GetButton("Reload"));
    EXPECT_EQ(e.Claim(LogLevel::Error, "scene 'lab': settings.touchOverlayHidden[2]: the overlay has no control 'Nope'"), 1);
    EXPECT_EQ(e.Claim(LogLevel::Error, "scene 'lab': settings.touchOverlayHidden[3]: expected a control name"), 1);
}

TEST(DemoOverlay, TouchesWalkLookAndFireTogetherThenTheMouseWorksTheControls) {
    // 1920 x 1080: the stick's centre is (230, 230) with a half size of 150, "Fire" is at (1720, 210),
    // "Jump" at (1490, 150), the auto-fire toggle at (200, 830).
    Demo d({1920, 1080}, R"(
        0  touch 1 down 230 230
        2  touch 1 move 230 400
        2  touch 2 down 1000 600
        3  touch 2 move 1012 600
        4  touch 3 down 1720 210
        5  touch 2 move 1030 606
        8  touch 3 up
        9  touch 1 up
        9  touch 2 up
        12 pointer 1490 150
        13 mouse 0 down
        15 mouse 0 up
        20 key M down
        21 key M up
        22 mouse 0 down
        23 move 30 0
        24 mouse 0 up
        26 button Reload down
        27 button Reload up
        28 key M down
        29 key M up
        30 pointer 200 830
        31 mouse 0 down
        32 mouse 0 up
    )");
    EXPECT_EQ(d.Centre("Move Stick"), (Vector2{230, 230}));
    EXPECT_EQ(d.Centre("Fire"), (Vector2{1720, 210}));
    d.e.StepFrames(34);
    const auto& s = d.probe->samples;
    ASSERT_EQ(s.size(), 34u);
    EXPECT_EQ(s[1].stick, (Vector2{0, 0}));
    EXPECT_TRUE(s[3].running);
    EXPECT_NEAR(s[3].look.x, 12.0f / 60, 1e-4f);
    // Frame 5: walking forward, looking and firing at once.
    EXPECT_EQ(s[5].stick, (Vector2{0, 1}));
    EXPECT_TRUE(s[5].fire);
    EXPECT_NEAR(s[5].look.x, 18.0f / 60, 1e-4f);
    EXPECT_NEAR(s[5].look.y, 6.0f / 60, 1e-4f);
    EXPECT_FALSE(s[8].fire);
    EXPECT_EQ(s[10].stick, (Vector2{0, 0}));
    // The free mouse presses the on-screen "Jump" like a finger.
    EXPECT_TRUE(s[13].jump);
    EXPECT_TRUE(s[14].jump);
    EXPECT_FALSE(s[15].jump);
    // M locks the cursor: the left button is "Fire" and the mouse looks around.
    EXPECT_TRUE(s[21].locked);
    EXPECT_TRUE(s[22].fire);
    EXPECT_NEAR(s[23].look.x, 30.0f / 60, 1e-4f);
    EXPECT_FALSE(s[24].fire);
    // A scripted named button presses "Reload".
    EXPECT_TRUE(s[26].reloadDown);
    EXPECT_FALSE(s[27].reloadDown);
    // Unlocked again, the mouse clicks the auto-fire toggle, bound in data to the kit.
    EXPECT_FALSE(s[29].locked);
    EXPECT_TRUE(d.kit.autoFire());
    d.e.StepFrames(1); // without physics there is nothing to aim along: the kit says so once
    EXPECT_EQ(d.e.Claim(LogLevel::Warning, "auto-fire has no aim probe"), 1);
    // Everything was drawn: the controls' labels and the hint.
    const UiFrameRecord& f = d.ui.lastFrame();
    for (const char* label : {"FIRE", "JUMP", "RELOAD", "PUSH", "PULL", "FREEZE", "Auto-fire"})
        EXPECT_NE(f.FindText(label), nullptr) << label;
}

// Phones, desktops and 16:10 and 4:3 tablets.
TEST(DemoOverlay, ControlsStayOnScreenAndApartOnPhonesAndDesktops) {
    const Vector2 screens[] = {{1920, 1080}, {2400, 1080}, {1080, 2400}, {1280, 720},
                               {2560, 1600}, {1920, 1200}, {1440, 1080}, {2048, 1536}};
    const char* controls[] = {"Move Stick",    "Fire", "Jump",   "Crouch", "Reload",       "Fly",      "FKey",
                              "ForwardScroll", "Back", "Freeze", "Pause",  "Weapon Slots", "Auto Fire"};
    for (Vector2 screen : screens) {
        Demo d(screen, "");
        std::vector<Rect> rects;
        for (const char* c : controls) {
            Rect r = d.e.scene().Find(c)->GetComponent<RectTransform>()->ScreenRect();
            EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= screen.x && r.y + r.height <= screen.y)
                << c << " off a " << screen.x << "x" << screen.y << " screen";
            // Big enough for a thumb: at least 7 % of the screen's shorter side.
            EXPECT_GE(std::min(r.width, r.height), 0.07f * std::min(screen.x, screen.y)) << c;
            rects.push_back(r);
        }
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j) {
                const Rect &a = rects[i], &b = rects[j];
                bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                             b.y + b.height <= a.y;
                EXPECT_TRUE(apart) << controls[i] << " overlaps " << controls[j] << " on " << screen.x << "x"
                                   << screen.y;
            }
    }
}
