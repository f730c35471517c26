#include <gtest/gtest.h>
#include "platform/engine/render/Camera.h"
#include "platform/engine/render/null/NullRenderer.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

namespace {

void ExpectNear(Vector3 a, Vector3 b, float eps, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

Camera& MakeCamera(Engine& e, Vector3 pos, Quaternion rot, float fov = 60) {
    SceneObject& o = e.scene().CreateObject("Cam");
    o.transform().SetPositionAndRotation(pos, rot);
    auto& c = o.AddComponent<Camera>();
    c.fieldOfView = fov;
    return c;
}

} // namespace

TEST(Camera, WorldToScreenAndBackForSeveralAspectRatios) {
    struct Size { int w, h; };
    for (Size s : {Size{1280, 720}, Size{1080, 2400}, Size{800, 800}, Size{2560, 1080}}) {
        TestEngine e;
        InstallNullRenderer(e, s.w, s.h);
        Camera& cam = MakeCamera(e, {1, 2, -3}, Quaternion::Euler(15, 30, 0), 70);
        std::string what = std::to_string(s.w) + "x" + std::to_string(s.h);
        EXPECT_FLOAT_EQ(cam.aspect(), float(s.w) / float(s.h)) << what;

        // The centre of the view lies straight ahead; depth is the distance along the view axis.
        Vector3 ahead = cam.transform().position() + cam.transform().forward() * 10;
        ExpectNear(cam.WorldToScreenPoint(ahead), {s.w * 0.5f, s.h * 0.5f, 10}, 1e-2f, what + " centre");
        ExpectNear(cam.WorldToViewportPoint(ahead), {0.5f, 0.5f, 10}, 1e-5f, what + " viewport centre");

        // A point up and to the right lands up and to the right on the screen, and comes back.
        Vector3 p = ahead + cam.transform().right() * 2 + cam.transform().up() * 1;
        Vector3 sp = cam.WorldToScreenPoint(p);
        EXPECT_GT(sp.x, s.w * 0.5f) << what;
        EXPECT_GT(sp.y, s.h * 0.5f) << what;
        ExpectNear(cam.ScreenToWorldPoint(sp), p, 1e-3f, what + " round trip");

        // Screen corners at depth d lie on the view's edges: the top edge at d * tan(fov / 2).
        Vector3 top = cam.ViewportToWorldPoint({0.5f, 1, 4});
        Vector3 local = Quaternion::Inverse(cam.transform().rotation()) * (top - cam.transform().position());
        EXPECT_NEAR(local.y, 4 * std::tan(35 * Maths::Deg2Rad), 1e-4f) << what;
        Vector3 right = cam.ViewportToWorldPoint({1, 0.5f, 4});
        local = Quaternion::Inverse(cam.transform().rotation()) * (right - cam.transform().position());
        EXPECT_NEAR(local.x, 4 * std::tan(35 * Maths::Deg2Rad) * cam.aspect(), 1e-3f) << what;
    }
}

TEST(Camera, ViewportRayThroughTheCentreFollowsTheViewAxis) {
    struct Case { int w, h; Quaternion rot; };
    for (Case c : {Case{1280, 720, Quaternion::identity()}, Case{1080, 2400, Quaternion::Euler(-20, 135, 0)},
                   Case{640, 480, Quaternion::Euler(45, -60, 10)}}) {
        TestEngine e;
        InstallNullRenderer(e, c.w, c.h);
        Camera& cam = MakeCamera(e, {3, 1.6f, -7}, c.rot);
        Ray r = cam.ViewportPointToRay({0.5f, 0.5f, 0.5f});
        ExpectNear(r.direction, cam.transform().forward(), 1e-5f, "direction");
        ExpectNear(r.origin, cam.transform().position() + cam.transform().forward() * cam.nearClipPlane, 1e-5f, "origin on the near plane");
        Ray sr = cam.ScreenPointToRay({c.w * 0.5f, c.h * 0.5f, 0});
        ExpectNear(sr.direction, r.direction, 1e-5f, "the same ray from screen pixels");

        // Off-centre rays pass through the world point under that viewport point.
        Ray off = cam.ViewportPointToRay({0.8f, 0.3f, 0});
        Vector3 under = cam.ViewportToWorldPoint({0.8f, 0.3f, 12});
        Vector3 toPoint = (under - off.origin).normalized();
        ExpectNear(toPoint, off.direction, 1e-4f, "off-centre ray");
    }
    // Orthographic views cast parallel rays.
    TestEngine e;
    InstallNullRenderer(e, 1000, 500);
    Camera& ortho = MakeCamera(e, {0, 0, 0}, Quaternion::identity());
    ortho.orthographic = true;
    ortho.orthographicSize = 2;
    Ray r = ortho.ViewportPointToRay({1, 1, 0});
    ExpectNear(r.direction, {0, 0, 1}, 1e-6f, "orthographic direction");
    ExpectNear(r.origin, {4, 2, ortho.nearClipPlane}, 1e-5f, "orthographic corner");
}

TEST(Camera, MuzzleCorrectionBetweenTwoCamerasKeepsTheScreenPoint) {
    // A held weapon drawn by a narrow camera: its muzzle projected to the screen with that camera and
    // back into the world with the main camera lies under the same pixel for the main camera.
    TestEngine e;
    InstallNullRenderer(e, 1920, 1080);
    Camera& main = MakeCamera(e, {0, 1.7f, 0}, Quaternion::Euler(5, 20, 0), 75);
    Camera& weapon = MakeCamera(e, {0, 1.7f, 0}, Quaternion::Euler(5, 20, 0), 40);
    Vector3 muzzle = weapon.transform().position() + weapon.transform().rotation() * Vector3{0.25f, -0.2f, 0.6f};
    Vector3 sp = weapon.WorldToScreenPoint(muzzle);
    Vector3 corrected = main.ScreenToWorldPoint(sp);
    Vector3 back = main.WorldToScreenPoint(corrected);
    EXPECT_NEAR(back.x, sp.x, 1e-2f);
    EXPECT_NEAR(back.y, sp.y, 1e-2f);
    EXPECT_NEAR(back.z, sp.z, 1e-4f) << "the same depth in front of the view";
    EXPECT_GT(std::fabs(corrected.x - muzzle.x) + std::fabs(corrected.y - muzzle.y), 0.01f)
        << "the wider main view moves the point outwards";
}

TEST(Camera, PixelRectFollowsTheScreenAndTheViewportRectangle) {
    TestEngine e;
    NullRenderer& r = InstallNullRenderer(e, 1000, 600);
    Camera& cam = MakeCamera(e, {}, Quaternion::identity());
    cam.rect = {0.5f, 0, 0.5f, 0.5f};
    EXPECT_EQ(cam.pixelRect(), (Rect{500, 0, 500, 300}));
    EXPECT_FLOAT_EQ(cam.aspect(), 500.0f / 300.0f);
    // Viewport points are relative to the camera's own rectangle.
    ExpectNear(cam.ViewportToScreenPoint({0.5f, 0.5f, 1}), {750, 150, 1}, 1e-4f, "viewport centre in pixels");
    r.screen().SetResolution(756, 1680, true);
    EXPECT_EQ(cam.pixelWidth(), 378);
    EXPECT_EQ(cam.pixelHeight(), 840);
    EXPECT_EQ(Camera::main(e.scene()), nullptr) << "no camera is tagged MainCamera";
    cam.object().SetTag("MainCamera");
    EXPECT_EQ(Camera::main(e.scene()), &cam);
    cam.SetEnabled(false);
    EXPECT_EQ(Camera::main(e.scene()), nullptr);
}
