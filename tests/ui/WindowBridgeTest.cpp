// Built when the window module is part of the tree: the UI drawn by the GLES renderer in a real
// window (a virtual display, or SDL's offscreen driver without one), typed text through SDL.
#include <gtest/gtest.h>
#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include "platform/engine/render/Renderer.h"
#include "platform/engine/render/Texture.h"
#include "platform/engine/ui/Sprite.h"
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
    // A picture: its top half green, its bottom half blue, drawn the right way up.
    TempDir dir;
    Image pic;
    pic.width = 8;
    pic.height = 8;
    pic.rgba.resize(8 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t* px = &pic.rgba[size_t(y * 8 + x) * 4];
            px[0] = 0, px[1] = y >= 4 ? 255 : 0, px[2] = y >= 4 ? 0 : 255, px[3] = 255; // rows from the bottom
        }
    std::string error;
    auto sprite = std::make_shared<Sprite>();
    sprite->file = dir.path() + "/pic.png";
    sprite->width = sprite->height = 8;
    ASSERT_TRUE(WritePng(sprite->file, pic, error)) << error;
    SceneObject& picture = e.scene().CreateObject("Picture", &c.transform());
    picture.AddComponent<RectTransform>().Place({1, 1}, {-200, -200}, {200, 200}); // top right corner
    picture.AddComponent<UiImage>().sprite = sprite;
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
    Color upper = shot.GetPixel(int(1080 * sx), int(570 * sy)), lower = shot.GetPixel(int(1080 * sx), int(430 * sy));
    EXPECT_GT(upper.g, 0.9f) << "the picture's top half, at the top";
    EXPECT_LT(upper.b, 0.1f);
    EXPECT_GT(lower.b, 0.9f);
}
