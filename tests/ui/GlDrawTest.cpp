// Draws a UI frame with OpenGL ES 3 into a real framebuffer and reads the pixels back. Needs a display
// (xvfb-run) or SDL's offscreen driver with EGL; skipped when no GL ES 3 context can be made.
#include <gtest/gtest.h>
#include <SDL.h>
#include <GLES3/gl3.h>
#include <cstdlib>
#include "platform/engine/ui/gl/UiGlDrawer.h"
#include "tests/ui/UiFixture.h"

using namespace propyard;
using namespace propyard::test;

// The software GL driver (Mesa) keeps allocations of its own until the process ends, some in code it
// has unloaded by then; the leak checker cannot tell them from ours, so it stays off in this program.
// The UI's own allocations are leak-checked by the headless UI tests.
extern "C" int __lsan_is_turned_off() {
    return 1;
}

namespace {

struct GlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::string error;
    GlWindow(int w, int h) {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return;
        }
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        window = SDL_CreateWindow("ui", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) {
            error = SDL_GetError();
            return;
        }
        context = SDL_GL_CreateContext(window);
        if (!context) error = SDL_GetError();
    }
    ~GlWindow() {
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

struct Pixel {
    unsigned char r, g, b, a;
};

} // namespace

TEST(GlDrawing, DrawsWidgetsAndTextIntoTheFramebuffer) {
    const int W = 320, H = 240;
    GlWindow gl(W, H);
    if (!gl.context) GTEST_SKIP() << "no GL ES 3 context: " << gl.error;

    UiEngine e({float(W), float(H)}, {float(W), float(H)});
    SceneObject& red = e.Box("Red", {0, 0}, {80, 120}, {160, 240}); // the left half
    red.AddComponent<UiImage>().color = Color::red();
    SceneObject& label = e.Box("Label", {0.75f, 0.5f}, {0, 0}, {150, 80});
    auto& t = label.AddComponent<Text>();
    t.text = "WWWW";
    t.fontSize = 40;
    t.alignment = UiTextAnchor::MiddleCenter;
    UiGlDrawer drawer(e.ui);
    e.ui.SetDrawer(nullptr);

    // Something of the renderer's state that the drawer must leave alone.
    glEnable(GL_DEPTH_TEST);
    glViewport(0, 0, W, H);
    for (int frame = 0; frame < 2; ++frame) {
        e.StepFrames(1);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        e.ui.DrawNow(drawer);
    }
    ASSERT_TRUE(drawer.ready());
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    std::vector<Pixel> px(size_t(W * H));
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    auto at = [&](int x, int y) { return px[size_t(y * W + x)]; }; // from the bottom left, as the UI
    EXPECT_GT(at(40, 120).r, 240);
    EXPECT_LT(at(40, 120).g, 10);
    EXPECT_LT(at(200, 20).r, 10); // outside everything: the clear colour
    int bright = 0;
    for (int y = 80; y < 160; ++y)
        for (int x = 170; x < 310; ++x)
            bright += at(x, y).g > 200;
    EXPECT_GT(bright, 100) << "the text left no white pixels";
    drawer.Release();
}
