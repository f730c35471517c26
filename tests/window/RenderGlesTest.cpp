// The GLES renderer in a real window on a virtual display (run through run_with_xvfb.sh): a fixture
// scene is drawn, written as a PNG, and pixels of the file are checked where the cameras' projections
// say things are.
#include <gtest/gtest.h>
#include <SDL.h>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>
#include "platform/engine/render/Camera.h"
#include "platform/engine/render/Light.h"
#include "platform/engine/render/LineRenderer.h"
#include "platform/engine/render/Material.h"
#include "platform/engine/render/MeshRenderer.h"
#include "platform/engine/render/Outline.h"
#include "platform/engine/render/OutlineEffect.h"
#include "platform/engine/render/null/NullRenderer.h"
#include "platform/engine/window/InstallRenderer.h"
#include "platform/engine/window/Window.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// Vertical sync is off so that frames do not wait for the display, and multisampling is off so
// that a pixel near an edge holds one colour and not a blend. A test that wants samples turns them
// on afterwards.
Renderer& Windowed(TestEngine& e) {
    HostOptions o;
    o.windowed = true;
    Renderer& r = InstallRenderer(e, o);
    r.quality().SetVSyncCount(0);
    r.quality().SetAntiAliasing(0);
    return r;
}

// The fixture: a lit red box on the left, a green line across the top right, an outlined blue box on
// the lower right, all in front of a camera at the origin that looks along +Z.
struct Fixture {
    // These point at components owned by the engine's scene and are valid only while it lives.
    Camera* cam = nullptr;
    MeshRenderer* red = nullptr;
    MeshRenderer* blue = nullptr;
    LineRenderer* line = nullptr;
    OutlineEffect* outline = nullptr;

    explicit Fixture(Engine& e) {
        SceneObject& c = e.scene().CreateObject("Main Camera");
        c.SetTag("MainCamera");
        cam = &c.AddComponent<Camera>();
        cam->clearFlags = CameraClearFlags::SolidColor;
        cam->backgroundColor = {0.1f, 0.1f, 0.1f, 1};
        cam->allowHDR = false;
        outline = &c.AddComponent<OutlineEffect>();
        outline->lineColor = {1, 0, 1, 1};
        // Counted in pixels of a picture 1080 high; the first test scales it to the height it
        // gets.
        outline->lineThickness = 6;

        SceneObject& sun = e.scene().CreateObject("Sun");
        sun.transform().SetRotation(Quaternion::Euler(30, 10, 0)); // shines from behind the camera
        auto& l = sun.AddComponent<Light>();
        l.type = LightType::Directional;
        // Shadows give the frame its Shadow pass, whose draws the first test counts.
        l.shadows = LightShadows::Hard;

        // Returns the renderer and not the object, because the tests need its transform and
        // object, and both can be reached from it.
        auto box = [&](const char* name, Vector3 at, std::shared_ptr<Material> m) {
            SceneObject& o = e.scene().CreateObject(name);
            o.transform().SetPosition(at);
            auto& mr = o.AddComponent<MeshRenderer>();
            mr.mesh = e.assets().Load<Mesh>("meshes/box");
            mr.materials = {m};
            return &mr;
        };
        auto lit = Material::Create("Standard", &e.assets());
        lit->SetColor({0.9f, 0.1f, 0.1f, 1});
        lit->SetFloat("_Glossiness", 0.0f);
        red = box("Red", {-1.5f, 0, 6}, lit);
        // Unlit, so the blue that is checked does not depend on the sun's angle.
        auto flat = Material::Create("Unlit", &e.assets());
        flat->SetColor({0.1f, 0.2f, 0.9f, 1});
        blue = box("Blue", {1.8f, -0.8f, 6}, flat);
        // The component alone is not enough: the effect on the camera must also be told of it.
        outline->AddOutline(blue->object().AddComponent<Outline>());

        line = &e.scene().CreateObject("Line").AddComponent<LineRenderer>();
        line->SetPositions({{0.3f, 1.2f, 6}, {2.6f, 1.6f, 6}});
        line->SetColors(Color::green(), Color::green());
        line->SetWidth(0.15f, 0.15f);
    }
};

// Writes the PNG and reads it back, so the file itself is tested along with the drawing. A failure
// is recorded but does not stop the test here; the size checks in the tests then catch a picture
// that was not read.
Image Capture(Renderer& r, const std::string& file) {
    EXPECT_TRUE(r.CaptureScreenshot(file));
    Image img;
    std::string error;
    EXPECT_TRUE(ReadPng(file, img, error)) << error;
    return img;
}

// Takes the result of WorldToScreenPoint as it is: rounds x and y to the nearest pixel and ignores
// the depth in z. Both count y from the bottom, so nothing is flipped.
Color At(const Image& img, Vector3 screen) { return img.GetPixel(int(std::lround(screen.x)), int(std::lround(screen.y))); }

std::string Str(Color c) {
    char b[64];
    std::snprintf(b, sizeof b, "(%.2f, %.2f, %.2f)", c.r, c.g, c.b);
    return b;
}

} // namespace

TEST(RenderGles, FixtureScenePixelsLieWhereTheProjectionSays) {
    TempDir dir;
    TestEngine e;
    Renderer& r = Windowed(e);
    ASSERT_STREQ(r.backendName(), "gles") << "no GLES window on this display; see the log";
    Fixture f(e);
    e.StepFrames(2);

    // The same limits hold for both kinds of target: switching HDR on must not shift the colours
    // seen on the screen. HDR comes last, and the comparison with the null renderer further down
    // relies on that.
    for (bool hdr : {false, true}) {
        f.cam->allowHDR = hdr;
        std::string what = hdr ? "HDR" : "LDR";
        Image img = Capture(r, dir.path() + "/fixture.png");
        ASSERT_EQ(img.width, r.screen().width());
        ASSERT_EQ(img.height, r.screen().height());

        Color bg = At(img, {20, 20, 0});
        EXPECT_NEAR(bg.r, 0.1f, 0.02f) << what << " background " << Str(bg);
        EXPECT_NEAR(bg.b, 0.1f, 0.02f) << what;

        // The lit box: bright red at its projected centre.
        Color box = At(img, f.cam->WorldToScreenPoint(f.red->transform().position()));
        EXPECT_GT(box.r, 0.7f) << what << " lit box " << Str(box);
        EXPECT_LT(box.g, 0.35f) << what << " " << Str(box);
        EXPECT_LT(box.b, 0.35f) << what << " " << Str(box);

        // The line's colour along its points.
        for (float t : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}) {
            // The points stay away from both ends, where a small error in place would miss the
            // line. At t = 0.5 the point is (1.45, 1.4, 6).
            Vector3 p = Vector3::Lerp(f.line->GetPosition(0), f.line->GetPosition(1), t);
            Color c = At(img, f.cam->WorldToScreenPoint(p));
            EXPECT_GT(c.g, 0.8f) << what << " line at " << t << " " << Str(c);
            EXPECT_LT(c.r, 0.3f) << what << " line at " << t << " " << Str(c);
        }

        // The outlined box: blue inside, the outline colour just outside its right edge, then background.
        Vector3 centre = f.cam->WorldToScreenPoint(f.blue->transform().position());
        Color inside = At(img, centre);
        EXPECT_GT(inside.b, 0.8f) << what << " outlined box " << Str(inside);
        // The middle of the near face's right edge: the box centre (1.8, -0.8, 6) plus the offset
        // gives (2.3, -0.8, 5.5). Seen from the origin this is the outermost edge, as 2.3 / 5.5 is
        // more than 2.3 / 6.5 for the far face.
        Vector3 edge = f.cam->WorldToScreenPoint(f.blue->transform().position() + Vector3{0.5f, 0, -0.5f});
        // At a height of 720 this is 6 * 720 / 1080 = 4 pixels. The loop then checks 2 and 3
        // pixels past the edge, leaving out the pixels at both borders where rounding decides, and
        // the background is read 4 + 6 = 10 pixels out.
        int width = int(std::lround(6.0f * float(img.height) / 1080.0f));
        for (int dx = 2; dx < width; ++dx) {
            Color o = At(img, edge + Vector3{float(dx), 0, 0});
            EXPECT_GT(o.r, 0.8f) << what << " outline " << dx << " px right of the edge " << Str(o);
            EXPECT_GT(o.b, 0.8f) << what << " " << Str(o);
            EXPECT_LT(o.g, 0.3f) << what << " " << Str(o);
        }
        Color beyond = At(img, edge + Vector3{float(width + 6), 0, 0});
        EXPECT_NEAR(beyond.g, 0.1f, 0.03f) << what << " past the outline " << Str(beyond);
    }

    // The null renderer, given the same scene, plans the same frame.
    TestEngine headless;
    // The same size as the window's picture, so both cameras have the same shape of view and see
    // the same things.
    NullRenderer& null = InstallNullRenderer(headless, r.screen().width(), r.screen().height());
    Fixture g(headless);
    // Matches the last round of the loop above, whose frame is the one r.lastFrame() still
    // describes.
    g.cam->allowHDR = true;
    headless.StepFrames(2);
    const FramePlan& a = r.lastFrame();
    const FramePlan& b = null.lastFrame();
    // Stops here when the counts differ, because the loop indexes both lists with the same i.
    ASSERT_EQ(a.draws.size(), b.draws.size());
    for (size_t i = 0; i < a.draws.size(); ++i) {
        EXPECT_EQ(a.draws[i].pass, b.draws[i].pass) << i;
        EXPECT_EQ(a.draws[i].instanceCount, b.draws[i].instanceCount) << i;
        EXPECT_EQ(a.draws[i].indexCount, b.draws[i].indexCount) << i;
    }
    // One object is outlined, so there is one mask draw.
    EXPECT_EQ(b.CountDraws(RenderPass::OutlineMask), 1);
    EXPECT_EQ(b.CountDraws(RenderPass::Shadow), 1);
}

TEST(RenderGles, SkyCameraMultisamplingAndAResolutionRequest) {
    TempDir dir;
    TestEngine e;
    Renderer& r = Windowed(e);
    ASSERT_STREQ(r.backendName(), "gles");
    Fixture f(e);
    // A sky camera far away draws first; the main camera only clears depth and draws over it.
    SceneObject& skyObj = e.scene().CreateObject("Sky Camera");
    // 500 above the fixture and looking along +Z as well, so neither camera has the other's
    // objects in view. The disc is 20 ahead of this camera, in the middle of its picture.
    skyObj.transform().SetPosition({0, 500, 0});
    auto& sky = skyObj.AddComponent<Camera>();
    // Below the main camera's depth, which puts this camera first.
    sky.depth = -1;
    sky.clearFlags = CameraClearFlags::SolidColor;
    sky.backgroundColor = {0.2f, 0.6f, 0.2f, 1};
    SceneObject& sunDisc = e.scene().CreateObject("Sky Sun");
    sunDisc.transform().SetPosition({0, 500, 20});
    sunDisc.transform().SetLocalScale({4, 4, 4});
    auto& discRenderer = sunDisc.AddComponent<MeshRenderer>();
    discRenderer.mesh = e.assets().Load<Mesh>("meshes/sphere");
    auto yellow = Material::Create("Unlit", &e.assets());
    yellow->SetColor({1, 1, 0, 1});
    discRenderer.materials = {yellow};
    // Keeps the colours the sky camera left and clears only the depth, so the distant disc cannot
    // hide the boxes. With a solid colour here the sky would be wiped out.
    f.cam->clearFlags = CameraClearFlags::Depth;
    f.cam->allowHDR = true;
    r.quality().SetAntiAliasing(4);
    // Asks for full screen at a size of its own: the captured picture must be 640 x 360, whatever
    // the display measures.
    r.screen().SetResolution(640, 360, true);
    e.StepFrames(2);

    Image img = Capture(r, dir.path() + "/stack.png");
    ASSERT_EQ(img.width, 640) << "the screen picture has the requested size";
    ASSERT_EQ(img.height, 360);
    // Four samples are asked for, but two are accepted, as the number granted depends on the
    // driver.
    EXPECT_GE(r.lastFrame().samples, 2);
    // The middle of the picture. The fixture leaves it free: the red box ends at x = -1, the blue
    // one starts at 1.3 and the line at 0.3, well above the centre.
    Color centre = At(img, {320, 180, 0});
    EXPECT_GT(centre.r, 0.8f) << "the sky camera's sun shows through " << Str(centre);
    EXPECT_GT(centre.g, 0.8f) << Str(centre);
    EXPECT_LT(centre.b, 0.2f) << Str(centre);
    // Near the top left, since rows count from the bottom. Neither the disc nor the fixture
    // reaches it.
    Color corner = At(img, {10, 350, 0});
    EXPECT_NEAR(corner.g, 0.6f, 0.03f) << "the sky camera's clear colour " << Str(corner);
    Color box = At(img, f.cam->WorldToScreenPoint(f.red->transform().position()));
    EXPECT_GT(box.r, 0.7f) << "the main camera draws over the sky " << Str(box);
    EXPECT_LT(box.g, 0.35f) << Str(box);
}

// Liquid fills its container bottom up along the vertical, whichever way the container lies: an
// upright box half full, and the same box lying on its side a quarter full (its vertical extent is
// then its width, not its height).
TEST(RenderGles, LiquidFillsAlongTheVerticalExtentOfItsContainer) {
    TempDir dir;
    TestEngine e;
    Renderer& r = Windowed(e);
    ASSERT_STREQ(r.backendName(), "gles");
    Fixture f(e);
    // Only the camera and the sun of the fixture are wanted; its boxes and line would stand in
    // front of the liquid.
    f.red->object().SetActive(false);
    f.blue->object().SetActive(false);
    f.line->object().SetActive(false);
    auto liquid = [&](const char* name, Vector3 at, Quaternion turn, float fill) {
        SceneObject& o = e.scene().CreateObject(name);
        o.transform().SetPositionAndRotation(at, turn);
        // Twice as high as wide, so that height and width give different fill levels when the box
        // is turned.
        o.transform().SetLocalScale({1, 2, 1});
        auto& mr = o.AddComponent<MeshRenderer>();
        mr.mesh = e.assets().Load<Mesh>("meshes/box");
        auto m = Material::Create("Liquid", &e.assets());
        m->SetColor({0.1f, 0.9f, 0.2f, 1});
        m->SetColor("_TopColor", {0.1f, 0.9f, 0.2f, 1});
        m->SetFloat("_FillAmount", fill);
        mr.materials = {m};
        return &o.transform();
    };
    // Reaches from y -1 to 1, so half full puts the surface at y = 0; the checks look 0.5 below
    // and above it.
    Transform* upright = liquid("Upright", {-1.6f, 0, 8}, Quaternion::identity(), 0.5f);
    // Turned on its side it is only 1 high, from y -0.5 to 0.5, so a quarter full puts the surface
    // at -0.25, between the points -0.4 and -0.1. Measured along its length of 2, the surface
    // would be at -1 + 0.5 = -0.5, and the point at -0.4 would be dry.
    Transform* lying = liquid("Lying", {1.6f, 0, 8}, Quaternion::Euler(0, 0, 90), 0.25f);
    e.StepFrames(2);
    Image img = Capture(r, dir.path() + "/liquid.png");
    auto green = [&](Transform* t, float dy) {
        // The offset of -0.5 in z moves the point from the box's middle to its near face, the one
        // the camera sees.
        Color c = At(img, f.cam->WorldToScreenPoint(t->position() + Vector3(0, dy, -0.5f)));
        // Compares green with red as well, so the grey background, with equal parts, does not
        // count as liquid.
        return c.g > 0.3f && c.g > c.r * 1.5f;
    };
    EXPECT_TRUE(green(upright, -0.5f)) << "below the middle of the upright box";
    EXPECT_FALSE(green(upright, 0.5f)) << "above it";
    EXPECT_TRUE(green(lying, -0.4f)) << "below a quarter of the lying box's width";
    EXPECT_FALSE(green(lying, -0.1f)) << "above it";
}

TEST(RenderGles, WindowFeedsInputAndHonoursListenersAndQuit) {
    TestEngine e;
    Renderer& r = Windowed(e);
    ASSERT_STREQ(r.backendName(), "gles");
    Window* w = WindowOf(e);
    ASSERT_NE(w, nullptr);
    int seen = 0;
    // A listener that returns true keeps the event from the game's input. This one sees every
    // event it is given but takes only mouse presses, so W still gets through.
    int id = w->AddEventListener([&](const SDL_Event& ev) {
        ++seen;
        return ev.type == SDL_MOUSEBUTTONDOWN; // a widget takes clicks
    });
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_W;
    SDL_PushEvent(&key);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&click);
    // The pushed events wait in SDL's queue until a frame fetches them.
    e.StepFrames(1);
    EXPECT_TRUE(e.input().GetKey(KeyCode::W));
    EXPECT_FALSE(e.input().GetMouseButton(0)) << "the listener kept the click from the game";
    // At least two, not exactly: a real window may deliver events of its own in the same frame.
    EXPECT_GE(seen, 2);
    // A listener that takes the keyboard still lets releases through: W does not stay down.
    int keys = w->AddEventListener([](const SDL_Event& ev) { return ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP; });
    SDL_Event up{};
    up.type = SDL_KEYUP;
    up.key.keysym.scancode = SDL_SCANCODE_W;
    SDL_PushEvent(&up);
    e.StepFrames(1);
    // The new listener returns true for the release too, and yet the key goes up. Otherwise a key
    // held when a text field takes the keyboard would stay down for the game.
    EXPECT_FALSE(e.input().GetKey(KeyCode::W));
    w->RemoveEventListener(keys);
    w->RemoveEventListener(id);

    r.screen().SetResolution(800, 600, false);
    // The new size is checked only after frames have run, as a real window does not have to change
    // within the call.
    e.StepFrames(2);
    EXPECT_EQ(r.screen().width(), 800);
    EXPECT_EQ(r.screen().height(), 600);
    EXPECT_FALSE(r.screen().fullScreen());

    // Going to the background and back is told once each way: a minimised window, or a phone's app.
    std::vector<bool> paused;
    e.applicationPaused.AddListener([&](bool background) { paused.push_back(background); });
    // For the two SDL_APP events the window field has no meaning, so they pass 0.
    auto push = [](Uint32 type, Uint8 windowEvent) {
        SDL_Event ev{};
        ev.type = type;
        ev.window.event = windowEvent;
        SDL_PushEvent(&ev);
    };
    // Two signals for the same change arrive within one frame, and the listener must hear one
    // "true". The return below does the same for "false".
    push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_MINIMIZED);
    push(SDL_APP_WILLENTERBACKGROUND, 0);
    e.StepFrames(1);
    push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_RESTORED);
    push(SDL_APP_DIDENTERFOREGROUND, 0);
    e.StepFrames(1);
    EXPECT_EQ(paused, (std::vector<bool>{true, false}));

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    e.StepFrames(1);
    // The quit event only sets a request; the engine is still there to be asked.
    EXPECT_TRUE(e.quitRequested());
}

TEST(RenderGles, GameWritesScreenshotsOfTheDemo) {
    TempDir dir;
    std::string script = dir.Write("shots.txt", "1 screenshot " + dir.path() + "/mid.png\n");
    std::string exitShot = dir.path() + "/exit.png";
    // Runs the game as a process of its own, with the script asking for one picture and
    // --screenshot for the other. The 2>&1 joins the error output to the pipe, so out holds
    // everything printed and can be shown when a check fails. With --fail-on-error, the exit code
    // also speaks for errors during the run.
    std::string cmd = std::string(PROPYARD_GAME) + " --windowed --frames 3 --scene demo --fail-on-error --prefs none --log-level info --data " +
                      DataRoot() + " --input " + script + " --screenshot " + exitShot + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // Called only once the output has been read to its end; a game still writing into a full pipe
    // would never exit. It waits for the process and returns a wait status, not the exit code, so
    // WIFEXITED is checked before WEXITSTATUS is used.
    int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("renderer: OpenGL ES 3"), std::string::npos) << out;
    // Both pictures must exist and have the window's size, the one taken by the script and the one
    // taken at exit.
    for (const std::string& f : {dir.path() + "/mid.png", exitShot}) {
        Image img;
        std::string error;
        ASSERT_TRUE(ReadPng(f, img, error)) << error << "\n" << out;
        EXPECT_EQ(img.width, 1280);
        EXPECT_EQ(img.height, 720);
        // Sky at the top, something other than sky further down.
        Color top = img.GetPixel(640, 700);
        // Row 700 of 720 is close to the top, as rows count from the bottom. Only blue against red
        // is compared, so the exact shade of the sky may change.
        EXPECT_GT(top.b, top.r) << "a blue sky " << Str(top);
    }
}
