// Particle systems, line keys and text labels.
#include <gtest/gtest.h>
#include "platform/engine/core/Mesh.h"
#include "platform/engine/render/Camera.h"
#include "platform/engine/render/LineRenderer.h"
#include "platform/engine/render/ParticleSystem.h"
#include "platform/engine/render/TextMesh.h"
#include "platform/engine/render/null/NullRenderer.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

namespace {
// The object is inactive while the fields are set, and nothing plays until a test calls
// SetActive(true), so the effect starts with its full configuration. Lifetime and speed have equal
// lower and upper bounds, which makes the expected counts and speeds exact.
ParticleSystem& MakeSystem(Engine& e) {
    SceneObject& o = e.scene().CreateObject("Effect");
    o.SetActive(false);
    auto& ps = o.AddComponent<ParticleSystem>();
    ps.rateOverTime = 0;
    ps.looping = false;
    ps.duration = 1;
    ps.startLifetime = {0.5f, 0.5f};
    ps.startSpeed = {2, 2};
    // Each entry gives time, count, cycles and interval: 20 particles at 0, then 5 at 0.25 and 5
    // more at 0.35.
    ps.bursts = {{0, 20, 1, 0.1f}, {0.25f, 5, 2, 0.1f}};
    return ps;
}
} // namespace

// The steps share one clock, so each expected count depends on the Simulate calls before it.
TEST(ParticleSystem, BurstsLifetimeAndRestartFromTheBeginning) {
    TestEngine e;
    InstallNullRenderer(e);
    ParticleSystem& ps = MakeSystem(e);
    ps.object().SetActive(true); // play on awake
    EXPECT_TRUE(ps.isPlaying());
    ps.Simulate(0.1f);
    EXPECT_EQ(ps.particleCount(), 20) << "the burst at 0 fires in the first step";
    ps.Simulate(0.1f);
    EXPECT_EQ(ps.particleCount(), 20);
    ps.Simulate(0.1f); // 0.3: the second burst fired once (0.25), its repeat (0.35) not yet
    EXPECT_EQ(ps.particleCount(), 25);
    ps.Simulate(0.1f); // 0.4: repeat fired
    EXPECT_EQ(ps.particleCount(), 30);
    // The 5 born at 0.25 live until 0.75 and the 5 born at 0.35 until 0.85, which leaves 10.
    ps.Simulate(0.15f); // 0.55: the first burst's particles (0.5 s) are gone
    EXPECT_EQ(ps.particleCount(), 10);
    for (auto& p : ps.particles()) EXPECT_NEAR(p.velocity.magnitude(), 2.0f, 1e-4f);
    // This reaches 1.55, past both the duration of 1 and the last particle's death at 0.85.
    ps.Simulate(1.0f);
    EXPECT_EQ(ps.particleCount(), 0);
    EXPECT_TRUE(ps.isStopped()) << "a one-shot system stops when its particles are gone";
    ps.Play();
    EXPECT_TRUE(ps.isPlaying());
    ps.Simulate(0.01f);
    EXPECT_EQ(ps.particleCount(), 20) << "played again from the beginning";
    // If this call rewound the clock without clearing, the burst at 0 would fire again and the
    // count would be 40.
    ps.Play();
    ps.Simulate(0.01f);
    EXPECT_EQ(ps.particleCount(), 20) << "Play while playing continues";
    ps.Restart();
    EXPECT_EQ(ps.particleCount(), 0);
    ps.Simulate(0.01f);
    EXPECT_EQ(ps.particleCount(), 20) << "Restart clears and starts over";
    ps.Stop();
    EXPECT_FALSE(ps.isEmitting());
    EXPECT_EQ(ps.particleCount(), 20) << "stopped particles live out their life";
    ps.Stop(true);
    EXPECT_EQ(ps.particleCount(), 0);
    // Reactivating a pooled effect starts it over.
    ps.object().SetActive(false);
    ps.object().SetActive(true);
    ps.Simulate(0.01f);
    EXPECT_EQ(ps.particleCount(), 20);
}

TEST(ParticleSystem, RateGravityShapeAndSpace) {
    TestEngine e;
    InstallNullRenderer(e);
    ParticleSystem& ps = MakeSystem(e);
    ps.bursts.clear();
    ps.looping = true;
    ps.rateOverTime = 50;
    // Longer than the two seconds simulated below, so no particle dies and the count equals the
    // number emitted.
    ps.startLifetime = {10, 10};
    ps.gravityModifier = 1;
    ps.startSpeed = {0, 0};
    ps.shape = ParticleShape::Point;
    ps.simulationSpace = ParticleSpace::World;
    ps.object().transform().SetPosition({5, 0, 0});
    ps.object().SetActive(true);
    for (int i = 0; i < 10; ++i) ps.Simulate(0.1f);
    EXPECT_EQ(ps.particleCount(), 50) << "50 per second for a second";
    // The start speed is 0, so all of the downward velocity comes from gravity.
    const Particle& first = ps.particles().front();
    EXPECT_LT(first.velocity.y, -8.0f) << "falling under gravity";
    EXPECT_NEAR(first.position.x, 5.0f, 1e-4f) << "born at the object in world space";
    ps.object().transform().SetPosition({-5, 0, 0});
    EXPECT_NEAR(ps.WorldPosition(ps.particles().front()).x, 5.0f, 1e-4f) << "world-space particles stay behind";
    ps.maxParticles = 60;
    // Another second at 50 per second would bring the count to 100; the cap holds it at 60.
    for (int i = 0; i < 10; ++i) ps.Simulate(0.1f);
    EXPECT_EQ(ps.particleCount(), 60);

    // Cone emission leaves along the object's forward axis within the cone.
    ParticleSystem& cone = MakeSystem(e);
    cone.shapeAngle = 10;
    cone.simulationSpace = ParticleSpace::World;
    // Turns the forward axis to world +x, the axis the angles below are measured from.
    cone.object().transform().SetRotation(Quaternion::LookRotation({1, 0, 0}));
    cone.object().SetActive(true);
    cone.Simulate(0.01f);
    ASSERT_EQ(cone.particleCount(), 20);
    for (auto& p : cone.particles()) EXPECT_LE(Vector3::Angle(p.velocity, {1, 0, 0}), 10.01f);
}

TEST(ParticleSystem, SameSeedSameParticles) {
    // Each run builds its own engine, so no random state carries over. The sphere shape spreads
    // the positions, and they are compared exactly, without a tolerance.
    auto run = [] {
        TestEngine e;
        InstallNullRenderer(e);
        ParticleSystem& ps = MakeSystem(e);
        ps.shape = ParticleShape::Sphere;
        ps.object().SetActive(true);
        ps.Simulate(0.1f);
        std::vector<float> xs;
        for (auto& p : ps.particles()) xs.push_back(p.position.x);
        return xs;
    };
    EXPECT_EQ(run(), run());
}

TEST(LineRenderer, KeysSpreadEvenlyAlongTheLine) {
    // The last argument is the fallback, returned only when there are no keys; a single key holds
    // along the whole line.
    EXPECT_FLOAT_EQ(EvaluateKeys(std::vector<float>{}, 0.3f, 7), 7);
    EXPECT_FLOAT_EQ(EvaluateKeys(std::vector<float>{2}, 0.3f, 7), 2);
    EXPECT_FLOAT_EQ(EvaluateKeys(std::vector<float>{0, 1}, 0.25f, 7), 0.25f);
    // Three keys sit at 0, 0.5 and 1, so 0.75 is halfway from 1 down to 0.
    EXPECT_FLOAT_EQ(EvaluateKeys(std::vector<float>{0, 1, 0}, 0.75f, 7), 0.5f);
    // Positions past the end clamp to the last key.
    EXPECT_FLOAT_EQ(EvaluateKeys(std::vector<float>{0, 1}, 2, 7), 1);
    TestEngine e;
    InstallNullRenderer(e);
    auto& lr = e.scene().CreateObject("L").AddComponent<LineRenderer>();
    lr.SetPositionCount(3);
    lr.SetPosition(1, {1, 0, 0});
    // Index 5 is outside the three positions: the write is ignored and the read gives a zero
    // vector.
    lr.SetPosition(5, {9, 9, 9});
    EXPECT_EQ(lr.GetPosition(1), (Vector3{1, 0, 0}));
    EXPECT_EQ(lr.GetPosition(5), Vector3{});
    // In local space the object's position is added to each point: (1, 0, 0) becomes (1, 10, 0).
    lr.useWorldSpace = false;
    lr.object().transform().SetPosition({0, 10, 0});
    std::vector<Vector3> pts;
    lr.WorldPoints(pts);
    EXPECT_EQ(pts[1], (Vector3{1, 10, 0}));
}

TEST(TextMesh, LabelIsBuiltOnceAndAnchored) {
    TestEngine e;
    InstallNullRenderer(e);
    auto& t = e.scene().CreateObject("Label").AddComponent<TextMesh>();
    t.text = "HP 100";
    t.characterSize = 0.5f;
    auto mesh = t.mesh();
    ASSERT_FALSE(mesh->indices.empty());
    EXPECT_EQ(t.mesh(), mesh);
    uint32_t version = mesh->version();
    EXPECT_EQ(t.mesh()->version(), version) << "unchanged text is not rebuilt";
    Bounds b = mesh->bounds();
    EXPECT_NEAR(b.center.x, 0, 0.05f) << "centred";
    EXPECT_NEAR(b.center.y, 0, 0.05f);
    EXPECT_NEAR(b.size().y, 0.5f, 0.08f) << "capital letters are characterSize high";
    // Only a field is assigned here; the next mesh() call has to notice the change and rebuild.
    t.anchor = TextAnchor::LowerLeft;
    Bounds ll = t.mesh()->bounds();
    EXPECT_NE(t.mesh()->version(), version);
    EXPECT_NEAR(ll.min().x, 0, 0.05f);
    EXPECT_NEAR(ll.min().y, 0, 0.08f);
    t.text = "A\nB\tC\x01";
    EXPECT_FALSE(t.mesh()->indices.empty()) << "unprintable characters become '?'";
    // One line is about 0.5 high at this characterSize, so a height above 0.9 needs the second
    // line.
    EXPECT_GT(t.mesh()->bounds().size().y, 0.9f) << "two lines";
}
