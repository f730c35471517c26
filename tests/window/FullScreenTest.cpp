// The game in a real window on a virtual display of a given size (run_with_xvfb.sh with
// PROPYARD_XVFB_SCREEN=WxH; ctest runs it at two sizes): full screen covers the whole display and the
// menu is laid out for it, a window stays a window whatever the settings loader asks, and the
// first-run base size is the display's.
#include <gtest/gtest.h>
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include "apps/propyard/GameModules.h"
#include "platform/adverts.h"
#include "platform/engine/prefs/Preferences.h"
#include "platform/engine/ui/UiModule.h"
#include "platform/engine/window/InstallRenderer.h"
#include "platform/engine/window/Window.h"
#include "tests/support/TestEngine.h"
#include "tests/window/WindowGeometry.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// The virtual display's size as the test was started for it.
Resolution AskedDisplay() {
    Resolution r;
    const char* s = std::getenv("PROPYARD_XVFB_SCREEN");
    if (!s || std::sscanf(s, "%dx%d", &r.width, &r.height) != 2) r = {1280, 720, 60};
    return r;
}

// The game's modules around a renderer of the given kind, with a fresh preference store, in the menu.
struct Game {
    TempDir dir;
    TestEngine e;
    Renderer* renderer = nullptr;

    explicit Game(bool windowed) {
        HostOptions o;
        o.windowed = windowed;
        renderer = &InstallRenderer(e, o);
        InstallGameModules(e, true);
        InstallPreferences(e, dir.path() + "/prefs.json");
        renderer->quality().SetVSyncCount(0);
        std::string error;
        EXPECT_TRUE(e.scenes().LoadBuildList(error)) << error;
        EXPECT_TRUE(e.scenes().LoadSceneNow(std::string_view("menu")));
        e.StepFrames(90); // the settings loader starts, the banner loads and shows
    }
    Screen& screen() { return renderer->screen(); }
    bool WindowFullScreen() { return (SDL_GetWindowFlags(WindowOf(e)->sdlWindow()) & SDL_WINDOW_FULLSCREEN) != 0; }
    // The window's size on the X server, which the picture must fill.
    void ExpectOnTheServer(int width, int height, const char* when) {
        int w = 0, h = 0;
        ASSERT_TRUE(ServerWindowSize(WindowOf(e)->sdlWindow(), w, h)) << when;
        EXPECT_EQ(w, width) << when;
        EXPECT_EQ(h, height) << when;
        EXPECT_EQ(screen().windowWidth(), w) << "the drawable the renderer fills, " << when;
        EXPECT_EQ(screen().windowHeight(), h) << when;
    }
};

bool Inside(const Rect& r, const Screen& s) {
    return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= float(s.width()) + 0.5f &&
           r.y + r.height <= float(s.height()) + 0.5f;
}

std::string Str(const Rect& r) {
    char b[96];
    std::snprintf(b, sizeof b, "(%.0f, %.0f, %.0f x %.0f)", r.x, r.y, r.width, r.height);
    return b;
}

} // namespace

TEST(FullScreen, TheMenuCoversTheWholeDisplayWithItsWidgetsInside) {
    Game g(false);
    ASSERT_STREQ(g.renderer->backendName(), "gles");
    const Resolution display = g.screen().currentResolution();
    ASSERT_EQ(display.width, AskedDisplay().width) << "the test runs on the display it was started for";
    ASSERT_EQ(display.height, AskedDisplay().height);
    EXPECT_EQ(Prefs(g.e).GetInt("OriginalX"), display.width) << "the first-run base size is the display's";
    EXPECT_EQ(Prefs(g.e).GetInt("OriginalY"), display.height);
    EXPECT_TRUE(g.screen().fullScreen());
    g.ExpectOnTheServer(display.width, display.height, "at start");
    EXPECT_EQ(g.screen().width(), display.width);
    EXPECT_EQ(g.screen().height(), display.height);

    // Every part of the picture is drawn: sky above, ground below, nothing left black.
    const std::string file = g.dir.path() + "/menu.png";
    ASSERT_TRUE(g.renderer->CaptureScreenshot(file));
    Image img;
    std::string error;
    ASSERT_TRUE(ReadPng(file, img, error)) << error;
    ASSERT_EQ(img.width, display.width);
    ASSERT_EQ(img.height, display.height);
    int black = 0;
    for (int gy = 0; gy < 12; ++gy)
        for (int gx = 0; gx < 12; ++gx) {
            Color c = img.GetPixel((2 * gx + 1) * img.width / 24, (2 * gy + 1) * img.height / 24);
            if (c.r + c.g + c.b < 0.06f) ++black;
        }
    EXPECT_EQ(black, 0) << "points of a 12 x 12 grid left black";

    // The title, every button and the advert banner lie inside the screen.
    UiModule* ui = FindUi(g.e);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->screenSize(), (Vector2{float(display.width), float(display.height)}));
    for (const char* text : {"PROPYARD", "Play", "Physics lab", "Settings", "Community", "Quit"}) {
        const UiFrameRecord::TextItem* t = ui->lastFrame().FindText(text);
        ASSERT_NE(t, nullptr) << text;
        EXPECT_TRUE(Inside(t->rect, g.screen())) << text << " at " << Str(t->rect);
    }
    AdvertsService& ads = Adverts(g.e);
    ASSERT_TRUE(ads.bannerVisible());
    EXPECT_TRUE(Inside(ads.bannerRect(), g.screen())) << "banner at " << Str(ads.bannerRect());
}

// The window leaves full screen and comes back at 70 %: the drawable follows each change and the
// picture keeps the drawable's shape.
TEST(FullScreen, ThePictureFollowsEveryChangeOfTheDrawable) {
    Game g(false);
    ASSERT_STREQ(g.renderer->backendName(), "gles");
    const Resolution display = g.screen().currentResolution();
    g.screen().SetResolution(800, 600, false);
    g.e.StepFrames(3);
    EXPECT_FALSE(g.WindowFullScreen());
    g.ExpectOnTheServer(800, 600, "in a window");
    EXPECT_EQ(g.screen().width(), 800);
    EXPECT_EQ(g.screen().height(), 600);

    const int w = int(float(display.width) * 0.7f), h = int(float(display.height) * 0.7f);
    g.screen().SetResolution(w, h, true);
    g.e.StepFrames(3);
    EXPECT_TRUE(g.WindowFullScreen());
    g.ExpectOnTheServer(display.width, display.height, "full screen again");
    EXPECT_NEAR(g.screen().width(), w, 1);
    EXPECT_NEAR(g.screen().height(), h, 1);
    EXPECT_EQ(FindUi(g.e)->screenSize(), (Vector2{float(g.screen().width()), float(g.screen().height())}))
        << "the widgets are laid out for the picture";
}

TEST(Windowed, AWindowStaysAWindowAtTheMenu) {
    Game g(true);
    ASSERT_STREQ(g.renderer->backendName(), "gles");
    const Resolution display = g.screen().currentResolution();
    EXPECT_FALSE(g.screen().fullScreen()) << "the settings loader asked for full screen";
    EXPECT_FALSE(g.WindowFullScreen());
    g.ExpectOnTheServer(1280, 720, "at the menu");
    EXPECT_EQ(g.screen().width(), 1280);
    EXPECT_EQ(Prefs(g.e).GetInt("OriginalX"), display.width) << "the display's size, not the window's";
    EXPECT_EQ(Prefs(g.e).GetInt("OriginalY"), display.height);
}
