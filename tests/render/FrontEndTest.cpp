// The renderer's front end through the null backend: what each frame would draw.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include "platform/engine/render/Camera.h"
#include "platform/engine/render/Light.h"
#include "platform/engine/render/LineRenderer.h"
#include "platform/engine/render/Material.h"
#include "platform/engine/render/MeshRenderer.h"
#include "platform/engine/render/Outline.h"
#include "platform/engine/render/OutlineEffect.h"
#include "platform/engine/render/ParticleSystem.h"
#include "platform/engine/render/TextMesh.h"
#include "platform/engine/render/null/NullRenderer.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

namespace {

struct Fixture {
    TestEngine e;
    NullRenderer& renderer;
    Camera* cam = nullptr;
    Fixture(int w = 1280, int h = 720) : renderer(InstallNullRenderer(e, w, h)) {
        SceneObject& o = e.scene().CreateObject("Main Camera");
        o.SetTag("MainCamera");
        o.transform().SetPosition({0, 2, -10});
        cam = &o.AddComponent<Camera>();
    }
    MeshRenderer& Box(Vector3 at, std::shared_ptr<Material> mat = nullptr, const char* mesh = "meshes/box") {
        SceneObject& o = e.scene().CreateObject("Box");
        o.transform().SetPosition(at);
        auto& mr = o.AddComponent<MeshRenderer>();
        mr.mesh = e.assets().Load<Mesh>(mesh);
        if (mat) mr.materials = {mat};
        return mr;
    }
    // A directional light casting shadows, as a scene's sun.
    Light& Sun(LightShadows shadows) {
        SceneObject& o = e.scene().CreateObject("Sun");
        o.transform().SetRotation(Quaternion::Euler(50, 30, 0));
        auto& light = o.AddComponent<Light>();
        light.type = LightType::Directional;
        light.shadows = shadows;
        return light;
    }
    std::vector<const DrawCall*> Draws(RenderPass pass) const {
        std::vector<const DrawCall*> out;
        for (auto& d : renderer.lastFrame().draws)
            if (d.pass == pass) out.push_back(&d);
        return out;
    }
};

std::shared_ptr<Material> Colored(Color c, const char* shader = "Standard") {
    auto m = Material::Create(shader);
    m->SetColor(c);
    return m;
}

} // namespace

TEST(RenderFrontEnd, ManyBoxesDrawInOneInstancedCallPerMaterial) {
    Fixture f;
    f.Sun(LightShadows::Soft);
    std::vector<std::shared_ptr<Material>> mats;
    for (int i = 0; i < 6; ++i) mats.push_back(Colored({i / 6.0f, 0.5f, 1, 1}));
    for (int i = 0; i < 600; ++i) f.Box({float(i % 30) - 15, 0, float(i / 30) * 1.5f}, mats[size_t(i % 6)]);
    f.e.StepFrames(1);

    auto opaque = f.Draws(RenderPass::Opaque);
    ASSERT_EQ(opaque.size(), 6u);
    uint32_t drawn = 0;
    for (auto* d : opaque) {
        drawn += d->instanceCount;
        EXPECT_EQ(d->mesh, f.e.assets().Load<Mesh>("meshes/box"));
    }
    EXPECT_EQ(drawn, uint32_t(f.renderer.stats().visibleRenderers));
    EXPECT_GT(drawn, 300u) << "most of the field is in view";
    EXPECT_LT(drawn, 600u) << "boxes behind or beside the view are culled";
    auto shadow = f.Draws(RenderPass::Shadow);
    ASSERT_EQ(shadow.size(), 1u) << "shadow casters batch by mesh whatever their material";
    EXPECT_TRUE(f.renderer.lastFrame().shadow.enabled);
    EXPECT_TRUE(f.renderer.lastFrame().shadow.soft);
    EXPECT_EQ(f.Draws(RenderPass::Sky).size(), 1u);
    EXPECT_EQ(f.Draws(RenderPass::Composite).size(), 1u);
    const CameraPlan& cp = f.renderer.lastFrame().cameras.at(0);
    ASSERT_TRUE(cp.hasDirectional);
    EXPECT_EQ(cp.lights.size(), 1u);

    // Instances carry each box's own matrix.
    const InstanceData& inst = f.renderer.lastFrame().instances[opaque[0]->firstInstance];
    EXPECT_NE(inst.model(1, 3), 5.0f);
    EXPECT_FLOAT_EQ(inst.model(1, 3), 0.0f);
}

TEST(RenderFrontEnd, CullsByLayerViewAndEnabledState) {
    Fixture f;
    MeshRenderer& inView = f.Box({0, 2, 0});
    MeshRenderer& behind = f.Box({0, 2, -20});
    MeshRenderer& hidden = f.Box({1, 2, 0});
    hidden.object().SetLayer(9);
    MeshRenderer& off = f.Box({-1, 2, 0});
    off.SetEnabled(false);
    MeshRenderer& gone = f.Box({2, 2, 0});
    f.cam->cullingMask = LayerMask(~(1u << 9));
    f.e.StepFrames(1);
    EXPECT_TRUE(inView.isVisible());
    EXPECT_FALSE(behind.isVisible());
    EXPECT_FALSE(hidden.isVisible());
    EXPECT_FALSE(off.isVisible());
    EXPECT_TRUE(gone.isVisible());
    EXPECT_EQ(f.renderer.stats().visibleRenderers, 2);

    f.e.scene().Destroy(gone.object());
    f.e.StepFrames(1);
    f.e.StepFrames(1);
    EXPECT_EQ(f.renderer.stats().visibleRenderers, 1) << "a destroyed renderer leaves the lists";
    EXPECT_EQ(f.renderer.renderers().size(), 3u);
    off.SetEnabled(true);
    f.e.StepFrames(1);
    EXPECT_TRUE(off.isVisible());
}

TEST(RenderFrontEnd, CamerasDrawInDepthOrderWithTheirClearFlags) {
    Fixture f;
    // A sky camera far away draws first; the main camera clears only depth and draws over it.
    SceneObject& skyObj = f.e.scene().CreateObject("Sky Camera");
    skyObj.transform().SetPosition({0, 500, 0});
    auto& sky = skyObj.AddComponent<Camera>();
    sky.depth = -1;
    sky.clearFlags = CameraClearFlags::SolidColor;
    f.cam->clearFlags = CameraClearFlags::Depth;
    f.Box({0, 500, 5});
    f.Box({0, 2, 0});
    f.e.StepFrames(1);
    const FramePlan& p = f.renderer.lastFrame();
    ASSERT_EQ(p.cameras.size(), 2u);
    EXPECT_EQ(p.cameras[0].camera, &sky);
    EXPECT_EQ(p.cameras[1].camera, f.cam);
    EXPECT_EQ(p.cameras[1].clearFlags, int(CameraClearFlags::Depth));
    EXPECT_TRUE(f.Draws(RenderPass::Sky).empty()) << "neither camera clears to the sky";
    for (auto& cp : p.cameras) EXPECT_EQ(cp.visibleRenderers, 1) << "each camera sees its own box";
    // Draw calls are grouped by camera, in camera order.
    EXPECT_EQ(p.draws[p.cameras[0].firstDraw].camera, 0);
    EXPECT_EQ(p.draws[p.cameras[1].firstDraw].camera, 1);
}

TEST(RenderFrontEnd, TargetFollowsHdrMsaaAndDynamicResolutionPermissions) {
    Fixture f(1000, 500);
    SceneObject& second = f.e.scene().CreateObject("Weapon Camera");
    auto& weapon = second.AddComponent<Camera>();
    weapon.depth = 1;
    f.renderer.quality().SetAntiAliasing(4);
    f.renderer.SetDynamicResolutionScale(0.5f);
    struct Case { bool hdr1, hdr2, dyn1, dyn2, msaa1, msaa2; bool hdr; int width; int samples; };
    float scale = f.renderer.quality().current().renderScale;
    for (Case c : {Case{true, true, true, true, true, true, true, int(std::lround(1000 * scale * 0.5f)), 4},
                   Case{false, true, true, false, false, true, true, int(std::lround(1000 * scale)), 4},
                   Case{false, false, false, false, false, false, false, int(std::lround(1000 * scale)), 1}}) {
        f.cam->allowHDR = c.hdr1;
        weapon.allowHDR = c.hdr2;
        f.cam->allowDynamicResolution = c.dyn1;
        weapon.allowDynamicResolution = c.dyn2;
        f.cam->allowMSAA = c.msaa1;
        weapon.allowMSAA = c.msaa2;
        f.e.StepFrames(1);
        const FramePlan& p = f.renderer.lastFrame();
        EXPECT_EQ(p.hdr, c.hdr);
        EXPECT_EQ(p.cameras[0].hdr, c.hdr && c.hdr1) << "a camera without HDR keeps its colours in 0..1";
        EXPECT_EQ(p.targetWidth, c.width);
        EXPECT_EQ(p.samples, c.samples);
    }
}

TEST(RenderFrontEnd, TransparentThingsSortBackToFrontAndLinesShareACall) {
    Fixture f;
    auto glass = Colored({1, 1, 1, 0.5f}, "Unlit/Transparent");
    MeshRenderer& nearBox = f.Box({0, 2, 0}, glass);
    MeshRenderer& farBox = f.Box({0, 2, 20}, glass);
    auto addLine = [&](Vector3 a, Vector3 b) -> LineRenderer& {
        auto& lr = f.e.scene().CreateObject("Line").AddComponent<LineRenderer>();
        lr.SetPositions({a, b});
        lr.SetColors(Color::red(), Color::blue());
        lr.SetWidth(0.2f, 0.2f);
        return lr;
    };
    addLine({-1, 2, 40}, {1, 2, 40});
    addLine({-1, 3, 40}, {1, 3, 40});
    f.e.StepFrames(1);
    auto t = f.Draws(RenderPass::Transparent);
    ASSERT_EQ(t.size(), 2u) << "the two lines (farthest) in one call, then both boxes in one instanced call";
    EXPECT_TRUE(t[0]->dynamic());
    EXPECT_EQ(t[0]->indexCount, 12u);
    ASSERT_EQ(t[1]->instanceCount, 2u);
    const FramePlan& p = f.renderer.lastFrame();
    EXPECT_FLOAT_EQ(p.instances[t[1]->firstInstance].model(2, 3), 20.0f) << "the far box first";
    EXPECT_FLOAT_EQ(p.instances[t[1]->firstInstance + 1].model(2, 3), 0.0f);
    (void)nearBox;
    (void)farBox;

    // The strip faces the camera: its two edges are offset across the line, perpendicular to the view.
    const DynamicVertex& v0 = p.vertices[p.indices[t[0]->firstIndex]];
    const DynamicVertex& v1 = p.vertices[p.indices[t[0]->firstIndex + 1]];
    Vector3 across = v1.position - v0.position;
    EXPECT_NEAR(across.magnitude(), 0.2f, 1e-4f);
    EXPECT_NEAR(std::fabs(across.y), 0.2f, 0.02f) << "a horizontal line seen from the front widens vertically";
    EXPECT_EQ(v0.color, PackColor(Color::red()));
    const DynamicVertex& last = p.vertices[p.vertices.size() - 1];
    EXPECT_EQ(last.color, PackColor(Color::blue()));
}

TEST(RenderFrontEnd, OutlinesFollowTheRegisteredMarkers) {
    Fixture f;
    auto& fx = f.cam->object().AddComponent<OutlineEffect>();
    MeshRenderer& box = f.Box({0, 2, 0});
    MeshRenderer& other = f.Box({2, 2, 0});
    f.e.StepFrames(1);
    EXPECT_TRUE(f.Draws(RenderPass::OutlineMask).empty());

    auto& marker = box.object().AddComponent<Outline>();
    fx.AddOutline(marker);
    fx.AddOutline(marker);
    f.e.StepFrames(1);
    auto mask = f.Draws(RenderPass::OutlineMask);
    ASSERT_EQ(mask.size(), 1u);
    EXPECT_EQ(mask[0]->instanceCount, 1u) << "registered twice, outlined once";
    EXPECT_EQ(f.Draws(RenderPass::OutlineComposite).size(), 1u);
    EXPECT_EQ(f.renderer.lastFrame().cameras[0].outlinedRenderers, 1);

    auto& marker2 = other.object().AddComponent<Outline>();
    fx.AddOutline(marker2);
    fx.RemoveOutline(marker);
    f.e.scene().Destroy(marker2);
    f.e.StepFrames(2);
    EXPECT_TRUE(f.Draws(RenderPass::OutlineMask).empty()) << "removed and destroyed markers draw nothing";
    EXPECT_TRUE(fx.outlines().empty());
}

TEST(RenderFrontEnd, PointLightsAreChosenPerCameraWithinTheQualityBudget) {
    Fixture f;
    f.renderer.quality().SetQualityLevel(0); // Low: two lights per camera
    int budget = f.renderer.quality().current().pixelLightCount;
    for (int i = 0; i < 5; ++i) {
        SceneObject& o = f.e.scene().CreateObject("Lamp");
        o.transform().SetPosition({float(i) * 3, 2, 0});
        auto& l = o.AddComponent<Light>();
        l.intensity = 1.0f + float(i);
    }
    SceneObject& dark = f.e.scene().CreateObject("Behind");
    dark.transform().SetPosition({0, 2, -40});
    dark.AddComponent<Light>().intensity = 100;
    f.e.StepFrames(1);
    const CameraPlan& cp = f.renderer.lastFrame().cameras[0];
    EXPECT_FALSE(cp.hasDirectional);
    ASSERT_EQ(int(cp.lights.size()), budget);
    for (auto& l : cp.lights) EXPECT_GT(l.position.z, -1.0f) << "the light behind the camera reaches nothing in view";
}

TEST(RenderFrontEnd, OverlayDrawersRunAfterTheSceneAndScreenshotsAreSkippedHeadless) {
    Fixture f;
    std::vector<OverlayContext> seen;
    int second = 0;
    int id = f.renderer.AddOverlayDrawer([&](const OverlayContext& c) {
        seen.push_back(c);
        f.renderer.RemoveOverlayDrawer(second); // removal during the pass is safe
    });
    second = f.renderer.AddOverlayDrawer([&](const OverlayContext&) { ADD_FAILURE() << "removed before its turn"; });
    f.e.StepFrames(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].width, 1280);
    EXPECT_EQ(seen[0].height, 720);
    EXPECT_FALSE(seen[0].gpu);
    f.renderer.RemoveOverlayDrawer(id);
    f.e.StepFrames(1);
    EXPECT_EQ(seen.size(), 2u);

    TempDir dir;
    f.renderer.RequestScreenshot(dir.path() + "/shot.png");
    f.e.StepFrames(1);
    EXPECT_EQ(f.e.Claim(LogLevel::Info, "not written: the null renderer draws no pixels"), 1);
    EXPECT_FALSE(f.renderer.CaptureScreenshot(dir.path() + "/exit.png"));
    EXPECT_EQ(f.renderer.framesDrawn(), 5) << "the capture draws the frame once more";
}

TEST(RenderFrontEnd, DynamicResolutionFollowsTheFrameTimeWhereAllowed) {
    Fixture f(1000, 500);
    float scale = f.renderer.quality().current().renderScale;
    f.e.StepFrames(60, 0.05f); // 20 frames per second, but the camera does not allow it
    EXPECT_FLOAT_EQ(f.renderer.dynamicResolutionScale(), 1.0f);
    f.cam->allowDynamicResolution = true;
    f.e.StepFrames(120, 0.05f);
    EXPECT_FLOAT_EQ(f.renderer.dynamicResolutionScale(), 0.5f) << "slow frames: down to half";
    EXPECT_EQ(f.renderer.lastFrame().targetWidth, int(std::lround(1000 * scale * 0.5f)));
    f.e.StepFrames(200, 0.01f);
    EXPECT_FLOAT_EQ(f.renderer.dynamicResolutionScale(), 1.0f) << "quick frames: back to full size";
    f.renderer.SetDynamicResolutionTarget(0);
    f.renderer.SetDynamicResolutionScale(0.7f);
    f.e.StepFrames(30, 0.05f);
    EXPECT_FLOAT_EQ(f.renderer.dynamicResolutionScale(), 0.7f) << "without a target the scale stays as set";
}

TEST(RenderFrontEnd, RenderersThatTakeNoShadowsAndLateQueuesDrawApart) {
    Fixture f;
    auto mat = Colored(Color::white());
    f.Box({0, 2, 0}, mat);
    f.Box({1, 2, 0}, mat).receiveShadows = false;
    auto late = Colored(Color::white());
    late->SetRenderQueue(3000); // an opaque shader queued with the transparent things
    f.Box({-1, 2, 0}, late);
    f.e.StepFrames(1);
    auto opaque = f.Draws(RenderPass::Opaque);
    ASSERT_EQ(opaque.size(), 2u);
    EXPECT_NE(opaque[0]->receiveShadows, opaque[1]->receiveShadows);
    auto t = f.Draws(RenderPass::Transparent);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0]->material.get(), late.get());
}

namespace {

// What a plan draws, in an order of its own: per pass and camera, each call's mesh, material and
// shadow flag with the sorted positions of its instances.
using DrawnKey = std::tuple<int, int, const void*, const void*, bool>;
std::map<DrawnKey, std::vector<std::array<float, 3>>> Drawn(const FramePlan& p) {
    std::map<DrawnKey, std::vector<std::array<float, 3>>> out;
    for (const DrawCall& d : p.draws) {
        if (!d.mesh || d.pass == RenderPass::Transparent) continue;
        auto& list = out[{int(d.pass), d.camera, d.mesh.get(), d.material.get(), d.receiveShadows}];
        for (uint32_t i = 0; i < d.instanceCount; ++i) {
            const Matrix4x4& m = p.instances[d.firstInstance + i].model;
            list.push_back({m(0, 3), m(1, 3), m(2, 3)});
        }
    }
    for (auto& [k, v] : out) std::sort(v.begin(), v.end());
    return out;
}


// The changes of a frame are in the next frame's plan (a renderer destroyed in a frame is drawn in that
// frame); that one, kept, against one made from scratch in the frame after, with nothing changed in
// between: the same calls, instances and visible flags of `renderers`.
void ExpectKeptPlanIsFresh(Fixture& f, const std::vector<MeshRenderer*>& renderers, const std::string& after) {
    f.e.StepFrames(1, 0);
    const auto kept = Drawn(f.renderer.lastFrame());
    const int keptVisible = f.renderer.stats().visibleRenderers;
    std::vector<bool> keptFlags;
    for (MeshRenderer* r : renderers) keptFlags.push_back(r->isVisible());
    f.renderer.ForgetPlan();
    f.e.StepFrames(1, 0);
    const auto fresh = Drawn(f.renderer.lastFrame());
    EXPECT_EQ(kept.size(), fresh.size()) << after;
    for (auto& [key, list] : fresh) {
        auto it = kept.find(key);
        if (it == kept.end()) {
            ADD_FAILURE() << after << ": a call the kept plan lacks (pass " << std::get<0>(key) << ")";
            continue;
        }
        EXPECT_EQ(it->second.size(), list.size()) << after << ": instances of a call (pass " << std::get<0>(key) << ")";
        EXPECT_TRUE(it->second == list) << after << ": where a call's instances are (pass " << std::get<0>(key) << ")";
    }
    EXPECT_EQ(keptVisible, f.renderer.stats().visibleRenderers) << after;
    for (size_t i = 0; i < renderers.size(); ++i) EXPECT_EQ(keptFlags[i], renderers[i]->isVisible()) << after << ", renderer " << i;
}

} // namespace

// The plan kept from frame to frame, patched for what changes, draws what a plan made from scratch
// draws: after moves in and out of view, new materials, meshes and shadow modes, layers, renderers
// switched off, destroyed and added, and a camera that turns.
TEST(RenderFrontEnd, AKeptPlanDrawsWhatAFreshPlanDraws) {
    Fixture f;
    f.Sun(LightShadows::Hard);
    std::vector<std::shared_ptr<Material>> mats;
    for (int i = 0; i < 3; ++i) mats.push_back(Colored({i / 3.0f, 0.5f, 1, 1}));
    std::vector<MeshRenderer*> boxes;
    for (int i = 0; i < 120; ++i) boxes.push_back(&f.Box({float(i % 12) - 6, 0, float(i / 12) * 1.5f}, mats[size_t(i % 3)]));
    auto sphere = f.e.assets().Load<Mesh>("meshes/sphere");
    auto check = [&](const std::string& after) { ExpectKeptPlanIsFresh(f, boxes, after); };
    f.e.StepFrames(2);
    check("the first frames");
    // Moves alone: the boxes that stay in view or out of it are patched where they are, the others
    // join their batches or leave them.
    for (int step = 0; step < 4; ++step) {
        for (size_t i = size_t(step); i < boxes.size(); i += 5)
            boxes[i]->transform().SetPosition(boxes[i]->transform().position() + Vector3(0.25f, 0, step % 2 ? 20.0f : -20.0f));
        f.e.StepFrames(1);
        check("move " + std::to_string(step));
    }
    for (int step = 0; step < 8; ++step) {
        // Some boxes move (some out of view and back), one a frame changes what it draws with.
        for (size_t i = size_t(step); i < boxes.size(); i += 7)
            boxes[i]->transform().SetPosition(boxes[i]->transform().position() + Vector3(0, 0, step % 2 ? 30.0f : -30.0f));
        MeshRenderer& b = *boxes[size_t(step * 13 % 120)];
        switch (step) {
        case 0: b.SetSharedMaterial(mats[(size_t(step) + 1) % 3]); break;
        case 1: b.mesh = sphere; break;
        case 2: b.shadowCastingMode = ShadowCastingMode::Off; break;
        case 3: b.receiveShadows = false; break;
        case 4: b.object().SetLayer(9); break;
        case 5: b.SetEnabled(false); break;
        case 6: f.e.scene().Destroy(b.object()); boxes.erase(boxes.begin() + step * 13 % 120); break;
        case 7: boxes.push_back(&f.Box({0.5f, 1, 3}, mats[0])); break;
        }
        f.e.StepFrames(1);
        check("change " + std::to_string(step));
    }
    f.cam->cullingMask = LayerMask(~(1u << 9));
    f.cam->transform().SetRotation(Quaternion::Euler(0, 25, 0));
    f.e.StepFrames(1);
    check("the camera turned");
    mats[1]->SetRenderQueue(3000); // the boxes of this material are drawn with the transparent things
    f.e.StepFrames(1);
    check("a material's queue changed");
}

// A moved renderer is found through its transform and its bounds are taken from its mesh: the kept plan
// still culls what a fresh plan culls when the renderer sits on a child of what moves, when a parent's
// scale makes it reach into view, when its mesh grows in the frame it moves, when it is moved under
// another parent, and when its object has two renderers or had two and one is gone.
TEST(RenderFrontEnd, AKeptPlanFollowsRenderersMovedThroughTheirObjects) {
    Fixture f;
    f.Sun(LightShadows::Hard);
    auto mat = Colored({0.2f, 0.6f, 1, 1});
    std::vector<MeshRenderer*> watched;
    for (int i = 0; i < 12; ++i) watched.push_back(&f.Box({float(i) - 6, 0, 4}, mat));
    const Vector3 outOfView{60, 0, 0};
    // A carrier with a box on a child, and a box kept apart to be put under it later.
    SceneObject& carrier = f.e.scene().CreateObject("Carrier");
    carrier.transform().SetPosition({0, 0, 2});
    MeshRenderer& carried = f.Box({0, 0, 2}, mat);
    carried.transform().SetParent(&carrier.transform());
    MeshRenderer& loose = f.Box({2, 1, 0}, mat);
    // A box of its own mesh, which grows.
    auto grown = Mesh::Box();
    MeshRenderer& growing = f.Box({40, 0, 10}, mat); // beside the view until it grows
    growing.mesh = grown;
    // An object with two renderers.
    MeshRenderer& twin = f.Box({-2, 1, 0}, mat);
    auto& second = twin.object().AddComponent<MeshRenderer>();
    second.mesh = f.e.assets().Load<Mesh>("meshes/sphere");
    second.materials = {mat};
    for (MeshRenderer* r : {&carried, &loose, &growing, &twin, &second}) watched.push_back(r);
    f.e.StepFrames(2);
    ExpectKeptPlanIsFresh(f, watched, "the first frames");

    carrier.transform().SetPosition(outOfView);
    f.e.StepFrames(1);
    ASSERT_FALSE(carried.isVisible()) << "the child went out of view with its parent";
    ExpectKeptPlanIsFresh(f, watched, "the parent moved out of view");

    carrier.transform().SetPosition({20, 0, 20});
    carrier.transform().SetLocalScale({30, 30, 30}); // its child reaches back into view
    f.e.StepFrames(1);
    ASSERT_TRUE(carried.isVisible());
    ExpectKeptPlanIsFresh(f, watched, "the parent scaled");

    for (Vector3& v : grown->vertices) v = v * 40.0f;
    grown->MarkChanged();
    growing.transform().SetPosition(growing.transform().position() + Vector3(0, 0.5f, 0));
    f.e.StepFrames(1);
    ASSERT_TRUE(growing.isVisible()) << "the grown box reaches into view";
    ExpectKeptPlanIsFresh(f, watched, "a mesh grew as it moved");

    carrier.transform().SetLocalScale({1, 1, 1});
    carrier.transform().SetPosition({0, 0, 2});
    loose.transform().SetParent(&carrier.transform());
    f.e.StepFrames(1);
    ExpectKeptPlanIsFresh(f, watched, "a box put under the carrier");
    carrier.transform().SetPosition(outOfView);
    f.e.StepFrames(1);
    ASSERT_FALSE(loose.isVisible()) << "the box moved under the carrier went with it";
    ExpectKeptPlanIsFresh(f, watched, "the carrier moved away with both");

    twin.transform().SetPosition(outOfView);
    f.e.StepFrames(1);
    ASSERT_FALSE(twin.isVisible());
    ASSERT_FALSE(second.isVisible());
    ExpectKeptPlanIsFresh(f, watched, "an object with two renderers moved out of view");
    watched.pop_back();
    f.e.scene().Destroy(second);
    f.e.StepFrames(1);
    twin.transform().SetPosition({-2, 1, 0});
    f.e.StepFrames(1);
    ASSERT_TRUE(twin.isVisible()) << "the renderer left on the object is found";
    ExpectKeptPlanIsFresh(f, watched, "one of two renderers gone, the object back in view");
}
