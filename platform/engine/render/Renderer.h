#pragma once
// The renderer module: one per engine, registered under this interface (engine.module<Renderer>()).
// Both backends share this front end: it keeps the cameras, lights and renderers that are enabled on
// active objects, and each frame decides what is drawn (culling by layer and view, one instanced draw
// call per material and mesh, sorting, shadows, outlines) into a FramePlan that the backend executes:
// the GLES 3 backend draws it, the null backend records it.
//
// Each frame, in Render() (after the components' overlay pass): the scene is drawn, then the overlay
// drawers run (the widgets module draws there, after the 3D scene, with the GL context current and the
// screen's framebuffer bound), then a requested screenshot is taken, then the frame is presented.
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include "platform/engine/core/Engine.h"
#include "platform/engine/render/QualitySettings.h"
#include "platform/engine/render/RenderPlan.h"
#include "platform/engine/render/Screen.h"
#include "platform/engine/render/Texture.h"

namespace propyard {

class Camera;
class Light;
class RendererComponent;
class Material;
class Mesh;

// The scene's ambient light and sky, read from the scene file's "settings" at each scene load:
//   "ambientLight": colour (sky, equator and ground alike), or "ambientSky", "ambientEquator",
//   "ambientGround"; "skyTop", "skyHorizon", "skyBottom" for the sky gradient.
struct RenderSettings {
    Color ambientSky{0.50f, 0.55f, 0.65f, 1};
    Color ambientEquator{0.40f, 0.40f, 0.42f, 1};
    Color ambientGround{0.22f, 0.20f, 0.18f, 1};
    SkyColors sky;
};

struct RenderStats {
    int frame = 0;
    int cameras = 0;
    int drawCalls = 0;          // every draw call of the frame, all passes
    int shadowDrawCalls = 0;
    int opaqueDrawCalls = 0;
    int transparentDrawCalls = 0;
    int outlineDrawCalls = 0;
    int instances = 0;
    int visibleRenderers = 0;   // renderers drawn by at least one camera
    int dynamicVertices = 0;
    double cpuMilliseconds = 0; // the renderer's own time this frame (plan and submission, not the wait for the display)
};

// What an overlay drawer draws into: the screen picture of `width` x `height` pixels (the screen's
// size). `gpu` is false for the null backend (no GL context; a drawer may still build its draw data).
struct OverlayContext {
    int width = 0, height = 0;
    bool gpu = false;
};

class Renderer : public EngineModule {
public:
    explicit Renderer(Engine& engine);
    ~Renderer() override;

    Engine& engine() const { return m_engine; }
    virtual const char* backendName() const = 0;

    Screen& screen() { return m_screen; }
    const Screen& screen() const { return m_screen; }
    QualitySettings& quality() { return m_quality; }
    const QualitySettings& quality() const { return m_quality; }
    RenderSettings& settings() { return m_settings; }
    // Bloom, colour grading and edge anti-aliasing of the whole picture (the graphics options switch
    // them); each frame's plan carries a clamped copy.
    PostEffects& postEffects() { return m_postEffects; }
    const PostEffects& postEffects() const { return m_postEffects; }

    // Dynamic resolution: the 3D scene is drawn at this fraction (0.25..1) of its size when every
    // camera drawing the frame allows dynamic resolution. While that is so, the scale follows the frame
    // time: it drops (to half at the least) while frames take longer than the target and climbs back
    // when they are quick again. A target of 0 leaves the scale where SetDynamicResolutionScale puts it.
    float dynamicResolutionScale() const { return m_dynamicScale; }
    void SetDynamicResolutionScale(float scale);
    float dynamicResolutionTarget() const { return m_dynamicTarget; }
    void SetDynamicResolutionTarget(float frameSeconds) { m_dynamicTarget = std::max(0.0f, frameSeconds); }
    // HDR needs floating-point colour targets; MSAA is limited to the device's sample count.
    virtual bool supportsHDR() const { return true; }
    virtual int maxSamples() const { return 8; }

    // Overlay drawers run every frame after the 3D scene, in the order added.
    using OverlayDrawer = std::function<void(const OverlayContext&)>;
    int AddOverlayDrawer(OverlayDrawer drawer);
    void RemoveOverlayDrawer(int id);

    // Writes a PNG of this frame's screen picture after the frame is drawn.
    void RequestScreenshot(std::string file);
    // Draws the current state once more and writes it as a PNG at once (after the last frame); false,
    // with the reason logged, when it cannot.
    bool CaptureScreenshot(const std::string& file);
    // The screen picture of the frame drawn last (pixels from the bottom left); false when the backend
    // draws no pixels.
    virtual bool ReadScreen(Image& out) { return false; }

    const FramePlan& lastFrame() const { return m_plan; }
    const RenderStats& stats() const { return m_stats; }
    // Builds what the frame would draw without drawing it.
    void BuildPlan(FramePlan& out);
    // The renderer keeps what it planned for renderers and passes from frame to frame, and plans again
    // only what changed; this drops all of it, so the next plan is made from scratch.
    void ForgetPlan();

    // A loading screen shown while a scene load takes more than a moment (the scene manager's progress
    // callback calls it): a bar of `fraction` on a plain background, drawn and shown at once, outside
    // the frame loop. The null backend counts the calls.
    virtual void ShowLoading(float fraction, std::string_view stage) { ++m_loadingScreens; m_loadingFraction = fraction; }
    int loadingScreens() const { return m_loadingScreens; }
    float loadingFraction() const { return m_loadingFraction; }

    // One material per texture for sprites, so sprites with the same texture batch.
    std::shared_ptr<Material> SpriteMaterial(const std::shared_ptr<Texture>& texture);

    // Component side: called from OnEnabled / OnDisabled.
    void Register(Camera& c);
    void Unregister(Camera& c);
    void Register(Light& l);
    void Unregister(Light& l);
    void Register(RendererComponent& r);
    void Unregister(RendererComponent& r);
    // A setting of the renderer was written (its mesh, materials or shadow modes).
    void SettingsChanged(RendererComponent& r);
    const std::vector<Camera*>& cameras() const { return m_cameras; }
    const std::vector<Light*>& lights() const { return m_lights; }
    const std::vector<RendererComponent*>& renderers() const { return m_renderers; }

    void Render() override;
    FramePart framePart() const override { return FramePart::Render; }
    void SceneLoaded() override;

protected:
    // Draws the plan into the screen picture.
    virtual void Execute(const FramePlan& plan) = 0;
    // Binds the screen picture for the overlay drawers; returns the context they get.
    virtual OverlayContext BeginOverlay();
    virtual void EndOverlay() {}
    // Shows the frame (swaps buffers).
    virtual void Present() {}

private:
    int m_loadingScreens = 0;
    float m_loadingFraction = 0;
    struct Frustum;
    void ReadSceneSettings();
    void Adopt();
    void BeginCamera(FramePlan& plan, Camera& cam, CameraPlan& cp);
    void PlanShadows(FramePlan& plan, const std::vector<Camera*>& cams);
    void PlanCamera(FramePlan& plan, Camera& cam, int index);
    void DrawFrame();
    void UpdateDynamicResolution();
    void RunOverlay();
    bool WriteScreen(const std::string& file);

    Engine& m_engine;
    Screen m_screen;
    QualitySettings m_quality;
    RenderSettings m_settings;
    PostEffects m_postEffects;
    float m_dynamicScale = 1;
    float m_dynamicTarget = 1.0f / 30.0f;
    float m_frameTime = 0; // smoothed unscaled frame time
    bool m_dynamicAllowed = false;
    std::vector<Camera*> m_cameras;
    std::vector<Light*> m_lights;
    std::vector<RendererComponent*> m_renderers;
    std::unordered_map<const Camera*, uint64_t> m_cameraOrder;
    uint64_t m_nextCameraOrder = 0;
    std::vector<std::pair<int, OverlayDrawer>> m_overlay;
    int m_nextOverlay = 1;
    std::vector<std::string> m_screenshots;
    std::unordered_map<const Texture*, std::pair<std::weak_ptr<Texture>, std::shared_ptr<Material>>> m_spriteMaterials;
    FramePlan m_plan;
    RenderStats m_stats;

    // Per-frame scratch, kept to avoid allocations.
    struct Scratch;
    std::unique_ptr<Scratch> m_scratch;
};

// Registers the render components with their data fields.
void RegisterRenderTypes(TypeRegistry& r);
// Registers the material and texture loaders and adds the built-in materials and textures.
void AddRenderAssets(Assets& assets);

} // namespace propyard
