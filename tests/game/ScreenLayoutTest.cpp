// The scenes' widgets laid out for the screen they are drawn on: on 16:9 desktops, 20:9 phones and
// 4:3 and 16:10 tablets every control lies inside the screen and none lies over another, so each can
// be seen and pressed.
#include <gtest/gtest.h>
#include "netvoice/panel/CanvasHUD.h"
#include "platform/clientserver.h"
#include "platform/engine/ui/Ui.h"
#include "platform/touch/TouchButton.h"
#include "platform/touch/TouchJoystick.h"
#include "platform/engine/prefs/Preferences.h"
#include "settings/loader/Load_Settings.h"
#include <algorithm>
#include "tests/support/GameWorld.h"

using namespace propyard;
using namespace propyard::test;

namespace {

struct Control {
    std::string path;
    Rect rect;
};

// The visible controls a player presses: buttons, toggles, sliders, drop-downs and the touch kit's.
std::vector<Control> Controls(Engine& e) {
    std::vector<Control> out;
    auto add = [&](const UiElement* c) {
        if (c->IsVisible()) out.push_back({c->object().Path(), c->screenRect()});
    };
    for (const Selectable* s : e.scene().FindObjectsOfType<Selectable>()) add(s);
    for (const TouchButton* b : e.scene().FindObjectsOfType<TouchButton>()) add(b);
    for (const TouchJoystick* j : e.scene().FindObjectsOfType<TouchJoystick>()) add(j);
    return out;
}

bool Overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool Contains(const Control& outer, const Control& inner) {
    return inner.path.rfind(outer.path + "/", 0) == 0; // a control inside another (a slider's handle)
}

// Every live control of the world lies inside its screen and clear of the others.
void ExpectLaidOut(GameWorld& w, const std::string& what, int width, int height) {
    std::vector<Control> controls = Controls(w);
    ASSERT_FALSE(controls.empty()) << what;
    const Rect screen{0, 0, float(width), float(height)};
    const std::string at = what + " at " + std::to_string(width) + " x " + std::to_string(height) + ": ";
    for (size_t i = 0; i < controls.size(); ++i) {
        const Control& a = controls[i];
        EXPECT_TRUE(a.rect.x >= -0.5f && a.rect.y >= -0.5f && a.rect.x + a.rect.width <= screen.width + 0.5f &&
                    a.rect.y + a.rect.height <= screen.height + 0.5f)
            << at << a.path << " leaves the screen";
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const Control& b = controls[j];
            if (Contains(a, b) || Contains(b, a)) continue;
            EXPECT_FALSE(Overlap(a.rect, b.rect)) << at << a.path << " and " << b.path;
        }
    }
}

} // namespace

TEST(ScreenLayout, EveryControlIsInsideTheScreenAndClearOfTheOthers) {
    struct Size {
        int width, height;
    } sizes[] = {{1280, 720}, {1920, 1080}, {2400, 1080}, {3200, 1440},
                 {1440, 1080}, {2048, 1536}, {1920, 1200}, {2560, 1600}};
    for (const char* scene : {"menu", "sandbox", "lab", "netyard"})
        for (Size s : sizes) {
            GameWorld w(TestConfig(), s.width, s.height);
            ASSERT_TRUE(w.Load(scene));
            w.StepFrames(3);
            ExpectLaidOut(w, scene, s.width, s.height);
            if (std::string_view(scene) != "netyard") continue;
            // HOST pressed: the stop panel, the voice panel and the player's own HUD come on.
            NetworkManager& net = NetworkManager::Of(w);
            net.bindAddress = "127.0.0.1";
            net.port = 0;
            CanvasHUD* panel = w.scene().FindObjectOfType<CanvasHUD>();
            ASSERT_NE(panel, nullptr);
            panel->ButtonHost();
            ASSERT_TRUE(net.IsServerActive());
            for (int i = 0; i < 120 && !net.LocalPlayer(); ++i) w.StepFrames(1);
            ASSERT_NE(net.LocalPlayer(), nullptr);
            w.StepFrames(3);
            ExpectLaidOut(w, "netyard, hosting,", s.width, s.height);
            net.StopHost();
        }
}

// The frame-time label's split of the frame (a developer's view of where the time goes) covers none
// of the controls: its lines go below the label on its side and further down past the controls in
// their way (the sandbox's AIM, DUCK, FLY and LIGHT along the top edge).
TEST(ScreenLayout, TheFrameTimeSplitCoversNoControl) {
    for (const char* scene : {"sandbox", "netyard", "menu", "lobby"})
        for (auto [width, height] : {std::pair{1280, 720}, std::pair{2400, 1080}}) {
            const std::string at = std::string(scene) + " at " + std::to_string(width) + " x " + std::to_string(height);
            GameWorld w(TestConfig(), width, height);
            Prefs(w).SetInt("The First Run", 1);
            Prefs(w).SetInt("Display FPS", 1);
            ASSERT_TRUE(w.Load(scene));
            Load_Settings* loader = w.scene().FindObjectOfType<Load_Settings>();
            ASSERT_NE(loader, nullptr) << at;
            loader->fpsFrameParts = true;
            w.StepFrames(3);
            const UiFrameRecord::TextItem* split = FindUi(w)->lastFrame().FindText("render plan");
            ASSERT_NE(split, nullptr) << at;
            // Where its glyphs are: lines of at most this many characters, each glyph at most 0.56 of
            // the font size wide on average, from the rectangle's side of the alignment.
            size_t longest = 0, from = 0;
            for (size_t end; (end = split->text.find('\n', from)) != std::string::npos; from = end + 1)
                longest = std::max(longest, end - from);
            longest = std::max(longest, split->text.size() - from);
            Rect glyphs = split->rect;
            glyphs.width = float(longest) * split->size * 0.56f;
            const int column = int(split->anchor) % 3;
            glyphs.x += (split->rect.width - glyphs.width) * (column == 0 ? 0.0f : column == 1 ? 0.5f : 1.0f);
            for (const Control& c : Controls(w))
                EXPECT_FALSE(Overlap(glyphs, c.rect)) << at << ": the split (" << glyphs.x << ", " << glyphs.y << ", "
                                                      << glyphs.width << " x " << glyphs.height << ") covers " << c.path;
        }
}
