#pragma once
// What one frame draws, as the renderer's front end decides it: the cameras in drawing order, the
// shadow map, and every draw call of every pass with its instances and dynamic geometry. Both backends
// consume the same plan: the GLES backend issues exactly these calls, the null backend records them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "platform/engine/math/Math.h"
#include "platform/engine/render/Shader.h"

namespace propyard {

class Camera;
class Mesh;
class Material;
class Texture;
class OutlineEffect;

struct RectInt {
    int x = 0, y = 0, width = 0, height = 0;
    constexpr bool operator==(const RectInt&) const = default;
};

enum class RenderPass {
    Shadow,           // depth of shadow casters from the directional light
    Opaque,           // opaque batches, one instanced call per material and mesh
    Sky,              // the sky gradient behind everything (cameras that clear to the sky)
    Transparent,      // sorted back to front; lines, particles, labels and sprites
    OutlineMask,      // silhouettes of outlined renderers
    OutlineComposite, // the outline drawn around the silhouettes
    Composite         // the scene picture to the screen (scaling, tone mapping)
};
const char* RenderPassName(RenderPass p);

struct InstanceData {
    Matrix4x4 model;
    Color color = Color::white(); // tint (sprites, labels); white for meshes
};

struct DynamicVertex {
    Vector3 position;
    Vector2 uv;
    uint32_t color = 0xffffffffu; // RGBA8, red in the lowest byte
};
uint32_t PackColor(Color c);
Color UnpackColor(uint32_t c);

struct DrawCall {
    RenderPass pass = RenderPass::Opaque;
    int camera = -1; // index into FramePlan::cameras; -1 for the shadow pass
    std::shared_ptr<const Mesh> mesh;         // instanced mesh; null for dynamic geometry and full-screen passes
    std::shared_ptr<const Material> material; // null for the engine's own passes
    uint32_t firstInstance = 0, instanceCount = 0; // into FramePlan::instances
    uint32_t firstIndex = 0, indexCount = 0;       // dynamic geometry: into FramePlan::indices
    bool receiveShadows = true;
    bool dynamic() const { return !mesh && indexCount > 0; }
};

struct LightData {
    int type = 0; // LightType
    Vector3 position;
    Vector3 direction; // where the light shines (directional, spot)
    Color color;       // colour x intensity
    float range = 10;
    float spotCos = 0; // cosine of half the spot angle
};

struct CameraPlan {
    const Camera* camera = nullptr;
    Matrix4x4 view, projection, viewProjection;
    Vector3 position;
    RectInt viewport;  // pixels of the scene target, from the bottom left
    int clearFlags = 0; // CameraClearFlags
    Color background;
    bool hdr = false;   // false: colours clamped to 0..1 (cameras that do not allow HDR)
    std::vector<LightData> lights; // directional first (when any), then point and spot lights
    bool hasDirectional = false;
    int visibleRenderers = 0;
    int outlinedRenderers = 0;
    Color outlineColor;
    float outlineWidth = 0; // pixels of the scene target
    uint32_t firstDraw = 0, drawCount = 0;
};

struct ShadowPlan {
    bool enabled = false;
    bool soft = false;
    int resolution = 0;
    float strength = 1;
    float bias = 0.05f;
    Matrix4x4 viewProjection; // world to the light's clip space
    uint32_t firstDraw = 0, drawCount = 0;
};

struct SkyColors {
    Color top{0.32f, 0.52f, 0.82f, 1};
    Color horizon{0.72f, 0.80f, 0.88f, 1};
    Color bottom{0.30f, 0.29f, 0.27f, 1};
};

// Full-screen effects applied while the scene picture is composited to the screen (after MSAA is
// resolved, before the overlay). Values outside their ranges are clamped when a frame is planned.
struct PostEffects {
    // Bright parts glow: what is brighter than the threshold is blurred and added.
    bool bloom = false;
    float bloomThreshold = 0.8f; // 0..4, in scene colour (HDR scenes go above 1)
    float bloomIntensity = 0.7f; // 0..4
    // Colour grading: contrast and saturation around mid grey, and a vignette darkening the corners.
    bool colorGrading = false;
    float contrast = 1.12f;   // 0.5..2
    float saturation = 1.15f; // 0..2
    float vignette = 0.35f;   // 0..1: how much the corners darken
    // Edge smoothing of the finished picture (an FXAA-style filter: it finds edges by their luminance
    // and blends along them), cheaper than multisampling and also smoothing lines and alpha cut-outs.
    bool edgeAntiAliasing = false;
    constexpr bool operator==(const PostEffects&) const = default;
};

struct FramePlan {
    int frame = 0;
    int screenWidth = 0, screenHeight = 0; // the game's resolution
    int targetWidth = 0, targetHeight = 0; // the 3D scene's resolution (render and dynamic scale)
    bool hdr = false;
    int samples = 1;
    PostEffects post;
    Color ambientSky, ambientEquator, ambientGround;
    SkyColors sky;
    ShadowPlan shadow;
    std::vector<CameraPlan> cameras;
    std::vector<DrawCall> draws;
    std::vector<InstanceData> instances;
    std::vector<DynamicVertex> vertices;
    std::vector<uint32_t> indices;

    void Clear();
    // Draw calls of one pass (all passes when counting everything).
    int CountDraws(RenderPass pass) const;
};

} // namespace propyard
