// The gun's beam, outline, contact effect and axis arrows, following the gun on the fixture scene.
#include "tests/sandbox/GunWorld.h"

using namespace propyard;
using namespace propyard::test;

namespace {
// Compares the length of the difference, so one tolerance covers the three axes together. The
// comparison is strict: a tolerance of 0 would fail even for equal points.
void ExpectNear(Vector3 a, Vector3 b, float tolerance, const char* what = "") {
    EXPECT_LT((a - b).magnitude(), tolerance) << what << ": (" << a.x << ", " << a.y << ", " << a.z
                                              << ") vs (" << b.x << ", " << b.y << ", " << b.z << ")";
}
// The component is dereferenced unchecked, so the scene must have a gun carrying it. The reference
// must not be used after g is gone.
GunLineRenderer& BeamOf(GunWorld& g) {
    return *g.Obj("Player/Head/Gun").GetComponent<GunLineRenderer>();
}
} // namespace

TEST(GunBeam, ArcPointsBendFromTheMuzzleOntoTheGrabPoint) {
    GunWorld g;
    GunLineRenderer& beam = BeamOf(g);
    // An assertion that ends the test, because the indices up to 11 below are read without a
    // bounds check.
    ASSERT_EQ(beam._inputPoints.size(), 12u);
    // The expected values are a quadratic curve from the first argument to the third, with t = i /
    // 12 for point i. At t = 0.5 the control point (6, 0, 0) counts half and the end (10, 0, 10) a
    // quarter: x = 3 + 2.5 = 5.5, z = 2.5.
    beam.UpdateArcPoints({0, 0, 0}, {10, 0, 0}, {10, 0, 10});
    const std::vector<Vector3>& p = beam._inputPoints;
    ExpectNear(p[0], {0, 0, 0}, 1e-5f, "the muzzle");
    ExpectNear(p[6], {5.5f, 0, 2.5f}, 1e-5f, "t = 0.5 about the control point (6, 0, 0)");
    // t = 10/12: (1 - t)^2 a + 2t(1 - t) m + t^2 c
    ExpectNear(p[10], {2 * (5.0f / 6) * (1.0f / 6) * 6 + (25.0f / 36) * 10, 0, (25.0f / 36) * 10}, 1e-4f,
               "t = 10/12");
    // The curve at t = 11/12 would only have reached about (9.32, 0, 8.40), so this point breaks
    // the even step of the others to make the beam touch its target.
    ExpectNear(p[11], {10, 0, 10}, 1e-5f, "the last point is the grab point itself");
    g.w->CheckLog();
}

TEST(GunBeam, ShowsWhileHeldOutlinesTheActivePartsAndCollapsesAtRelease) {
    GunWorld g;
    ASSERT_NE(g.gun, nullptr);
    GunLineRenderer& beam = BeamOf(g);
    LineRenderer& line = *beam._lineRenderer;
    OutlineEffect& effect = *g.Obj("Player/Head").GetComponent<OutlineEffect>(); // added by the beam
    Transform& contact = *beam._attachEffect;
    EXPECT_FALSE(line.enabled());
    EXPECT_FALSE(contact.object().activeSelf());

    SceneObject& light = g.Obj("Light");
    light.AddComponent<Outline>(); // a marker the body carried before
    SceneObject& lid = g.w->scene().CreateObject("Lid", &light.transform());
    lid.AddComponent<MeshRenderer>();
    SceneObject& hidden = g.w->scene().CreateObject("Hidden", &light.transform());
    hidden.AddComponent<MeshRenderer>();
    // Must be switched off before the grab, since the outlines are checked right after it.
    hidden.SetActive(false);

    g.Grab("Light");
    EXPECT_TRUE(line.enabled());
    EXPECT_TRUE(contact.object().activeSelf());
    // Both markers are dereferenced below, so a missing one has to end the test here.
    ASSERT_NE(light.GetComponent<Outline>(), nullptr);
    ASSERT_NE(lid.GetComponent<Outline>(), nullptr);
    EXPECT_TRUE(effect.HasOutline(*light.GetComponent<Outline>()));
    EXPECT_TRUE(effect.HasOutline(*lid.GetComponent<Outline>()));
    EXPECT_EQ(hidden.GetComponent<Outline>(), nullptr) << "inactive parts are not outlined";

    // Read after the grab, so that the difference checked below covers just the ten frames that
    // follow.
    const float u0 = beam._uvOffset.x;
    g.Frames(10);
    ASSERT_EQ(line.positionCount(), 12);
    ExpectNear(line.GetPosition(0), g.Obj("Player/Head/Gun/Muzzle").transform().position(), 1e-4f,
               "from the muzzle");
    ExpectNear(line.GetPosition(11), g.gun->EndPoint, 1e-4f, "onto the grab point");
    EXPECT_NEAR(g.gun->EndPoint.z, light.transform().position().z - 0.5f, 0.01f) << "on the near face";
    EXPECT_NEAR(beam._uvOffset.x, u0 - 10 * kGunFrame, 1e-4f) << "one texture width a second";
    EXPECT_NEAR(line.material()->GetTextureOffset("_MainTex").x, beam._uvOffset.x, 1e-6f);
    ExpectNear(contact.position(), g.gun->EndPoint, 0.05f,
               "the contact effect sits where the beam meets the body");

    g.w->Release("Fire");
    g.Frames();
    EXPECT_FALSE(line.enabled());
    // Runs over however many points the line still has, so a line left with none would pass too.
    for (int i = 0; i < line.positionCount(); ++i)
        EXPECT_EQ(line.GetPosition(i), Vector3()) << i;
    EXPECT_FALSE(contact.object().activeSelf());
    EXPECT_EQ(light.GetComponent<Outline>(), nullptr) << "every marker goes, the old one too";
    EXPECT_EQ(lid.GetComponent<Outline>(), nullptr);
    EXPECT_TRUE(effect.outlines().empty());
    // The beam must also let go of the body it highlighted, not only strip the markers from it.
    EXPECT_EQ(beam._objectToHightlight.get(), nullptr);
    g.w->CheckLog();
}

TEST(AxisArrows, ShowTheRotationAxesAtTheBodyOnlyWhileRotating) {
    GunWorld g;
    ASSERT_NE(g.gun, nullptr);
    AxisArrows& arrows = *g.Obj("Arrows").GetComponent<AxisArrows>();
    SceneObject &x = *arrows.XAxis, &y = *arrows.YAxis, &z = *arrows.ZAxis;
    // If the player were not turned, arrows left along the world's axes would pass the direction
    // checks below.
    g.fpc->SetLook(20, 0); // the player's axes are not the world's
    g.Frames();
    g.Grab("Light");
    g.Frames(3);
    EXPECT_FALSE(x.activeSelf() || y.activeSelf() || z.activeSelf()) << "holding is not rotating";

    g.feed->Key(KeyCode::R, true);
    g.Frames(2);
    ASSERT_TRUE(x.activeSelf() && y.activeSelf() && z.activeSelf());
    // Read after the rotating frames, so the arrows are compared with where the body is now and
    // not where it was grabbed.
    const Vector3 at = g.Obj("Light").transform().position();
    for (SceneObject* a : {&x, &y, &z})
        ExpectNear(a->transform().position(), at, 1e-4f, a->name().c_str());
    const Transform& player = g.Obj("Player").transform();
    // Each arrow points along its own up axis, so that is the vector compared for X and Z as well.
    ExpectNear(x.transform().up(), player.right(), 1e-4f, "X along the right axis");
    ExpectNear(y.transform().up(), player.up(), 1e-4f, "Y along the up axis");
    ExpectNear(z.transform().up(), player.forward(), 1e-4f, "Z along the forward axis");

    // Fire is not released here: the arrows have to go when the rotating ends, although the body
    // is still held.
    g.feed->Key(KeyCode::R, false);
    g.Frames();
    EXPECT_FALSE(x.activeSelf() || y.activeSelf() || z.activeSelf());
    // Hidden arrows go back to the origin of their parent instead of staying where the body was.
    for (SceneObject* a : {&x, &y, &z})
        EXPECT_EQ(a->transform().localPosition(), Vector3()) << a->name();
    g.w->CheckLog();
}
