// Built when the window module is part of the tree: the UI drawn by the GLES renderer in a real
// window (a virtual display, or SDL's offscreen driver without one), typed text through SDL.
#include <gtest/gtest.h>
#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include "platform/engine/render/Renderer.h"
#include "platform/engine/ui/render/UiRenderBridge.h"
#include "platform/engine/window/InstallRenderer.h"
#include "tests/ui/UiFixture.h"

using namespace propyard;
using namespace propyard::test;

// The GL driver keeps allocations of its own until the process ends (see GlDrawTest.cpp).
extern "C" int __lsan_is_turned_off() {
    return 1;
}

TEST(WindowBridge, DrawsOverTheSceneAndTypesIntoTheFocusedField) {
    if (!std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    TestEngine e;
    HostOptions o;
    o.windowed = true;
    Renderer& r = InstallRenderer(e, o);
    if (!WindowOf(e)) {
        e.Claim(LogLevel::Warning, "no window");
        GTEST_SKIP() << "no window could be opened";
    }
    InstallUi(e);
    ASSERT_NE(ConnectUiToRenderer(e), nullptr);
    SceneObject& c = e.scene().CreateObject("Canvas");
    c.AddComponent<Canvas>().referenceResolution = {1280, 720};
    c.AddComponent<RectTransform>();
    e.scene().CreateObject("EventSystem").AddComponent<EventSystem>();
    SceneObject& red = e.scene().CreateObject("Red", &c.transform());
    red.AddComponent<RectTransform>().Place({0, 0}, {100, 100}, {200, 200}); // bottom left corner
    red.AddComponent<UiImage>().color = Color::red();
    SceneObject& f = e.scene().CreateObject("Field", &c.transform());
    f.AddComponent<RectTransform>().Place({0.5f, 0.5f}, {0, 0}, {400, 80});
    f.AddComponent<UiImage>();
    auto& field = f.AddComponent<InputField>();
    field.ActivateInputField();
    e.StepFrames(1);
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    std::strcpy(t.text.text, "hello");
    SDL_PushEvent(&t);
    e.StepFrames(2);
    EXPECT_EQ(field.text(), "hello");
    Image shot;
    ASSERT_TRUE(r.ReadScreen(shot));
    const float sx = float(shot.width) / 1280, sy = float(shot.height) / 720;
    Color p = shot.GetPixel(int(100 * sx), int(100 * sy));
    EXPECT_GT(p.r, 0.9f);
    EXPECT_LT(p.g, 0.1f);
}
