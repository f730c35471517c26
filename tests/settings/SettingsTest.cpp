// The settings loader, the frame-time label and the graphics menu, on the null renderer.
#include "platform/engine/prefs/Preferences.h"
#include "platform/engine/render/Camera.h"
#include "platform/engine/render/null/NullRenderer.h"
#include "platform/engine/ui/Ui.h"
#include "settings/GraphicsOptions.h"
#include "settings/loader/Display_FPS.h"
#include "settings/loader/Load_Settings.h"
#include "settings/menu/Settings_Menu.h"
#include "tests/support/GameWorld.h"
#include <gtest/gtest.h>
#include <algorithm>

using namespace propyard;
using namespace propyard::test;

namespace {

// The options a first launch stores as 0. "Resolution Quality" and "Anti Aliasing" are left out
// because the first test expects those two keys to stay absent.
const char* kOptionKeys[] = {"Display FPS", "Bloom Effect", "Post Effects", "Dynamic Resolution",
                             "vSync",       "TAA",          "HDR",          "Quality Level"};

// A game world with helpers that add the cameras, loader and menu a test needs. What they add
// starts in the next StepFrames, so a test can still change fields and stored options before that.
struct Phone : GameWorld {
    // A phone in portrait as the first run sees it; the store kept in `file` (empty: in memory).
    explicit Phone(const std::string& file = {}, int w = 1080, int h = 2400) : GameWorld(TestConfig(), w, h) {
        // Two Phones built one after the other on the same file share its stored options, which is
        // how a test plays a second launch.
        if (!file.empty()) InstallPreferences(*this, file);
    }
    Preferences& prefs() { return Prefs(*this); }
    Camera& AddCamera(const char* name) { return scene().CreateObject(name).AddComponent<Camera>(); }
    Load_Settings& AddLoader(bool first = true) {
        auto& l = scene().CreateObject("Settings Loader").AddComponent<Load_Settings>();
        // Set after AddComponent, so the flag has to be in place before the frame in which the
        // loader starts and reads it.
        l.isFirstScene = first;
        return l;
    }
    // A menu with all ten controls.
    Settings_Menu& AddMenu() {
        SceneObject& panel = scene().CreateObject("Settings Panel");
        auto& m = panel.AddComponent<Settings_Menu>();
        // Each control is a child of the panel, so destroying or deactivating the panel takes its
        // controls along.
        auto toggle = [&](const char* name) {
            return &scene().CreateObject(name, &panel.transform()).AddComponent<Toggle>();
        };
        auto list = [&](const char* name, std::vector<std::string> options) {
            auto& d = scene().CreateObject(name, &panel.transform()).AddComponent<Dropdown>();
            d.options = std::move(options);
            return &d;
        };
        // The menu reads its controls when it starts, so they must be assigned before the first
        // frame; one that is null by then is logged as an error.
        m.displayFPS = toggle("Display FPS");
        m.bloomEffect = toggle("Bloom");
        m.postEffects = toggle("Post Effects");
        m.dynamicResolution = toggle("Dynamic Resolution");
        m.temporalAntiAliasing = toggle("TAA");
        m.vSync = toggle("vSync");
        m.HDR = toggle("HDR");
        // Left empty on purpose: the menu fills it with the renderer's quality level names when it
        // starts.
        m.qualityLevel = list("Quality", {});
        m.resolutionQuality = list("Resolution", {"Full", "70 %", "50 %"});
        // The stored choice is the index into this list, not the sample count: 0, 1, 2 and 3 stand
        // for 0, 2, 4 and 8 samples.
        m.antiAliasing = list("Anti Aliasing", {"Off", "2x", "4x", "8x"});
        return m;
    }
};

} // namespace

TEST(LoadSettings, FirstLaunchOnAPhoneThenTheSecondLaunchAfterChoosingHalfSize) {
    TempDir dir;
    const std::string file = dir.path() + "/prefs.json";
    {
        // The first launch lives only in this block. Its Phone is destroyed before the second one
        // opens the same file, so the choices set at the end of the block must have reached the
        // file by then.
        Phone e(file);
        Renderer& r = e.renderer();
        // Starting from 1, 4 and 2 makes the zeros checked below meaningful: they can only be
        // there because the loader applied the defaults.
        r.quality().SetVSyncCount(1);
        r.quality().SetAntiAliasing(4);
        r.quality().SetQualityLevel(2);
        Camera& a = e.AddCamera("Main Camera");
        Camera& b = e.AddCamera("Sky Camera");
        a.allowDynamicResolution = b.allowDynamicResolution = true;
        // Without HDR on at the start, finding it off afterwards would prove nothing.
        ASSERT_TRUE(a.allowHDR && b.allowHDR);
        e.AddLoader();
        e.StepFrames(1);
        Preferences& p = e.prefs();
        EXPECT_EQ(p.GetInt("OriginalX"), 1080);
        EXPECT_EQ(p.GetInt("OriginalY"), 2400);
        EXPECT_EQ(p.GetInt("The First Run"), 1);
        for (const char* key : kOptionKeys) {
            EXPECT_TRUE(p.HasKey(key)) << key;
            // The fallback of -1 keeps an absent key from passing as a stored 0.
            EXPECT_EQ(p.GetInt(key, -1), 0) << key;
        }
        // Neither key is stored, yet the loader behaves as for choice 0: the full 1080 x 2400 and
        // no anti-aliasing.
        EXPECT_FALSE(p.HasKey("Resolution Quality"));
        EXPECT_FALSE(p.HasKey("Anti Aliasing"));
        EXPECT_EQ(r.screen().width(), 1080);
        EXPECT_EQ(r.screen().height(), 2400);
        EXPECT_TRUE(r.screen().fullScreen());
        EXPECT_EQ(r.quality().antiAliasing(), 0);
        EXPECT_EQ(r.quality().GetQualityLevel(), 0);
        EXPECT_EQ(r.quality().vSyncCount(), 0);
        for (Camera* c : {&a, &b}) {
            EXPECT_FALSE(c->allowHDR) << c->name();
            EXPECT_FALSE(c->allowDynamicResolution) << c->name();
        }
        EXPECT_EQ(r.postEffects(), PostEffects{});
        // The player then chose 50 % (and vertical sync, HDR and dynamic resolution) in the menu.
        p.SetInt("Resolution Quality", 2);
        p.SetInt("vSync", 1);
        p.SetInt("HDR", 1);
        p.SetInt("Dynamic Resolution", 1);
        p.SetInt("Quality Level", 1);
    }
    Phone e(file);
    Renderer& r = e.renderer();
    Camera& cam = e.AddCamera("Main Camera");
    // Switched off so that the stored HDR choice of 1 has something visible to change.
    cam.allowHDR = false;
    Load_Settings& first = e.AddLoader();
    e.StepFrames(1);
    EXPECT_EQ(e.prefs().GetInt("OriginalX"), 1080) << "the base size is never overwritten";
    // Choice 2 halves the stored base size: 1080 / 2 = 540 and 2400 / 2 = 1200.
    EXPECT_EQ(r.screen().width(), 540);
    EXPECT_EQ(r.screen().height(), 1200);
    EXPECT_EQ(r.quality().GetQualityLevel(), 1);
    EXPECT_TRUE(cam.allowHDR);

    // A later scene whose loader is not the first scene's: resolution, anti-aliasing and quality stay.
    e.scene().Destroy(first.object());
    e.scene().Destroy(cam.object());
    // These values all differ from the stored choices. A loader that wrongly acted as the first
    // scene's would turn 800 into 540, anti-aliasing 2 into 0 and quality 2 into 1. Vertical sync
    // is 0 here against a stored 1, so it must change.
    r.screen().SetResolution(800, 600, true);
    r.quality().SetAntiAliasing(2);
    r.quality().SetQualityLevel(2, false);
    r.quality().SetVSyncCount(0);
    Camera& later = e.AddCamera("Later Camera");
    later.allowHDR = false;
    e.AddLoader(false);
    e.StepFrames(1);
    EXPECT_EQ(r.screen().width(), 800);
    EXPECT_EQ(r.quality().antiAliasing(), 2);
    EXPECT_EQ(r.quality().GetQualityLevel(), 2);
    EXPECT_EQ(r.quality().vSyncCount(), 1) << "vertical sync is applied in every scene";
    EXPECT_TRUE(later.allowHDR);
    EXPECT_TRUE(later.allowDynamicResolution);
}

TEST(LoadSettings, StoredChoicesWithoutARuleAndHdrFiveChangeNothing) {
    Phone e;
    Preferences& p = e.prefs();
    // Marks the first run as done, so the loader uses the stored options below instead of writing
    // the defaults over them.
    p.SetInt("The First Run", 1);
    p.SetInt("OriginalX", 1080);
    p.SetInt("OriginalY", 2400);
    // One past the last entry of each list: resolution choices end at 2 and anti-aliasing choices
    // at 3. No rule matches, so the current values have to stay.
    p.SetInt("Resolution Quality", 3);
    p.SetInt("Anti Aliasing", 4);
    p.SetInt("HDR", 5);
    Renderer& r = e.renderer();
    // No resolution choice gives this size from a base of 1080 x 2400 (the results are 1080, 756
    // or 540 wide), so any change made by the loader would show.
    r.screen().SetResolution(700, 900, true);
    r.quality().SetAntiAliasing(2);
    // One camera on and one off catches both mistakes: taking 5 as on would change the second
    // camera, taking it as off would change the first.
    Camera& on = e.AddCamera("On");
    Camera& off = e.AddCamera("Off");
    off.allowHDR = false;
    e.AddLoader();
    e.StepFrames(1);
    EXPECT_EQ(r.screen().width(), 700);
    EXPECT_EQ(r.quality().antiAliasing(), 2);
    EXPECT_TRUE(on.allowHDR);
    EXPECT_FALSE(off.allowHDR);
}

TEST(LoadSettings, FrameTimeLabelAddedOnceRestyledAndRemovedEverywhere) {
    Phone e;
    e.prefs().SetInt("The First Run", 1);
    e.prefs().SetInt("Display FPS", 1);
    Load_Settings& loader = e.AddLoader();
    e.StepFrames(1);
    // The argument true includes inactive objects, which matters further down, where one label
    // sits on a hidden object.
    auto labels = e.scene().FindObjectsOfType<Display_FPS>(true);
    ASSERT_EQ(labels.size(), 1u);
    Display_FPS* label = labels[0];
    EXPECT_EQ(&label->object(), &loader.object());
    EXPECT_EQ(label->color, (Color{1, 0.92156863f, 0.015686275f, 1}));
    EXPECT_EQ(label->fontStyle, FontStyle::Bold);
    EXPECT_EQ(label->alignment, UiTextAnchor::UpperRight);

    loader.fpsColor = Color::red();
    loader.alignment = UiTextAnchor::LowerCenter;
    // With a label already present, the update restyles it from the loader's fields instead of
    // adding another.
    loader.Update_DisplayFPS();
    EXPECT_EQ(e.scene().FindObjectsOfType<Display_FPS>(true).size(), 1u) << "no second label";
    EXPECT_EQ(label->color, Color::red());
    EXPECT_EQ(label->alignment, UiTextAnchor::LowerCenter);

    // Labels this loader did not add, one of them on an inactive object, go too; their objects stay.
    SceneObject& other = e.scene().CreateObject("Other");
    other.AddComponent<Display_FPS>();
    SceneObject& hidden = e.scene().CreateObject("Hidden");
    hidden.AddComponent<Display_FPS>();
    // A removal that searched only active objects would leave this label behind, to reappear when
    // the object is shown.
    hidden.SetActive(false);
    e.prefs().SetInt("Display FPS", 0);
    loader.Update_DisplayFPS();
    // A frame passes before the search, so the check does not depend on the labels vanishing
    // within the call.
    e.StepFrames(1);
    EXPECT_TRUE(e.scene().FindObjectsOfType<Display_FPS>(true).empty());
    // Only the components may go. The loader's own object carried a label too, and destroying it
    // would remove the loader.
    EXPECT_NE(e.scene().Find("Other"), nullptr);
    EXPECT_NE(e.scene().Find("Settings Loader"), nullptr);
}

TEST(DisplayFPS, SmoothsScaledFrameTimeAndDrawsAcrossTheTop) {
    Phone e;
    auto& label = e.scene().CreateObject("Label").AddComponent<Display_FPS>();
    EXPECT_EQ(label.LabelText(), "0.0 ms (0 fps)") << "no frame measured yet: no division by zero";
    e.StepFrames(50, 1.0f / 60.0f);
    // The figure fits a filter that moves a tenth of the way towards each new frame time: after 50
    // frames 0.9^50, about 0.005, of the gap is left.
    EXPECT_NEAR(label.deltaTime, 0.995f / 60.0f, 0.0001f) << "99.5 % of a steady frame time after 50 frames";
    label.deltaTime = 0.016667f;
    // 0.016667 s x 1000 gives 16.7 ms, and 1 / 0.016667 rounds to 60.
    EXPECT_EQ(label.LabelText(), "16.7 ms (60 fps)");

    // The text is recorded when a frame is drawn, so one more frame is needed. Its length matches
    // the value just set, which keeps the smoothing from moving it.
    e.StepFrames(1, 1.0f / 60.0f);
    const UiFrameRecord& frame = FindUi(e)->lastFrame();
    const UiFrameRecord::TextItem* text = frame.FindText(" fps)");
    ASSERT_NE(text, nullptr);
    EXPECT_FLOAT_EQ(text->size, 160) << "(2400 x 2) / 30";
    EXPECT_FLOAT_EQ(text->rect.width, 1080);
    EXPECT_FLOAT_EQ(text->rect.height, 160);
    EXPECT_EQ(text->color, label.color);
    // The same rule for a lower screen: (1080 x 2) / 30 = 72.
    EXPECT_EQ(Display_FPS::LabelHeight(1080), 72);

    label.deltaTime = 1.0f / 60.0f;
    e.time().SetTimeScale(0.5f);
    // Half speed turns 1/60 s into 1/120 s. After 60 frames 0.9^60, about 0.002, of the gap
    // remains, well inside the tolerance.
    e.StepFrames(60, 1.0f / 60.0f);
    EXPECT_NEAR(label.deltaTime, 1.0f / 120.0f, 0.0002f) << "scaled time";
    EXPECT_EQ(label.LabelText(), "8.3 ms (120 fps)");
    e.time().SetTimeScale(0);
    e.StepFrames(200, 1.0f / 60.0f);
    // At time scale 0 the smoothed time shrinks towards zero without being reset, so the frame
    // rate in brackets becomes huge. Only the milliseconds, the first seven characters, are
    // compared.
    EXPECT_EQ(label.LabelText().substr(0, 7), "0.0 ms ") << label.LabelText();
}

// The label's second line: every part of the frame with its recent time, while the profiler it
// switched on runs; the profiler goes off with the line (unless something else had switched it on).
TEST(DisplayFPS, ShowsWhereTheFramesTimeGoesOnASecondLine) {
    Phone e;
    e.prefs().SetInt("The First Run", 1);
    e.prefs().SetInt("Display FPS", 1);
    auto& loader = e.AddLoader();
    // The loader hands this on to the label it adds, so it is set before the loader's first frame.
    loader.fpsFrameParts = true;
    e.StepFrames(3, 1.0f / 60.0f);
    auto* label = loader.GetComponent<Display_FPS>();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->showFrameParts);
    EXPECT_TRUE(e.profiler().enabled());
    // The profiler came on only while the label was running, so further frames are needed for it
    // to have measurements to show.
    e.StepFrames(2, 1.0f / 60.0f);
    EXPECT_GT(e.profiler().frames(), 0);
    // This part name appears in the second line and not in the first, so it serves to find the
    // line here and to show later that it is gone.
    const UiFrameRecord::TextItem* parts = FindUi(e)->lastFrame().FindText("render plan");
    ASSERT_NE(parts, nullptr) << "the second line";
    for (const char* part : {"input", "components", "physics", "animation", "UI", "render", "audio"})
        EXPECT_NE(parts->text.find(part), std::string::npos) << part;
    // Five parts a line, on two lines.
    EXPECT_EQ(std::count(parts->text.begin(), parts->text.end(), '\n'), Display_FPS::kFramePartsLines - 1)
        << parts->text;
    // The division is between integers: 160 / 3 = 53, and 53 x 1.25 = 66.25 for each line, so two
    // lines take 132.5.
    EXPECT_FLOAT_EQ(parts->rect.height, float(160 / 3) * 1.25f * Display_FPS::kFramePartsLines);
    EXPECT_LT(parts->size, 160) << "smaller than the frame time";

    label->showFrameParts = false;
    e.StepFrames(2, 1.0f / 60.0f);
    EXPECT_FALSE(e.profiler().enabled()) << "the label switched it on, the label switches it off";
    EXPECT_EQ(FindUi(e)->lastFrame().FindText("render plan"), nullptr);
    // Now the profiler is already on when the label wants it. The label has to remember that it
    // did not switch it on, or hiding the line would stop somebody else's measurement.
    e.profiler().SetEnabled(true); // --profile, say
    label->showFrameParts = true;
    // The label acts on its flag while frames run, so each change of the flag needs frames after
    // it; setting it on and off without them would test nothing.
    e.StepFrames(2, 1.0f / 60.0f);
    label->showFrameParts = false;
    e.StepFrames(2, 1.0f / 60.0f);
    EXPECT_TRUE(e.profiler().enabled()) << "not the label's to switch off";
}

TEST(SettingsMenu, ResolutionChoicesScaleTheStoredBaseSize) {
    int w = 0, h = 0;
    // Every size is tried because the risk is rounding: a floating-point product with 0.7 can land
    // just under a whole number and lose a pixel. Integer division sets the expected result, so
    // 1080 gives 756 and 5 gives 3 for choice 1, and 5 gives 2 for choice 2.
    for (int n = 1; n <= 5000; ++n) {
        ASSERT_TRUE(GraphicsOptions::ScaledSize(1, n, n, w, h));
        ASSERT_EQ(w, 7 * n / 10) << n;
        ASSERT_TRUE(GraphicsOptions::ScaledSize(2, n, n, w, h));
        ASSERT_EQ(w, n / 2) << n;
    }
    Phone e;
    e.prefs().SetInt("OriginalX", 1080);
    e.prefs().SetInt("OriginalY", 2400);
    Settings_Menu& menu = e.AddMenu();
    e.StepFrames(1);
    // The order matters. Scaling the current size instead of the stored base would not bring 756
    // back to 1080, and the last step would give 378 instead of 540.
    struct Step {
        int choice, width, height;
    } steps[] = {{1, 756, 1680}, {0, 1080, 2400}, {1, 756, 1680}, {2, 540, 1200}};
    for (const Step& s : steps) {
        // The setter takes no argument and reads the control itself, so the value has to be in the
        // dropdown before the call.
        menu.resolutionQuality->SetValueWithoutNotify(s.choice);
        menu.Set_Resolution_Quality();
        EXPECT_EQ(e.renderer().screen().width(), s.width) << s.choice;
        EXPECT_EQ(e.renderer().screen().height(), s.height) << s.choice;
        EXPECT_TRUE(e.renderer().screen().fullScreen());
        EXPECT_EQ(e.prefs().GetInt("Resolution Quality"), s.choice);
    }
}

TEST(SettingsMenu, EightTimesAntiAliasingIsStoredAsThreeAndShownAgain) {
    Phone e;
    Settings_Menu& menu = e.AddMenu();
    e.StepFrames(1);
    menu.antiAliasing->SetValue(3); // bound in data; called here as the binding would
    menu.Set_Anti_Aliasing();
    EXPECT_EQ(e.prefs().GetInt("Anti Aliasing"), 3);
    // The renderer gets the sample count while the store keeps the list index, so 3 is stored and
    // 8 applied.
    EXPECT_EQ(e.renderer().quality().antiAliasing(), 8);
    menu.qualityLevel->SetValueWithoutNotify(1);
    menu.Set_Quality_Level();
    EXPECT_EQ(e.prefs().GetInt("Quality Level"), 1);
    EXPECT_EQ(e.renderer().quality().GetQualityLevel(), 1);

    // Reopening the menu shows the stored choices.
    e.scene().Destroy(menu.object());
    e.StepFrames(1);
    Settings_Menu& again = e.AddMenu();
    e.StepFrames(1);
    // The second menu has new controls, so 3 and 1 can only have come from the store.
    EXPECT_EQ(again.antiAliasing->value(), 3);
    EXPECT_EQ(again.qualityLevel->value(), 1);
    EXPECT_EQ(again.qualityLevel->options, e.renderer().quality().names())
        << "an empty quality list gets the engine's levels";
}

TEST(SettingsMenu, FreshInstallShowsEverythingOffWithoutApplyingIt) {
    Phone e;
    e.renderer().quality().SetVSyncCount(1);
    Settings_Menu& menu = e.AddMenu();
    // The controls start out showing the opposite of the empty store, so the checks below fail if
    // the menu leaves them untouched.
    for (Toggle* t : {menu.displayFPS.get(), menu.bloomEffect.get(), menu.HDR.get()})
        t->SetIsOnWithoutNotify(true);
    menu.antiAliasing->SetValueWithoutNotify(2);
    e.StepFrames(1);
    for (Toggle* t :
         {menu.displayFPS.get(), menu.bloomEffect.get(), menu.postEffects.get(), menu.dynamicResolution.get(),
          menu.temporalAntiAliasing.get(), menu.vSync.get(), menu.HDR.get()})
        EXPECT_FALSE(t->isOn()) << t->name();
    for (Dropdown* d : {menu.qualityLevel.get(), menu.resolutionQuality.get(), menu.antiAliasing.get()})
        EXPECT_EQ(d->value(), 0) << d->name();
    // Vertical sync was set to 1 beforehand; a menu that applied the "off" it shows would have
    // made it 0.
    EXPECT_EQ(e.renderer().quality().vSyncCount(), 1) << "showing applies nothing";
}

TEST(SettingsMenu, TogglesStoreTheirEndOfFrameStateAndApplyIt) {
    Phone e;
    Camera& a = e.AddCamera("A");
    Camera& b = e.AddCamera("B");
    // The Display FPS case depends on the loader, which puts the label into the scene. Its first
    // frame also turns every option off, giving the cases a known start.
    e.AddLoader();
    Settings_Menu& menu = e.AddMenu();
    e.StepFrames(1);

    // On and off within one frame: both pending sequences store what the toggle shows at the end.
    menu.vSync->SetIsOnWithoutNotify(true);
    menu.Set_vSync();
    menu.vSync->SetIsOnWithoutNotify(false);
    menu.Set_vSync();
    // Passes with the key absent or 0. Only a 1 stored before the end of the frame fails.
    EXPECT_FALSE(e.prefs().HasKey("vSync") && e.prefs().GetInt("vSync") == 1);
    // Set to 1 by hand so that the 0 expected after the frame proves the choice was applied and
    // not just stored.
    e.renderer().quality().SetVSyncCount(1);
    e.StepFrames(1);
    EXPECT_EQ(e.prefs().GetInt("vSync", -1), 0);
    EXPECT_EQ(e.renderer().quality().vSyncCount(), 0);

    // Ties each toggle to its setter and its stored key through member pointers, so one loop can
    // drive all seven.
    struct Case {
        Ref<Toggle> Settings_Menu::*toggle;
        void (Settings_Menu::*set)();
        const char* key;
    } cases[] = {
        {&Settings_Menu::HDR, &Settings_Menu::Set_HDR, "HDR"},
        {&Settings_Menu::dynamicResolution, &Settings_Menu::Set_Dynamic_Resolution, "Dynamic Resolution"},
        {&Settings_Menu::bloomEffect, &Settings_Menu::Set_Bloom_Effect, "Bloom Effect"},
        {&Settings_Menu::postEffects, &Settings_Menu::Set_Post_Effects, "Post Effects"},
        {&Settings_Menu::temporalAntiAliasing, &Settings_Menu::Set_Temporal_AA, "TAA"},
        {&Settings_Menu::vSync, &Settings_Menu::Set_vSync, "vSync"},
        {&Settings_Menu::displayFPS, &Settings_Menu::Set_Display_FPS, "Display FPS"}};
    // Reads the effect of an option where it lands: on the cameras, in the renderer or in the
    // scene. For the camera options it is true only when both cameras have the option, so false
    // may still mean that one is on.
    auto applied = [&](const char* key) {
        const PostEffects& p = e.renderer().postEffects();
        std::string k = key;
        if (k == "HDR") return a.allowHDR && b.allowHDR;
        if (k == "Dynamic Resolution") return a.allowDynamicResolution && b.allowDynamicResolution;
        if (k == "Bloom Effect") return p.bloom;
        if (k == "Post Effects") return p.colorGrading;
        if (k == "TAA") return p.edgeAntiAliasing;
        if (k == "vSync") return e.renderer().quality().vSyncCount() == 1;
        return !e.scene().FindObjectsOfType<Display_FPS>().empty();
    };
    // On comes first, so the off pass has something to undo and cannot succeed on leftover
    // defaults.
    for (bool on : {true, false}) {
        for (const Case& c : cases) {
            (menu.*c.toggle)->SetIsOnWithoutNotify(on);
            (menu.*c.set)();
        }
        // One frame serves all seven pending changes, so they must not cancel or delay one
        // another.
        e.StepFrames(1);
        for (const Case& c : cases) {
            EXPECT_EQ(e.prefs().GetInt(c.key, -1), on ? 1 : 0) << c.key;
            if (on) {
                EXPECT_TRUE(applied(c.key)) << c.key;
            }
        }
        if (!on) {
            // The cameras are checked one by one, because a negated applied() would accept one
            // camera left on.
            EXPECT_FALSE(a.allowHDR || b.allowHDR || a.allowDynamicResolution);
            EXPECT_FALSE(applied("Bloom Effect") || applied("Post Effects") || applied("TAA") ||
                         applied("vSync"));
            EXPECT_FALSE(applied("Display FPS")) << "every label removed";
        }
    }
    // Changes take effect at the end of a frame, so the frame above may still have been drawn with
    // the old effects.
    e.StepFrames(1);
    EXPECT_TRUE(e.renderer().lastFrame().post == PostEffects{}) << "the next frame is drawn without them";

    // Hiding the panel in the same frame drops the pending change.
    menu.HDR->SetIsOnWithoutNotify(true);
    menu.Set_HDR();
    // Deactivating the panel ends the sequence that waits for the end of the frame, so the 0
    // stored by the off pass remains although the toggle shows on.
    menu.Disable_Object(&menu.object());
    e.StepFrames(1);
    EXPECT_EQ(e.prefs().GetInt("HDR"), 0);
    EXPECT_FALSE(a.allowHDR);
    menu.Disable_Object(nullptr);
    EXPECT_EQ(e.Claim(LogLevel::Error, "no target object"), 1);
}

// HDR turned on reaches the cameras present at the end of that frame; one created later keeps its own
// setting until a loader starts again (in the next scene).
TEST(SettingsMenu, ACameraCreatedAfterTheHdrChangeWaitsForTheNextLoader) {
    Phone e;
    Camera& a = e.AddCamera("A");
    e.AddLoader();
    Settings_Menu& menu = e.AddMenu();
    e.StepFrames(1);
    // The loader's first run has turned HDR off, so finding it on later is the menu's doing.
    ASSERT_FALSE(a.allowHDR);
    menu.HDR->SetIsOnWithoutNotify(true);
    menu.Set_HDR();
    e.StepFrames(1);
    EXPECT_TRUE(a.allowHDR);
    Camera& late = e.AddCamera("Late");
    // New cameras start with HDR on, so it is switched off by hand to make a later change visible.
    late.allowHDR = false;
    e.StepFrames(3);
    EXPECT_FALSE(late.allowHDR) << "the change is not applied again";
    // Not a first-scene loader, yet it must still apply HDR, since camera options are applied in
    // every scene.
    e.AddLoader(false);
    e.StepFrames(1);
    EXPECT_TRUE(late.allowHDR) << "the next loader applies the stored choice";
}

TEST(SettingsMenu, MissingControlsAndObjectOperations) {
    Phone e;
    Settings_Menu& menu = e.AddMenu();
    menu.postEffects = nullptr;
    e.StepFrames(1);
    EXPECT_EQ(e.Claim(LogLevel::Error, "'postEffects' is not set"), 1);
    EXPECT_TRUE(menu.vSync->isOn() == false);
    menu.Set_Post_Effects();
    e.StepFrames(1);
    // Claim uses up the messages it counts, so the same text counts as one again rather than two.
    EXPECT_EQ(e.Claim(LogLevel::Error, "'postEffects' is not set"), 1);
    EXPECT_FALSE(e.prefs().HasKey("Post Effects"));
    menu.antiAliasing = nullptr;
    // Dropdown setters work at once, so the error can be claimed without a frame in between;
    // toggle setters act only at the end of the frame.
    menu.Set_Anti_Aliasing();
    EXPECT_EQ(e.Claim(LogLevel::Error, "'antiAliasing' is not set"), 1);

    Load_Settings& loader = e.AddLoader();
    SceneObject& panel = e.scene().CreateObject("Panel");
    loader.Disable_Object(&panel);
    EXPECT_FALSE(panel.activeSelf());
    loader.Toggle_Object(&panel);
    EXPECT_TRUE(panel.activeSelf());
    SceneObject& child = e.scene().CreateObject("Child", &panel.transform());
    // The child is now inactive in effect while its own flag is still on, which is the case where
    // the two can be confused.
    panel.SetActive(false);
    loader.Toggle_Object(&child);
    EXPECT_FALSE(child.activeSelf()) << "its own flag flips, not the inherited one";
    loader.Enable_Object(&child);
    EXPECT_TRUE(child.activeSelf());
    loader.Enable_Object(nullptr);
    loader.Toggle_Object(nullptr);
    EXPECT_EQ(e.Claim(LogLevel::Error, "no target object"), 2);
}

TEST(SettingsScene, TheMenuSceneLoadsAndItsControlsStoreTheirOptions) {
    GameWorld e(TestConfig(), 2400, 1080); // a phone in landscape
    std::string error;
    ASSERT_TRUE(e.scenes().LoadBuildList(error)) << error;
    ASSERT_TRUE(e.Load("settings"));
    // The menu has to start before its quality list is filled, so frames run before the controls
    // are examined.
    e.StepFrames(2);
    auto* menu = e.scene().FindObjectOfType<Settings_Menu>();
    ASSERT_NE(menu, nullptr);
    for (Toggle* t :
         {menu->displayFPS.get(), menu->bloomEffect.get(), menu->postEffects.get(), menu->vSync.get(),
          menu->HDR.get(), menu->dynamicResolution.get(), menu->temporalAntiAliasing.get()})
        ASSERT_NE(t, nullptr);
    ASSERT_NE(menu->antiAliasing.get(), nullptr);
    EXPECT_EQ(menu->qualityLevel->options, e.renderer().quality().names());
    // The lists in the scene must offer as many entries as there are stored choices: 0 to 2 here
    // and 0 to 3 for anti-aliasing.
    EXPECT_EQ(menu->resolutionQuality->options.size(), 3u);
    EXPECT_EQ(menu->antiAliasing->options.size(), 4u);

    // The widgets' change events reach the menu through the bindings in the scene file.
    menu->bloomEffect->SetIsOn(true);
    // SetIsOn and SetValue raise the change event, unlike the WithoutNotify forms, so a missing
    // binding in the scene file would leave the options unstored.
    menu->displayFPS->SetIsOn(true);
    menu->antiAliasing->SetValue(2);
    // Checked before the frame because dropdown choices are stored at once; the two toggles above
    // are checked after it.
    EXPECT_EQ(Prefs(e).GetInt("Anti Aliasing"), 2);
    EXPECT_EQ(e.renderer().quality().antiAliasing(), 4);
    e.StepFrames(1);
    EXPECT_EQ(Prefs(e).GetInt("Bloom Effect"), 1);
    EXPECT_TRUE(e.renderer().postEffects().bloom);
    EXPECT_EQ(e.scene().FindObjectsOfType<Display_FPS>().size(), 1u) << "the scene's loader shows the label";

    // Every control lies inside the screen, in landscape and in a desktop window.
    for (Vector2 screen : {Vector2{2400, 1080}, Vector2{1280, 720}}) {
        FindUi(e)->SetScreenSize(screen);
        for (Selectable* s : e.scene().FindObjectsOfType<Selectable>()) {
            Rect r = s->GetComponent<RectTransform>()->ScreenRect();
            EXPECT_GE(r.x, 0) << s->name();
            EXPECT_GE(r.y, 0) << s->name();
            EXPECT_LE(r.x + r.width, screen.x) << s->name();
            EXPECT_LE(r.y + r.height, screen.y) << s->name();
            // The smallest allowed height is 64.8 on the 1080 screen and 43.2 on the 720 one.
            EXPECT_GE(r.height, 0.06f * screen.y) << s->name() << " is big enough to tap";
        }
    }
}
