// The renderer's post effects in the GLES backend, on a virtual display: bloom spreads light past a
// bright box's edge, colour grading darkens the corners, edge anti-aliasing softens a slanted edge.
#include "platform/engine/render/Camera.h"
#include "platform/engine/render/Material.h"
#include "platform/engine/render/MeshRenderer.h"
#include "platform/engine/window/InstallRenderer.h"
#include "tests/support/TestEngine.h"
#include <gtest/gtest.h>

using namespace propyard;
using namespace propyard::test;

namespace {

// A white unlit box turned by 17 degrees in front of mid-grey. The grey leaves room both ways, so
// a glow shows as brighter and a vignette as darker. The pointers refer to components of the
// engine's scene, so the fixture must not be used after the engine is gone.
struct PostFixture {
    Camera* cam = nullptr;
    MeshRenderer* box = nullptr;
    explicit PostFixture(Engine& e) {
        SceneObject& c = e.scene().CreateObject("Main Camera");
        c.SetTag("MainCamera");
        cam = &c.AddComponent<Camera>();
        cam->clearFlags = CameraClearFlags::SolidColor;
        cam->backgroundColor = {0.4f, 0.4f, 0.4f, 1};
        cam->allowHDR = false;
        SceneObject& o = e.scene().CreateObject("White");
        o.transform().SetPosition({0, 0, 6});
        o.transform().SetRotation(Quaternion::Euler(0, 0, 17)); // slanted edges
        box = &o.AddComponent<MeshRenderer>();
        box->mesh = e.assets().Load<Mesh>("meshes/box");
        auto white = Material::Create("Unlit", &e.assets());
        white->SetColor({1, 1, 1, 1});
        box->materials = {white};
    }
};

// Goes through the PNG file and back, so the checks see what a saved screenshot holds. Each call
// overwrites the file, but the returned image is a copy of its own. It uses EXPECT because gtest's
// ASSERT macros cannot be used in a function that returns a value.
Image Shot(Renderer& r, const std::string& file) {
    EXPECT_TRUE(r.CaptureScreenshot(file));
    Image img;
    std::string error;
    EXPECT_TRUE(ReadPng(file, img, error)) << error;
    return img;
}

// Pixels along a row that are neither background nor box: the edge's in-between shades.
int BlendedPixels(const Image& img, int y) {
    int n = 0;
    for (int x = 0; x < img.width; ++x) {
        float v = img.GetPixel(x, y).g;
        // The background is 0.4 and the box 1, so the range leaves a margin of 0.05 on both sides.
        if (v > 0.45f && v < 0.95f) ++n;
    }
    return n;
}

} // namespace

TEST(RenderGlesPost, BloomGradingAndEdgeSmoothingChangeThePicture) {
    TempDir dir;
    TestEngine e;
    HostOptions o;
    o.windowed = true;
    Renderer& r = InstallRenderer(e, o);
    ASSERT_STREQ(r.backendName(), "gles") << "no GLES window on this display; see the log";
    r.quality().SetVSyncCount(0);
    // Multisampling would blend the edges as well; without it, only the post effect can add
    // in-between shades.
    r.quality().SetAntiAliasing(0);
    PostFixture f(e);
    e.StepFrames(2);
    const std::string file = dir.path() + "/post.png";
    Image plain = Shot(r, file);
    Vector3 centre = f.cam->WorldToScreenPoint(f.box->transform().position());
    int cx = int(centre.x), cy = int(centre.y);
    // The box's rightmost extent along the centre row, then a point a little past it.
    int edge = cx;
    // Walks right while the next pixel is still white, so edge ends as the last box pixel. The
    // width test keeps the read inside the picture.
    while (edge < plain.width - 1 && plain.GetPixel(edge + 1, cy).g > 0.9f)
        ++edge;
    ASSERT_GT(edge, cx + 10) << "the box is drawn";
    Color outside = plain.GetPixel(edge + 6, cy);
    EXPECT_NEAR(outside.g, 0.4f, 0.02f) << "background next to the box without bloom";

    // No frame is stepped between the switch and the shot; the test counts on the capture drawing
    // with the settings of that moment.
    r.postEffects().bloom = true;
    Image bloom = Shot(r, file);
    EXPECT_GT(bloom.GetPixel(edge + 6, cy).g, outside.g + 0.03f) << "the glow reaches past the edge";
    EXPECT_NEAR(bloom.GetPixel(4, 4).g, 0.4f, 0.02f) << "far from bright parts nothing changes";
    EXPECT_TRUE(r.lastFrame().post.bloom);
    // Each effect is switched off before the next goes on, so every shot differs from the plain
    // one by a single effect.
    r.postEffects().bloom = false;

    r.postEffects().colorGrading = true;
    Image graded = Shot(r, file);
    EXPECT_LT(graded.GetPixel(2, 2).g, plain.GetPixel(2, 2).g - 0.1f) << "the vignette darkens the corners";
    EXPECT_GT(graded.GetPixel(cx, cy).g, 0.9f) << "the centre keeps its brightness";
    r.postEffects().colorGrading = false;

    r.postEffects().edgeAntiAliasing = true;
    Image smooth = Shot(r, file);
    // Half as far from the centre row as the edge is from the centre column, so the row still
    // crosses both slanted sides: with cx 640 and edge 700 it is cy + 30.
    int row = cy + (edge - cx) / 2;
    EXPECT_GT(BlendedPixels(smooth, row), BlendedPixels(plain, row))
        << "the slanted edges get in-between shades";
    EXPECT_NEAR(smooth.GetPixel(4, 4).g, plain.GetPixel(4, 4).g, 0.01f) << "flat areas stay as they were";
    EXPECT_NEAR(smooth.GetPixel(cx, cy).g, plain.GetPixel(cx, cy).g, 0.01f);
}
