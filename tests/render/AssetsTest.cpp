// Materials, textures, quality levels, the screen and render components in data files.
#include <gtest/gtest.h>
#include <filesystem>
#include "platform/engine/render/Camera.h"
#include "platform/engine/render/LineRenderer.h"
#include "platform/engine/render/Material.h"
#include "platform/engine/render/MeshRenderer.h"
#include "platform/engine/render/ParticleSystem.h"
#include "platform/engine/render/Texture.h"
#include "platform/engine/render/null/NullRenderer.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

TEST(Material, LoadsFromDataWithTexturesAndMatrices) {
    TempDir dir;
    // A texture is written either as a bare path or, as here, as an object that adds offset and
    // scale. The hex colour is read byte by byte, so 80 becomes 128 / 255 and not exactly 0.5.
    dir.Write("materials/Crate.json", R"({"shader": "Standard", "properties": {
        "_Color": "#ff8000", "_Glossiness": 0.75,
        "_MainTex": {"texture": "textures/checker", "offset": [0.5, 0], "scale": [4, 2]}}})");
    dir.Write("materials/Water.json", R"({"shader": "Liquid", "properties": {"_FillAmount": 0.25,
        "_LiquidRotation": [1,0,0,5, 0,1,0,0, 0,0,1,0, 0,0,0,1]}})");
    // The directory is declared before the engine and so is removed after it, which keeps the
    // files in place for as long as assets can be loaded.
    TestEngine e(TestConfig(dir.path()));
    InstallNullRenderer(e);
    auto crate = e.assets().Load<Material>("materials/Crate");
    ASSERT_TRUE(crate);
    EXPECT_EQ(crate->shader().name, "Standard");
    EXPECT_EQ(crate->color(), (Color{1, 128 / 255.0f, 0, 1}));
    EXPECT_FLOAT_EQ(crate->GetFloat("_Glossiness"), 0.75f);
    // Compares the pointers: the material and a direct load share one texture object.
    EXPECT_EQ(crate->mainTexture(), e.assets().Load<Texture>("textures/checker"));
    EXPECT_EQ(crate->mainTextureOffset(), (Vector2{0.5f, 0}));
    EXPECT_EQ(crate->GetTextureScale("_MainTex"), (Vector2{4, 2}));
    EXPECT_EQ(crate->GetColor("_EmissionColor"), (Color{0, 0, 0, 1})) << "unset properties keep the shader's defaults";

    auto water = e.assets().Load<Material>("materials/Water");
    ASSERT_TRUE(water);
    EXPECT_FLOAT_EQ(water->GetFloat(Shader::PropertyToID("_FillAmount")), 0.25f);
    // The 5 is the fourth number in the file, so it lands in row 0, column 3. Read column by
    // column it would have ended up at (3, 0).
    EXPECT_FLOAT_EQ(water->GetMatrix("_LiquidRotation")(0, 3), 5.0f) << "matrices are written row by row";
    EXPECT_EQ(water->renderQueue(), 2000);
    // The fixed id and the one looked up by name have to agree, since code uses both to reach the
    // same property.
    EXPECT_EQ(Shader::PropertyToID("_MainTex"), Material::s_mainTex);
    EXPECT_NE(Shader::PropertyToID("_MainTex"), Shader::PropertyToID("_FillAmount"));
}

TEST(Material, BadFilesNameTheFileAndTheProperty) {
    // A material file and a part of the message it must give. Files without a shader are read as
    // Standard, which is why the second case names that shader.
    struct Case { const char* body; const char* expect; };
    for (Case c : {Case{R"({"shader": "Shiny"})", "unknown shader 'Shiny' (known: Standard"},
                   Case{R"({"properties": {"_Colr": [1, 0, 0]}})", "property '_Colr': the shader 'Standard' has no such property"},
                   Case{R"({"properties": {"_Color": "red"}})", "property '_Color': a colour is"},
                   Case{R"({"properties": {"_Glossiness": "high"}})", "property '_Glossiness': expected a number"},
                   Case{R"({"properties": {"_MainTex": "textures/nothing"}})", "property '_MainTex': no texture"},
                   Case{R"({"shader": "Liquid", "properties": {"_LiquidRotation": [1, 0]}})", "expected 16 numbers"},
                   Case{R"({"colour": [1, 1, 1]})", "'colour': unknown key"}}) {
        // A fresh directory and engine for each case, as the cases share one file name and an
        // earlier result must not answer for a later one.
        TempDir dir;
        dir.Write("materials/Bad.json", c.body);
        TestEngine e(TestConfig(dir.path()));
        InstallNullRenderer(e);
        std::string error;
        EXPECT_FALSE(e.assets().Load<Material>("materials/Bad", &error)) << c.body;
        // The message begins with the path inside the data directory, including the extension that
        // the caller leaves out.
        EXPECT_NE(error.find("materials/Bad.json: "), std::string::npos) << error;
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
}

TEST(Material, OwnMaterialIsACopyTheSharedOneStaysUntouched) {
    TestEngine e;
    InstallNullRenderer(e);
    auto shared = e.assets().Load<Material>("materials/Default");
    auto& a = e.scene().CreateObject("A").AddComponent<MeshRenderer>();
    auto& b = e.scene().CreateObject("B").AddComponent<MeshRenderer>();
    a.materials = {shared};
    b.materials = {shared};
    // Asking for material() makes the renderer's private copy on the first call and returns that
    // same copy afterwards. The renderer owns it; the pointer here is borrowed.
    Material* own = a.material();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, shared.get());
    EXPECT_EQ(a.material(), own) << "made once";
    own->SetColor(Color::red());
    own->SetTextureOffset(Material::s_mainTex, {0.25f, 0});
    // Neither the colour nor the offset set on the copy reaches the shared material, and the
    // second renderer goes on using the shared one.
    EXPECT_EQ(shared->color(), Color::white());
    EXPECT_EQ(b.sharedMaterial(), shared);
    EXPECT_EQ(own->name(), "materials/Default (Instance)");
    // A renderer without a material gets a copy of its kind's default.
    auto& line = e.scene().CreateObject("L").AddComponent<LineRenderer>();
    // The line was given no material at all, so the copy is taken from the default for lines,
    // whose shader is not the one meshes use.
    ASSERT_NE(line.material(), nullptr);
    EXPECT_EQ(line.material()->shader().name, "Unlit/Transparent");
    // Values set from code for properties the shader lacks are kept.
    own->SetFloat("_Custom", 3);
    EXPECT_FLOAT_EQ(own->GetFloat("_Custom"), 3.0f);
    // A property that neither the shader nor the code has set reads as 0 and is no error.
    EXPECT_FLOAT_EQ(own->GetFloat("_Missing"), 0.0f);
}

TEST(Texture, PngRoundTripKeepsRowsFromTheBottom) {
    TempDir dir;
    Image img;
    img.width = 3;
    img.height = 2;
    img.rgba.assign(3 * 2 * 4, 0);
    // Row 0 is the bottom row, with four bytes to a pixel: (2, 1) starts at byte (1 x 3 + 2) x 4 =
    // 20 of 24. Alpha is set to 255 because the named colours compared below are opaque.
    auto set = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = &img.rgba[size_t((y * 3 + x) * 4)];
        p[0] = r; p[1] = g; p[2] = b; p[3] = 255;
    };
    set(0, 0, 255, 0, 0);   // bottom left red
    set(2, 1, 0, 0, 255);   // top right blue
    std::string error;
    ASSERT_TRUE(WritePng(dir.path() + "/t.png", img, error)) << error;
    Image back;
    // PNG stores its rows from the top, so writing and reading both have to turn the picture over
    // for the corners to come back where they were set.
    ASSERT_TRUE(ReadPng(dir.path() + "/t.png", back, error)) << error;
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.GetPixel(0, 0), Color::red());
    EXPECT_EQ(back.GetPixel(2, 1), Color::blue());

    // Through the asset loader, next to the procedural defaults.
    std::filesystem::create_directories(dir.path() + "/textures");
    // The loader adds the folder's data path and the .png extension itself, so the asset is asked
    // for as textures/tiny.
    ASSERT_TRUE(WritePng(dir.path() + "/textures/tiny.png", img, error));
    TestEngine e(TestConfig(dir.path()));
    InstallNullRenderer(e);
    auto tiny = e.assets().Load<Texture>("textures/tiny");
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->GetPixel(2, 1), Color::blue());
    // There are no files for these five in the directory; they are made in code and stay available
    // next to the files from disk.
    for (const char* p : {"textures/white", "textures/black", "textures/grid", "textures/checker", "textures/particle"})
        EXPECT_TRUE(e.assets().Load<Texture>(p)) << p;
    std::string missing;
    // A missing file gives an empty pointer and a message with the name of the file that was
    // looked for.
    EXPECT_FALSE(e.assets().Load<Texture>("textures/none", &missing));
    EXPECT_NE(missing.find("textures/none.png"), std::string::npos) << missing;
    // Written while the engine is already running: files are read when they are asked for, not
    // collected at the start.
    dir.Write("textures/broken.png", "not a png");
    EXPECT_FALSE(e.assets().Load<Texture>("textures/broken", &missing));
    EXPECT_NE(missing.find("broken.png: "), std::string::npos) << missing;
}

TEST(QualitySettings, LevelsAntiAliasingAndVSync) {
    TestEngine e;
    NullRenderer& r = InstallNullRenderer(e);
    QualitySettings& q = r.quality();
    // Guards the indexing of the names below, which reaches up to 2.
    ASSERT_GE(q.levels().size(), 3u);
    EXPECT_EQ(q.names()[0], "Low");
    EXPECT_EQ(q.names()[2], "High");
    q.SetAntiAliasing(8);
    // The second argument decides whether costly settings change along with the level. With false
    // the level moves to 0 but the 8 samples set by hand stay; with true the level's own count
    // replaces them.
    q.SetQualityLevel(0, false);
    EXPECT_EQ(q.GetQualityLevel(), 0);
    EXPECT_EQ(q.antiAliasing(), 8) << "without expensive changes the sample count stays";
    q.SetQualityLevel(0, true);
    EXPECT_EQ(q.antiAliasing(), q.levels()[0].antiAliasing);
    // Requests are rounded down to 0, 2, 4 or 8: 1 becomes 0, 3 becomes 2, and 16 stops at 8.
    for (auto [in, out] : {std::pair{0, 0}, {1, 0}, {2, 2}, {3, 2}, {4, 4}, {8, 8}, {16, 8}}) {
        q.SetAntiAliasing(in);
        EXPECT_EQ(q.antiAliasing(), out) << in;
    }
    q.SetVSyncCount(1);
    EXPECT_EQ(q.vSyncCount(), 1);
    q.SetVSyncCount(9);
    // Counts above 4 are cut to 4 without a refusal.
    EXPECT_EQ(q.vSyncCount(), 4);
    // Past the end the last level is taken and a warning is logged, so a stored level from a
    // longer list still gives a usable one.
    q.SetQualityLevel(7);
    EXPECT_EQ(q.GetQualityLevel(), int(q.levels().size()) - 1);
    EXPECT_EQ(e.Claim(LogLevel::Warning, "there is no quality level 7"), 1);
}

TEST(QualitySettings, LevelsFromProjectData) {
    TempDir dir;
    // The list in the project file replaces the built-in levels instead of adding to them, and
    // default is an index into it.
    dir.Write("project.json", R"({"quality": {"default": 0, "levels": [
        {"name": "Phone", "shadows": "HardOnly", "shadowResolution": 512, "renderScale": 0.5, "antiAliasing": 2},
        {"name": "Desktop", "shadowDistance": 100}]}})");
    {
        // The engine lives in a block of its own, so it is gone before the project file is
        // rewritten for the second one.
        TestEngine e(TestConfig(dir.path()));
        NullRenderer& r = InstallNullRenderer(e, 1000, 800);
        EXPECT_EQ(r.quality().names(), (std::vector<std::string>{"Phone", "Desktop"}));
        EXPECT_EQ(r.quality().GetQualityLevel(), 0);
        EXPECT_EQ(r.quality().antiAliasing(), 2);
        e.scene().CreateObject("C").AddComponent<Camera>();
        // The sizes of the last frame exist only after a frame has been drawn, and that takes a
        // camera.
        e.StepFrames(1);
        // 1000 x 0.5 = 500 for the target the camera draws to, while the screen keeps its 1000.
        EXPECT_EQ(r.lastFrame().targetWidth, 500) << "the level's render scale";
        EXPECT_EQ(r.lastFrame().screenWidth, 1000);
    }
    dir.Write("project.json", R"({"quality": {"levels": [{"name": "X", "shadows": "Maybe"}]}})");
    TestEngine e(TestConfig(dir.path()));
    NullRenderer& r = InstallNullRenderer(e);
    EXPECT_EQ(e.Claim(LogLevel::Error, "quality: levels[0], 'shadows': one of Disable, HardOnly, All"), 1);
    // One wrong value discards the whole list from the file, not just its level, so the engine is
    // never left without usable levels.
    EXPECT_EQ(r.quality().levels().size(), 3u) << "the defaults stay";
}

TEST(Screen, ResolutionRequestsAndRefusals) {
    TestEngine e;
    NullRenderer& r = InstallNullRenderer(e, 1080, 2400);
    Screen& s = r.screen();
    EXPECT_EQ(s.width(), 1080);
    // 756 x 1680 is 0.7 of 1080 x 2400 on both sides. With no window to follow, the screen simply
    // takes the size asked for.
    s.SetResolution(756, 1680, true);
    EXPECT_TRUE(s.fullScreen());
    EXPECT_EQ(s.width(), 756);
    EXPECT_EQ(s.height(), 1680);
    s.SetResolution(640, 480, false);
    EXPECT_FALSE(s.fullScreen());
    EXPECT_EQ(s.width(), 640) << "windowed: the window takes the size";
    s.SetResolution(0, 100, true);
    EXPECT_EQ(e.Claim(LogLevel::Warning, "0 x 100 is not a usable size"), 1);
    // A refused request changes nothing: the size from the request before it stays in force.
    EXPECT_EQ(s.width(), 640);
}

// Behind a window the picture keeps the drawable's shape: a full-screen request sets its share of the
// display, a resize or a rotation keeps that share, and a window that stays a window takes the share
// without going full screen.
TEST(Screen, InAWindowThePictureIsAShareOfTheDrawable) {
    // A requested size, the display it is measured against and the share of that display it should
    // come to.
    struct Case {
        int w, h;
        Resolution display;
        double share;
    } cases[] = {
        {1920, 1080, {1920, 1080}, 1.0}, {1344, 756, {1920, 1080}, 0.7}, {1080, 2400, {2400, 1080}, 1.0},
        {756, 1680, {2400, 1080}, 0.7}, {1280, 720, {2400, 1080}, 1280.0 / 2400}, {3840, 2160, {1920, 1080}, 1.0},
        {800, 600, {0, 0}, 1.0},
    };
    // Long side is compared with long side, so 756 x 1680 on a 2400 x 1080 display is 0.7 either
    // way round. When the sides disagree the smaller ratio counts: 1280 / 2400 = 0.53 against 720
    // / 1080 = 0.67. The share stops at 1, and an unknown display of 0 x 0 also gives 1.
    for (const Case& c : cases)
        EXPECT_NEAR(Screen::DisplayShare(c.w, c.h, c.display), c.share, 1e-9) << c.w << " x " << c.h;

    Screen s;
    std::vector<std::string> asked;
    // Records what the screen asks of the window, so the test can tell a request from a change of
    // the picture alone.
    s.onRequest = [&](int w, int h, bool fs) { asked.push_back(std::to_string(w) + "x" + std::to_string(h) + (fs ? " full" : "")); };
    // From here on the picture's size follows from the window size and the share, and no longer
    // directly from the request.
    s.FollowWindow(true);
    s.SetDisplay({1080, 2400, 60}, 400);
    s.SetWindowSize(1080, 2400);
    // Measured against the 1080 x 2400 display this is a share of 0.7, and the window already has
    // the display's size, so the picture comes out as asked.
    s.SetResolution(756, 1680, true);
    EXPECT_TRUE(s.fullScreen());
    EXPECT_EQ(s.width(), 756);
    EXPECT_EQ(s.height(), 1680);
    // 0.7 x 2400 = 1680 and 0.7 x 1080 = 756. Being told of a new window size sends no request
    // back, which would otherwise start a loop between the two.
    s.SetWindowSize(2400, 1080); // the phone turns
    EXPECT_EQ(s.width(), 1680) << "the same share of the turned drawable";
    EXPECT_EQ(s.height(), 756);
    // Leaving full screen resets the share to 1: the window itself shrinks to 640 x 480 and the
    // picture fills it.
    s.SetResolution(640, 480, false);
    EXPECT_FALSE(s.fullScreen());
    EXPECT_EQ(s.width(), 640) << "a window of the size asked for, drawn at its full size";
    EXPECT_EQ(asked, (std::vector<std::string>{"756x1680 full", "640x480"}));

    s.KeepWindowed(true);
    s.SetWindowSize(1280, 720);
    // Half of the 1080 x 2400 display, so the share becomes 0.5 and the 1280 x 720 window gets a
    // picture of 640 x 360. The shape of the request is dropped in favour of the window's.
    s.SetResolution(540, 1200, true);
    EXPECT_FALSE(s.fullScreen()) << "the window stays a window";
    EXPECT_EQ(s.width(), 640);
    EXPECT_EQ(s.height(), 360);
    EXPECT_EQ(asked.size(), 2u) << "nothing for the window to carry out";
}

TEST(RenderData, ComponentsLoadFromSceneFiles) {
    TempDir dir;
    // Colours appear both as hex strings and as lists of three or four numbers; with three, alpha
    // becomes 1. Single numbers and pairs both work where a particle setting is a range.
    dir.Write("scenes/fixture.json", R"({"settings": {"ambientLight": [0.2, 0.3, 0.4], "skyTop": "#000080"},
      "objects": [
        {"name": "Cam", "tag": "MainCamera", "components": [{"type": "Camera", "fieldOfView": 40, "depth": 2,
          "clearFlags": "SolidColor", "backgroundColor": [0, 0, 0], "rect": [0, 0, 0.5, 1], "cullingMask": ["Default"],
          "allowHDR": false, "allowDynamicResolution": true}]},
        {"name": "Box", "components": [{"type": "MeshRenderer", "mesh": {"asset": "meshes/sphere"},
          "materials": [{"asset": "materials/Default"}], "shadowCastingMode": "Off"}]},
        {"name": "Beam", "components": [{"type": "LineRenderer", "positions": [[0, 0, 0], [0, 1, 0]], "widths": [0.1, 0.3],
          "colors": ["#ff0000", [0, 0, 1, 0.5]], "material": {"asset": "materials/Line"}, "useWorldSpace": false}]},
        {"name": "Sparks", "components": [{"type": "ParticleSystem", "startLifetime": [0.5, 1], "startSpeed": 3,
          "bursts": [{"time": 0, "count": 12}], "shape": "Hemisphere", "playOnAwake": false}]}
      ]})");
    TestEngine e(TestConfig(dir.path()));
    NullRenderer& r = InstallNullRenderer(e);
    ASSERT_TRUE(e.scenes().LoadSceneNow("fixture"));
    auto* cam = e.scene().Find("Cam")->GetComponent<Camera>();
    ASSERT_NE(cam, nullptr);
    EXPECT_FLOAT_EQ(cam->fieldOfView, 40);
    EXPECT_EQ(cam->clearFlags, CameraClearFlags::SolidColor);
    EXPECT_EQ(cam->rect, (Rect{0, 0, 0.5f, 1}));
    // The mask is written as layer names and turned into bits; Default is bit 0, so the value is
    // 1.
    EXPECT_EQ(cam->cullingMask.value, 1u);
    EXPECT_FALSE(cam->allowHDR);
    EXPECT_TRUE(cam->allowDynamicResolution);
    auto* mr = e.scene().Find("Box")->GetComponent<MeshRenderer>();
    EXPECT_EQ(mr->mesh, e.assets().Load<Mesh>("meshes/sphere"));
    EXPECT_EQ(mr->shadowCastingMode, ShadowCastingMode::Off);
    auto* lr = e.scene().Find("Beam")->GetComponent<LineRenderer>();
    EXPECT_EQ(lr->positionCount(), 2);
    // The first and last entries of widths and colors belong to the two ends of the line, so 0.3
    // and the half transparent blue are the end.
    EXPECT_FLOAT_EQ(lr->endWidth(), 0.3f);
    EXPECT_EQ(lr->endColor(), (Color{0, 0, 1, 0.5f}));
    EXPECT_EQ(lr->sharedMaterial(), e.assets().Load<Material>("materials/Line"));
    auto* ps = e.scene().Find("Sparks")->GetComponent<ParticleSystem>();
    EXPECT_FLOAT_EQ(ps->startLifetime.max, 1);
    // A single number fills the range, so the lower bound is 3 as well.
    EXPECT_FLOAT_EQ(ps->startSpeed.min, 3);
    ASSERT_EQ(ps->bursts.size(), 1u);
    EXPECT_EQ(ps->bursts[0].count, 12);
    // The one ambient colour of the file is found again in the equator colour of the settings.
    EXPECT_EQ(r.settings().ambientEquator, (Color{0.2f, 0.3f, 0.4f, 1}));
    EXPECT_EQ(r.settings().sky.top, (Color{0, 0, 128 / 255.0f, 1}));
    EXPECT_EQ(r.cameras().size(), 1u);
    // The mesh, the line and the particle system. The last is counted although playOnAwake is off:
    // being registered does not depend on playing.
    EXPECT_EQ(r.renderers().size(), 3u);

    dir.Write("scenes/bad.json", R"({"objects": [{"name": "C", "components": [{"type": "Camera", "clearFlags": "Sky"}]}]})");
    EXPECT_FALSE(e.scenes().LoadSceneNow("bad"));
    // The error names component and field and lists the accepted words, so a data file can be
    // corrected without looking at the code.
    EXPECT_EQ(e.Claim(LogLevel::Error, "field 'Camera.clearFlags': 'Sky' is not one of Skybox, SolidColor, Depth, Nothing"), 1);
}
