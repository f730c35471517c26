/*
 * Turns the registered cameras, lights and renderers into a FramePlan: a list of draw calls that
 * point into shared instance, vertex and index arrays, which DrawFrame then hands to Execute.
 * Components register and get an item index; changes of settings and transforms are only noted
 * until the next BuildPlan, where Validate works them off. Opaque meshes live in cached passes,
 * one for the shadow map and one per camera, that are patched while the view holds still and
 * rebuilt otherwise; the other renderers are planned again each frame. The order inside BuildPlan
 * matters: validate, update the passes, lay their instances out at the front of the plan, and only
 * then append the frame's own.
 */
#include "platform/engine/render/Renderer.h"
#include "platform/engine/core/SceneFile.h"
#include "platform/engine/core/Mesh.h"
#include "platform/engine/core/SceneObject.h"
#include "platform/engine/core/Transform.h"
#include "platform/engine/render/Camera.h"
#include "platform/engine/render/Light.h"
#include "platform/engine/render/LineRenderer.h"
#include "platform/engine/render/Material.h"
#include "platform/engine/render/MeshRenderer.h"
#include "platform/engine/render/Outline.h"
#include "platform/engine/render/OutlineEffect.h"
#include "platform/engine/render/ParticleSystem.h"
#include "platform/engine/render/SpriteRenderer.h"
#include "platform/engine/render/TextMesh.h"

#include <algorithm>
#include <chrono>
#include <array>
#include <cstring>
#include <deque>

namespace propyard {

const char* RenderPassName(RenderPass p) {
    switch (p) {
    case RenderPass::Shadow: return "Shadow";
    case RenderPass::Opaque: return "Opaque";
    case RenderPass::Sky: return "Sky";
    case RenderPass::Transparent: return "Transparent";
    case RenderPass::OutlineMask: return "OutlineMask";
    case RenderPass::OutlineComposite: return "OutlineComposite";
    case RenderPass::Composite: return "Composite";
    }
    // Reached only by a value that is none of the cases above, such as an integer cast to the
    // enum.
    return "?";
}

// Puts red in the lowest byte and alpha in the highest. Channels are clamped and rounded to the
// nearest step: {1, 0.5, 0, 1} gives bytes 255, 128, 0, 255 and so 0xFF0080FF.
uint32_t PackColor(Color c) {
    auto b = [](float v) { return uint32_t(Maths::Clamp01(v) * 255.0f + 0.5f); };
    return b(c.r) | (b(c.g) << 8) | (b(c.b) << 16) | (b(c.a) << 24);
}

// Reverses PackColor up to its rounding: 0.5 was stored as 128 and comes back as about 0.502,
// which packs to 128 again.
Color UnpackColor(uint32_t c) {
    return {float(c & 255) / 255.0f, float((c >> 8) & 255) / 255.0f, float((c >> 16) & 255) / 255.0f, float(c >> 24) / 255.0f};
}

// Empties the plan but knows nothing of the cached passes. BuildPlan does not use it, because
// their instances stay in the plan from frame to frame; after clearing a plan that BuildPlan
// filled, call ForgetPlan, or passes that still count on their old place will copy only their
// patched instances.
void FramePlan::Clear() {
    cameras.clear();
    draws.clear();
    instances.clear();
    vertices.clear();
    indices.clear();
    shadow = ShadowPlan{};
}

int FramePlan::CountDraws(RenderPass pass) const {
    return int(std::count_if(draws.begin(), draws.end(), [&](const DrawCall& d) { return d.pass == pass; }));
}

// Planes of a view volume from its world-to-clip matrix, normalised, pointing inwards.
struct Renderer::Frustum {
    Vector4 planes[6];
    explicit Frustum(const Matrix4x4& m) {
        auto row = [&](int r) { return Vector4{m(r, 0), m(r, 1), m(r, 2), m(r, 3)}; };
        Vector4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
        // A point is inside when -w <= x, y, z <= w in clip space. Each of these six inequalities,
        // written with the matrix rows, is one plane: x >= -w becomes (r3 + r0) · p >= 0.
        planes[0] = r3 + r0;
        planes[1] = r3 - r0;
        planes[2] = r3 + r1;
        planes[3] = r3 - r1;
        planes[4] = r3 + r2;
        planes[5] = r3 - r2;
        for (auto& p : planes) {
            float l = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            // Unit normals make the plane value a real distance, which the sphere test needs to
            // compare it with a radius. A plane without a direction is left as it is instead of
            // being divided by zero.
            if (l > 0) p = p * (1.0f / l);
        }
    }
    // Compares the box centre's distance to each plane with the box's reach along that plane's
    // normal. At distance -3 a reach of 2 leaves the box outside (-1), a reach of 4 keeps it (1).
    // The test errs towards true: a box near a corner may be outside without being wholly behind
    // one plane.
    bool Intersects(const Bounds& b) const {
        for (const auto& p : planes) {
            float d = p.x * b.center.x + p.y * b.center.y + p.z * b.center.z + p.w;
            float r = std::fabs(p.x) * b.extents.x + std::fabs(p.y) * b.extents.y + std::fabs(p.z) * b.extents.z;
            if (d + r < 0) return false;
        }
        return true;
    }
    bool Intersects(Vector3 c, float radius) const {
        for (const auto& p : planes)
            if (p.x * c.x + p.y * c.y + p.z * c.z + p.w < -radius) return false;
        return true;
    }
};

// Stands for "material does not matter", in shadow and outline mask calls. With it the batch key
// comes down to the mesh, so renderers with different materials share a call.
static const std::shared_ptr<const Material> kNoMaterial;

// The planner's memory between frames: the items, the cached passes, and lists that are cleared
// but not freed so that a steady scene seldom allocates.
struct Renderer::Scratch {

    struct Batch {
        std::shared_ptr<const Material> material;
        std::shared_ptr<const Mesh> mesh;
        int queue = 0;
        bool receiveShadows = true;
        // Add counts the instances here. Emit turns the counts into offsets, sets them back to
        // zero and counts up again while it writes, so the value is final only after Emit's copy
        // loop.
        uint32_t count = 0, offset = 0;
        const void* keyA = nullptr; // the material and mesh it was found by (see Add)
        const void* keyB = nullptr;
    };
    struct Placed {
        uint32_t batch;
        const Matrix4x4* model; // the transform's cached matrix (nothing moves while a frame is planned)
    };
    // Batch indices in drawing order. The batches themselves are not sorted because `placed`
    // refers to them by index.
    std::vector<uint32_t> order;

    struct Transparent {
        // Distance along the camera's forward axis, not the straight distance to the camera.
        float distance = 0;
        int queue = 0;
        // The order of planning, which breaks ties so that equal distances sort the same way each
        // frame and do not flicker.
        uint32_t sequence = 0;
        RendererComponent* renderer = nullptr;
        std::shared_ptr<const Material> material;
        std::shared_ptr<const Mesh> mesh; // null: dynamic geometry (lines, particles)
        InstanceData instance;
        bool receiveShadows = true;
    };
    std::vector<Transparent> transparent;
    std::vector<Vector3> points;
    std::deque<Matrix4x4> matrices; // matrices made while planning (sprites' quads), stable addresses
    // Indexed by KindIndex. Entry 0 also stands in for empty material slots of mesh renderers.
    std::shared_ptr<const Material> defaults[5];
    std::shared_ptr<const Mesh> quad;

    std::vector<Batch> batches;
    std::vector<Placed> placed;

    // A small direct-mapped cache in front of the search for a batch: most instances hit it.
    struct CacheEntry {
        const void* a = nullptr;
        const void* b = nullptr;
        uint32_t batch = 0;
        // The entry counts only while this equals Scratch::generation, so raising that one number
        // empties the whole cache.
        uint32_t generation = 0;
    };
    CacheEntry cache[32];
    uint32_t generation = 1;

    // What the renderer keeps of each registered renderer between frames, by RendererComponent::item.
    // Mesh renderers whose materials are all opaque are drawn from cached passes (below); the others
    // (lines, particles, labels, sprites, transparent meshes) are planned anew every frame.
    static constexpr int kMaxMaterials = 4;
    // Copies of what the passes were built from, so a change can be noticed by comparison. Items
    // are named by index rather than by address, since the vector may move when it grows.
    struct Item {
        RendererComponent* rc = nullptr;
        Transform* transform = nullptr;
        uint32_t version = 0; // of the transform, when last looked at (0: never)
        const Mesh* mesh = nullptr;
        uint32_t meshVersion = 0;
        int layer = 0;
        int materialCount = 0;
        const Material* materials[kMaxMaterials] = {};
        const Shader* shaders[kMaxMaterials] = {};
        int queues[kMaxMaterials] = {};
        ShadowCastingMode shadowMode = ShadowCastingMode::On;
        bool receiveShadows = true;
        // Independent of `drawn`: a mesh with a transparent material can sit in the cached shadow
        // pass and still be planned anew for the cameras.
        bool caster = false; // in the cached shadow pass
        bool drawn = false;  // in the cached camera passes
        // One bit per camera pass. The item counts once in `cachedVisible` while this is not zero,
        // however many bits are set.
        uint32_t cameraMask = 0; // cached camera passes it is in
        int boundsFrame = -1;    // planned anew: the frame `bounds` was taken in
        int visibleFrame = -1;   // planned anew: the frame a camera last drew it
        bool changed = false;    // listed in `changed`
        bool perFrame = false;   // listed in `perFrameItems`
        Bounds bounds;
    };
    std::vector<Item> items;
    std::vector<int> freeItems;
    // Filled by Validate and read by PatchPass, once for each pass that is patched.
    std::vector<int> moved;                    // cached items whose transform changed this frame
    std::vector<int> changed;                  // items new or with a setting written since the last frame
    std::vector<int> perFrameItems;            // items planned anew every frame
    // The meshes and materials the cached items draw with, each with what it was when last looked at
    // and how many items use it: a frame looks at these few instead of at every item.
    struct AssetWatch {
        uint32_t version = 0;         // meshes
        const Shader* shader = nullptr; // materials
        int queue = 0;
        // Counts material slots, not items: an item that uses one material in two slots adds two.
        // The entry goes when the count reaches zero.
        int users = 0;
    };
    std::unordered_map<const Mesh*, AssetWatch> meshWatch;
    std::unordered_map<const Material*, AssetWatch> materialWatch;
    void Use(const Item& it, int delta);
    std::vector<RendererComponent*> perFrame;  // renderers planned anew this frame
    // While true, UpdatePass rebuilds instead of patching. BuildPlan clears it only after the
    // passes have been updated, so that each of them sees it.
    bool structureChanged = true;              // a cached item came, went or changed what it draws
    uint64_t objectStamp = 0;                  // the scene's when layers were last compared

    // One cached pass: the shadow map's casters, or what one camera draws of the cached items, kept
    // while neither its view nor the items in it change; items that only move are patched in place.
    struct PassBatch {
        std::shared_ptr<const Material> material;
        std::shared_ptr<const Mesh> mesh;
        const Shader* shader = nullptr;
        int queue = 0;
        bool receiveShadows = true;
        uint32_t first = 0, count = 0; // into `instances`
        // Always at least `count`. The free places lie between first + count and first + room and
        // are not drawn.
        uint32_t room = 0;             // instances the batch's place holds (count and free ones after them)
        const void* keyA = nullptr;    // the material and mesh it was found by (see BatchFor)
        const void* keyB = nullptr;
    };
    struct Pass {
        bool built = false;
        const Camera* camera = nullptr; // none: the shadow pass
        Matrix4x4 viewProjection;
        uint32_t mask = ~0u;
        std::vector<PassBatch> batches;       // in drawing order
        std::vector<InstanceData> instances;  // batch after batch
        // The inverse of `owner`: when where[item][k] is i, owner[i] is item. Code that moves an
        // instance has to change both.
        std::vector<std::array<int32_t, kMaxMaterials>> where; // item -> its instances, -1 when outside
        std::vector<int32_t> owner;           // instance -> its item, -1 for a free place
        std::vector<uint32_t> batchOf;        // instance -> its batch
        int items = 0;                        // items drawn
        uint32_t planOffset = ~0u;            // where `instances` lies in the plan, ~0 when not there
        std::vector<uint32_t> patched;        // instances changed since they were copied into the plan
    };
    std::vector<Pass> passes; // [0] the shadow pass, [1 + i] the camera drawn i-th
    const FramePlan* plannedInto = nullptr; // the plan that holds the passes' instances
    struct Entry {
        uint32_t batch;
        int item;
        int material;
    };
    std::vector<Entry> entries;
    std::vector<uint32_t> batchOrder, batchRank, batchFill;
    std::vector<DrawCall> opaqueDraws; // one camera's opaque calls before they are merged and sorted
    std::vector<Camera*> cams;
    // `order` settles equal scores, so the choice of lights does not depend on how std::sort
    // treats ties.
    struct LightPick {
        float score;
        int order;
        Light* light;
    };
    std::vector<LightPick> lights;
    std::vector<int> overlayIds;
    std::vector<RendererComponent*> perFrameCasters; // mesh renderers planned anew that cast shadows
    int cachedVisible = 0;   // cached items some camera draws
    int perFrameVisible = 0; // renderers planned anew that a camera drew this frame

    void Refresh(Item& it);
    void Validate(Renderer& owner, Scene& scene, int frame);
    uint32_t BatchFor(Pass& p, RendererComponent& rc, const Item& it, int k, bool shadow);
    void BuildPass(Pass& p, const std::vector<RendererComponent*>& renderers, const Frustum& f, int cameraIndex);
    bool PatchPass(Pass& p, const Frustum& f, int cameraIndex);
    void UpdatePass(Pass& p, const std::vector<RendererComponent*>& renderers, const Camera* camera,
                    const Matrix4x4& viewProjection, uint32_t mask, int cameraIndex);
    void DropPass(Pass& p, int cameraIndex);
    void LayoutPasses(FramePlan& plan);
    void AppendPassDraws(const Pass& p, RenderPass pass, int camera, std::vector<DrawCall>& out) const;
    const Bounds& BoundsOf(RendererComponent& rc, int frame);

    // Starts a new set of batches. Raising the generation makes the cached batch indices stale
    // together with the batches they named.
    void ResetBatches() {
        batches.clear();
        placed.clear();
        ++generation;
    }
    // Takes the material and mesh by their own pointer types, so no reference count changes per instance.
    template <class MatPtr, class MeshPtr>
    void Add(const MatPtr& mat, const MeshPtr& mesh, const Matrix4x4& model, bool receiveShadows = true) {
        const void* a = mat.get();
        // Renderers that take no shadows batch apart: the lowest bit of the (aligned) mesh address says so.
        const void* b = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(mesh.get()) | (receiveShadows ? 0u : 1u));
        // The shifts drop low address bits that carry little information. With a = 0x1230 and b =
        // 0x4560 the slot is (0x123 ^ 0x22B) & 31 = 8. The shadow bit is shifted out too, so both
        // variants of a mesh share a slot and the full comparison below tells them apart.
        size_t slot = ((reinterpret_cast<uintptr_t>(a) >> 4) ^ (reinterpret_cast<uintptr_t>(b) >> 5)) & 31;
        CacheEntry& c = cache[slot];
        uint32_t bi;
        if (c.generation == generation && c.a == a && c.b == b) {
            bi = c.batch;
        } else {
            // A frame has a few dozen batches: a search, no index that would allocate.
            bi = uint32_t(batches.size());
            for (uint32_t i = 0; i < batches.size(); ++i)
                if (batches[i].keyA == a && batches[i].keyB == b) {
                    bi = i;
                    break;
                }
            if (bi == batches.size()) {
                Batch nb;
                nb.material = mat;
                nb.mesh = mesh;
                nb.queue = mat ? mat->renderQueue() : 0;
                nb.receiveShadows = receiveShadows;
                nb.keyA = a;
                nb.keyB = b;
                batches.push_back(std::move(nb));
            }
            // Replaces whatever held the slot. Two batches that share one slot in turn merely fall
            // back to the search.
            c = {a, b, bi, generation};
        }
        ++batches[bi].count;
        // Keeps the address of the matrix and not a copy: the matrix must stay where it is until
        // Emit has read it.
        placed.push_back({bi, &model});
    }
    // Writes the batches' instances contiguously and appends one draw call per batch, ordered by
    // queue, shader, material and mesh so state changes stay few.
    void Emit(FramePlan& plan, RenderPass pass, int camera, std::vector<DrawCall>& out) {
        uint32_t base = uint32_t(plan.instances.size()), at = base;
        // Running sum of the counts: with base 10 and counts 3, 2 and 4 the offsets become 10, 13
        // and 15, and the array grows to 19.
        for (auto& b : batches) {
            b.offset = at;
            at += b.count;
            b.count = 0;
        }
        plan.instances.resize(at);
        for (auto& it : placed) {
            Batch& b = batches[it.batch];
            InstanceData& d = plan.instances[b.offset + b.count++];
            d.model = *it.model;
            d.color = Color::white();
        }
        order.resize(batches.size());
        for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
            const Batch& a = batches[x];
            const Batch& b = batches[y];
            if (a.queue != b.queue) return a.queue < b.queue;
            const Shader* sa = a.material ? &a.material->shader() : nullptr;
            const Shader* sb = b.material ? &b.material->shader() : nullptr;
            // Shaders, materials and meshes are compared by address. That brings equal ones
            // together and means nothing more; the order may differ from one run of the program to
            // the next.
            if (sa != sb) return sa < sb;
            if (a.material != b.material) return a.material < b.material;
            if (a.mesh != b.mesh) return a.mesh < b.mesh;
            return a.receiveShadows > b.receiveShadows;
        });
        for (uint32_t i : order) {
            const Batch& b = batches[i];
            DrawCall d;
            d.pass = pass;
            d.camera = camera;
            d.mesh = b.mesh;
            d.material = b.material;
            d.firstInstance = b.offset;
            d.instanceCount = b.count;
            d.receiveShadows = b.receiveShadows;
            out.push_back(std::move(d));
        }
        // The matrices have been copied by now, so the pointers in `placed` can be dropped, and
        // the next Add starts with no batches.
        ResetBatches();
    }
};

Renderer::Renderer(Engine& engine) : m_engine(engine), m_scratch(std::make_unique<Scratch>()) {
    m_screen.SetLog(&engine.log());
    // Takes the progress callback only when nobody has set one, so an application's own loading
    // display stays in charge.
    if (!engine.scenes().onProgress)
        engine.scenes().onProgress = [this](float fraction, std::string_view stage) { ShowLoading(fraction, stage); };
    m_quality.SetLog(&engine.log());
    if (const DataValue* q = engine.project().Find("quality")) {
        std::string error;
        // Bad quality settings are reported but do not stop the start.
        if (!m_quality.Load(*q, error)) engine.log().Error("project.json: " + error);
    }
    AddRenderAssets(engine.assets());
    // The order must match KindIndex: mesh, line, particles, text, sprite.
    const char* defaults[5] = {"materials/Default", "materials/Line", "materials/Particle", "materials/Text", "materials/Sprite"};
    for (int i = 0; i < 5; ++i) m_scratch->defaults[i] = engine.assets().Load<Material>(defaults[i]);
    m_scratch->quad = engine.assets().Load<Mesh>("meshes/quad");
    ReadSceneSettings();
    // Comes last because registering a renderer needs m_scratch and ends with an item waiting for
    // the first Validate.
    Adopt();
}

// The components can outlive the renderer, so each is told it belongs to none. The lists are
// walked directly, since Unregister would reorder them during the walk.
Renderer::~Renderer() {
    for (Camera* c : m_cameras) c->SetRegistration(nullptr, -1);
    for (Light* l : m_lights) l->SetRegistration(nullptr, -1);
    for (RendererComponent* r : m_renderers) r->SetRegistration(nullptr, -1);
}

void Renderer::Adopt() {
    // Components enabled before the renderer existed.
    for (auto& o : m_engine.scene().objects()) {
        // Inactive objects and disabled components are passed over. Registering something twice
        // does no harm, because AddTo returns when the owner is already this renderer.
        if (!o->IsAlive() || !o->activeInHierarchy()) continue;
        for (auto& c : o->components()) {
            if (!c->IsAlive() || !c->isActiveAndEnabled()) continue;
            if (auto* cam = dynamic_cast<Camera*>(c.get())) Register(*cam);
            else if (auto* l = dynamic_cast<Light*>(c.get())) Register(*l);
            else if (auto* r = dynamic_cast<RendererComponent*>(c.get())) Register(*r);
        }
    }
}

// Keeps the rule list[item.slot()] == &item, which lets RemoveFrom find an entry without a search.
template <class T> static void AddTo(std::vector<T*>& list, T& item, Renderer* owner) {
    if (item.registeredWith() == owner) return;
    item.SetRegistration(owner, int(list.size()));
    list.push_back(&item);
}

// Removes in constant time by moving the last entry into the gap: taking B out of A B C D leaves A
// D C. The list order therefore changes, and nothing may rely on it.
template <class T> static void RemoveFrom(std::vector<T*>& list, T& item, Renderer* owner) {
    if (item.registeredWith() != owner) return;
    size_t i = size_t(item.slot());
    if (i < list.size() && list[i] == &item) {
        list[i] = list.back();
        list[i]->SetRegistration(owner, int(i));
        list.pop_back();
    }
    // Must follow the swap. When the item is itself the last entry, the swap registers it once
    // more, and this line undoes that.
    item.SetRegistration(nullptr, -1);
}

void Renderer::Register(Camera& c) {
    AddTo(m_cameras, c, this);
    // Cameras of equal depth are drawn in this order, as m_cameras loses its own when entries are
    // removed. A camera that is registered again keeps its first number; the counter still
    // advances, so there are gaps.
    m_cameraOrder.try_emplace(&c, m_nextCameraOrder++);
}
void Renderer::Unregister(Camera& c) { RemoveFrom(m_cameras, c, this); }
void Renderer::Register(Light& l) { AddTo(m_lights, l, this); }
void Renderer::Unregister(Light& l) { RemoveFrom(m_lights, l, this); }
// Gives the renderer an item index, reusing freed ones first. The item is still blank, with no
// mesh and in no pass; being listed in `changed` makes the next Validate fill it through Refresh.
void Renderer::Register(RendererComponent& r) {
    if (r.registeredWith() == this) return;
    AddTo(m_renderers, r, this);
    Scratch& s = *m_scratch;
    int id;
    if (!s.freeItems.empty()) {
        id = s.freeItems.back();
        s.freeItems.pop_back();
    } else {
        id = int(s.items.size());
        s.items.emplace_back();
    }
    s.items[size_t(id)] = Scratch::Item{};
    s.items[size_t(id)].rc = &r;
    s.items[size_t(id)].transform = &r.transform();
    s.items[size_t(id)].transform->Watch(true, id);
    s.items[size_t(id)].changed = true;
    s.changed.push_back(id);
    r.SetItem(id);
}

// Distrusts everything that is cached: items in use are queued for Refresh and the passes are
// marked as not built, so the next BuildPlan makes them from nothing.
void Renderer::ForgetPlan() {
    Scratch& s = *m_scratch;
    for (size_t id = 0; id < s.items.size(); ++id) {
        Scratch::Item& it = s.items[id];
        // Skips free items, and those already queued, which would otherwise be listed twice.
        if (!it.rc || it.changed) continue;
        it.changed = true;
        s.changed.push_back(int(id));
    }
    for (auto& p : s.passes) p.built = false;
    s.structureChanged = true;
}

// Only queues the item. Ten settings written in one frame still cost a single Refresh, at the next
// Validate.
void Renderer::SettingsChanged(RendererComponent& r) {
    if (r.registeredWith() != this) return;
    Scratch& s = *m_scratch;
    Scratch::Item& it = s.items[size_t(r.item())];
    if (it.changed) return;
    it.changed = true;
    s.changed.push_back(r.item());
}

// Undoes each place that knows the item's index before the index goes to freeItems. A later
// renderer can get the same number, and a leftover entry would then speak for the wrong one.
void Renderer::Unregister(RendererComponent& r) {
    if (r.registeredWith() != this) return;
    RemoveFrom(m_renderers, r, this);
    r.SetVisible(false);
    Scratch& s = *m_scratch;
    const int id = r.item();
    if (id >= 0 && size_t(id) < s.items.size()) {
        Scratch::Item& it = s.items[size_t(id)];
        // The passes still hold instances under this index; the rebuild this asks for removes
        // them.
        if (it.caster || it.drawn) s.structureChanged = true;
        if (it.cameraMask) --s.cachedVisible;
        if (it.perFrame) std::erase(s.perFrameItems, id);
        if (it.changed) std::erase(s.changed, id);
        if (it.transform) it.transform->Watch(false);
        // Has to run while the item still has its mesh, materials and flags, because these say
        // which use counts to lower.
        s.Use(it, -1);
        it = Scratch::Item{};
        s.freeItems.push_back(id);
    }
    r.SetItem(-1);
}

// A scale that is NaN or infinite counts as 1; others are held between a quarter and full size. It
// takes effect only while all enabled cameras allow dynamic resolution.
void Renderer::SetDynamicResolutionScale(float s) { m_dynamicScale = Maths::Clamp(std::isfinite(s) ? s : 1.0f, 0.25f, 1.0f); }

int Renderer::AddOverlayDrawer(OverlayDrawer drawer) {
    m_overlay.emplace_back(m_nextOverlay, std::move(drawer));
    // Ids count up and are not handed out again, so removing a drawer twice cannot hit a later
    // one.
    return m_nextOverlay++;
}

void Renderer::RemoveOverlayDrawer(int id) {
    std::erase_if(m_overlay, [&](auto& e) { return e.first == id; });
}

// Only queues the name. Render writes the picture after the next frame is drawn and before it is
// presented.
void Renderer::RequestScreenshot(std::string file) { m_screenshots.push_back(std::move(file)); }

// Returns one material per texture, so sprites with the same image can share a draw call. The
// texture is held weakly: its address may be used again after it is gone, so a hit counts only
// when the stored pointer still locks to the same texture.
std::shared_ptr<Material> Renderer::SpriteMaterial(const std::shared_ptr<Texture>& texture) {
    auto it = m_spriteMaterials.find(texture.get());
    if (it != m_spriteMaterials.end() && it->second.first.lock() == texture) return it->second.second;
    // Entries of vanished textures are swept out only when the table has grown past 64. The entry
    // for "no texture" has an empty weak pointer that looks expired at all times, so its null key
    // protects it.
    if (m_spriteMaterials.size() > 64)
        std::erase_if(m_spriteMaterials, [](auto& e) { return e.first && e.second.first.expired(); });
    auto m = Material::Create("Sprite", &m_engine.assets());
    if (texture) m->SetMainTexture(texture);
    m->SetName(texture ? "Sprite " + texture->path() : "Sprite");
    m_spriteMaterials[texture.get()] = {texture, m};
    return m;
}

void Renderer::SceneLoaded() { ReadSceneSettings(); }

void Renderer::ReadSceneSettings() {
    // Starts from the defaults so that nothing of the scene before remains when a key is absent.
    m_settings = RenderSettings{};
    const DataValue& s = m_engine.scene().settings();
    if (!s.isObject()) return;
    // Returns true only when the key exists and holds a valid colour. A missing key is silent, a
    // malformed one is logged.
    auto read = [&](const char* key, Color& out) {
        const DataValue* v = s.Find(key);
        if (!v) return false;
        std::string error;
        if (!ReadColorData(*v, out, error)) {
            m_engine.log().Error("scene '" + m_engine.scene().name() + "': settings '" + key + "': " + error);
            return false;
        }
        return true;
    };
    Color ambient;
    // Must come before the three single keys, which refine it: with a grey "ambientLight" and a
    // blue "ambientSky" the sky part is blue while equator and ground stay grey.
    if (read("ambientLight", ambient)) m_settings.ambientSky = m_settings.ambientEquator = m_settings.ambientGround = ambient;
    read("ambientSky", m_settings.ambientSky);
    read("ambientEquator", m_settings.ambientEquator);
    read("ambientGround", m_settings.ambientGround);
    read("skyTop", m_settings.sky.top);
    read("skyHorizon", m_settings.sky.horizon);
    read("skyBottom", m_settings.sky.bottom);
}

namespace {

// The index into Scratch::defaults, whose order the Renderer constructor sets.
int KindIndex(RendererComponent::Kind k) {
    switch (k) {
    case RendererComponent::Kind::Mesh: return 0;
    case RendererComponent::Kind::Line: return 1;
    case RendererComponent::Kind::Particles: return 2;
    case RendererComponent::Kind::Text: return 3;
    case RendererComponent::Kind::Sprite: return 4;
    }
    return 0;
}

Vector3 AnyPerpendicular(Vector3 v) {
    // Crossing with a nearly parallel vector would give almost zero, so a steep direction is
    // crossed with the right axis instead of up. The limit of 0.9 expects v to have unit length.
    Vector3 p = Vector3::Cross(v, std::fabs(v.y) < 0.9f ? Vector3::up() : Vector3::right());
    return p.normalized();
}

// Builds a ribbon turned towards the eye, with two vertices per point and two triangles per
// segment. A closed square has its first point repeated, so its 4 points become 5 and give 10
// vertices and 24 indices. Fewer than two points add nothing.
void BuildLine(const LineRenderer& line, Vector3 eye, std::vector<Vector3>& pts, FramePlan& plan) {
    line.WorldPoints(pts);
    if (line.loop && pts.size() > 2) pts.push_back(pts.front());
    size_t n = pts.size();
    if (n < 2) return;
    float total = 0;
    for (size_t i = 1; i < n; ++i) total += Vector3::Distance(pts[i], pts[i - 1]);
    uint32_t base = uint32_t(plan.vertices.size());
    float along = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) along += Vector3::Distance(pts[i], pts[i - 1]);
        Vector3 tangent;
        // Both ends of a loop take the same tangent, from the first and the last segment together,
        // so the ribbon's edges meet where it closes.
        if (i == 0) tangent = line.loop && n > 2 ? (pts[1] - pts[0]).normalized() + (pts[n - 1] - pts[n - 2]).normalized() : pts[1] - pts[0];
        else if (i == n - 1) tangent = line.loop && n > 2 ? (pts[1] - pts[0]).normalized() + (pts[n - 1] - pts[n - 2]).normalized() : pts[n - 1] - pts[n - 2];
        else tangent = (pts[i + 1] - pts[i]).normalized() + (pts[i] - pts[i - 1]).normalized();
        // When the line doubles straight back, the two directions cancel out; the segment leading
        // to the point is used then.
        if (tangent.sqrMagnitude() < 1e-12f) tangent = i > 0 ? pts[i] - pts[i - 1] : pts[1] - pts[0];
        Vector3 side = Vector3::Cross(tangent, eye - pts[i]).normalized();
        // A normalised vector has squared length 1. Anything below one half means the cross
        // product vanished, as when the line runs straight at the eye, and some other sideways
        // direction must do.
        if (side.sqrMagnitude() < 0.5f) side = AnyPerpendicular(tangent.sqrMagnitude() > 0 ? tangent.normalized() : Vector3::forward());
        // Share of the length covered: points at 0, 1 and 4 along the line get 0, 0.25 and 1. If
        // all points coincide, the point's number is used, which avoids dividing by zero.
        float t = total > 0 ? along / total : float(i) / float(n - 1);
        float width = line.WidthAt(t);
        float u = line.textureMode == LineTextureMode::Stretch ? t : along / std::max(std::fabs(width), 1e-4f);
        uint32_t c = PackColor(line.ColorAt(t));
        plan.vertices.push_back({pts[i] - side * (width * 0.5f), {u, 0}, c});
        plan.vertices.push_back({pts[i] + side * (width * 0.5f), {u, 1}, c});
    }
    for (uint32_t i = 0; i + 1 < n; ++i) {
        // Indices count from the start of the plan's vertices, not of this line, which lets
        // PlanCamera join neighbouring lines into one call.
        uint32_t a = base + 2 * i;
        for (uint32_t k : {a, a + 1, a + 2, a + 1, a + 3, a + 2}) plan.indices.push_back(k);
    }
}

// Writes one quad per particle, spanned by the camera's right and up vectors so that it faces the
// view.
void BuildParticles(const ParticleSystem& ps, Vector3 right, Vector3 up, FramePlan& plan) {
    const Matrix4x4& m = ps.transform().localToWorldMatrix();
    bool local = ps.simulationSpace == ParticleSpace::Local;
    for (const Particle& p : ps.particles()) {
        // A particle without a lifetime is treated as being at the end of its curves.
        float t = p.lifetime > 0 ? p.age / p.lifetime : 1;
        float h = 0.5f * p.size * EvaluateKeys(ps.sizeOverLifetime, t, 1.0f);
        Color c = p.color * EvaluateKeys(ps.colorOverLifetime, t, Color::white());
        // The transform's matrix is applied to the position only; the size of local particles does
        // not follow the object's scale.
        Vector3 pos = local ? m.MultiplyPoint3x4(p.position) : p.position;
        float cs = std::cos(p.rotation * Maths::Deg2Rad), sn = std::sin(p.rotation * Maths::Deg2Rad);
        // Turns the camera's axes by the particle's angle. At 90 degrees the quad's right side
        // points along `up` and its top along -right, both scaled to half the size.
        Vector3 r = (right * cs + up * sn) * h, u = (up * cs - right * sn) * h;
        uint32_t pc = PackColor(c), base = uint32_t(plan.vertices.size());
        plan.vertices.push_back({pos - r - u, {0, 0}, pc});
        plan.vertices.push_back({pos + r - u, {1, 0}, pc});
        plan.vertices.push_back({pos + r + u, {1, 1}, pc});
        plan.vertices.push_back({pos - r + u, {0, 1}, pc});
        for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) plan.indices.push_back(base + k);
    }
}

} // namespace

namespace {

// Opaque calls (and shadow calls) are ordered by queue, shader, material and mesh, so state changes
// stay few; calls of one kind keep the order of their instances.
bool DrawsBefore(const DrawCall& a, const DrawCall& b) {
    const int qa = a.material ? a.material->renderQueue() : 0, qb = b.material ? b.material->renderQueue() : 0;
    if (qa != qb) return qa < qb;
    const Shader* sa = a.material ? &a.material->shader() : nullptr;
    const Shader* sb = b.material ? &b.material->shader() : nullptr;
    if (sa != sb) return sa < sb;
    if (a.material != b.material) return a.material < b.material;
    if (a.mesh != b.mesh) return a.mesh < b.mesh;
    if (a.receiveShadows != b.receiveShadows) return a.receiveShadows > b.receiveShadows;
    // A cached batch and one planned this frame can agree in everything above. The offset decides
    // then, and the cached one comes first because the passes lie at the front of the plan.
    return a.firstInstance < b.firstInstance;
}

} // namespace

// Raises or lowers the use counts of an item's mesh and materials. Calls must come in pairs: with
// -1 while the item still holds its old values, with +1 after the new ones are in place. Items in
// no cached pass are not counted.
void Renderer::Scratch::Use(const Item& it, int delta) {
    if (!(it.caster || it.drawn)) return;
    auto count = [&](auto& map, const auto* key, auto fill) {
        if (delta < 0) {
            // Only the key: the asset may be gone already.
            auto entry = map.find(key);
            if (entry != map.end() && (entry->second.users += delta) <= 0) map.erase(entry);
            return;
        }
        auto [entry, fresh] = map.try_emplace(key);
        // The versions are recorded only for a new entry. Overwriting those of an existing one
        // could hide a change that its other users have not seen yet.
        if (fresh) fill(entry->second);
        entry->second.users += delta;
    };
    count(meshWatch, it.mesh, [&](AssetWatch& w) { w.version = it.mesh->version(); });
    // An item without materials still has slot 0, filled with the default, hence at least one
    // round.
    for (int k = 0; k < std::max(1, it.materialCount); ++k)
        count(materialWatch, it.materials[k], [&](AssetWatch& w) {
            w.shader = &it.materials[k]->shader();
            w.queue = it.materials[k]->renderQueue();
        });
}

// Reads the renderer again and decides where the item belongs: cached shadow pass, cached camera
// passes or the per-frame list. `it` must be an element of `items`, since its index is worked out
// from its address.
void Renderer::Scratch::Refresh(Item& it) {
    RendererComponent* rc = it.rc;
    if (!it.transform) it.transform = &rc->transform();
    const bool wasCached = it.caster || it.drawn;
    // Runs before any field changes, as it lowers the counts of the old mesh and materials.
    Use(it, -1);
    const Mesh* mesh = rc->kind() == RendererComponent::Kind::Mesh ? static_cast<MeshRenderer*>(rc)->mesh.get() : nullptr;
    const int n = int(rc->materials.size());
    it.layer = rc->object().layer();
    it.bounds = rc->worldBounds();
    it.version = it.transform->version();
    if (!mesh || n > kMaxMaterials) {
        // Planned anew every frame.
        it.mesh = nullptr;
        it.caster = it.drawn = false;
    } else {
        const Material* fallback = defaults[0].get();
        it.mesh = mesh;
        it.meshVersion = mesh->version();
        it.materialCount = n;
        it.shadowMode = rc->shadowCastingMode;
        it.receiveShadows = rc->receiveShadows;
        bool opaque = true;
        for (int k = 0; k < std::max(1, n); ++k) {
            const Material* m = n == 0 || !rc->materials[size_t(k)] ? fallback : rc->materials[size_t(k)].get();
            it.materials[k] = m;
            it.shaders[k] = &m->shader();
            it.queues[k] = m->renderQueue();
            // One material at queue 2500 or above takes the whole item out of the cached camera
            // passes. With queues 2000 and 3000 `drawn` is false, and PlanCamera sorts the two
            // parts each frame.
            opaque = opaque && it.queues[k] < 2500;
        }
        // Only the first material's shader decides whether the mesh throws a shadow, and the
        // shadow pass holds one instance of it whatever the number of materials.
        it.caster = it.shadowMode != ShadowCastingMode::Off && it.shaders[0]->castsShadows;
        it.drawn = opaque && it.shadowMode != ShadowCastingMode::ShadowsOnly;
    }
    // The passes only adjust the mask of drawn items, so an item that stops being drawn has to
    // give up its bits and its place in the count here.
    if (!it.drawn && it.cameraMask) {
        it.cameraMask = 0;
        --cachedVisible;
        rc->SetVisible(false);
    }
    Use(it, +1);
    // Also set when the item has just left the caches, since the passes still hold its instances.
    if (wasCached || it.caster || it.drawn) structureChanged = true;
    const bool perFrame = !it.drawn;
    // The list is touched only when the item changes sides, so no index gets in twice.
    if (perFrame != it.perFrame) {
        it.perFrame = perFrame;
        if (perFrame) perFrameItems.push_back(int(&it - items.data()));
        else std::erase(perFrameItems, int(&it - items.data()));
    }
}

// Brings the items up to date before any pass is looked at: written settings first, then movement,
// then changed assets and layers, and last the lists of per-frame renderers, which depend on the
// results of all three.
void Renderer::Scratch::Validate(Renderer& owner, Scene& scene, int frame) {
    moved.clear();
    perFrame.clear();
    perFrameCasters.clear();
    perFrameVisible = 0;
    // Renderers new since the last frame or whose settings were written.
    for (int id : changed) {
        Item& it = items[size_t(id)];
        it.changed = false;
        if (it.rc) Refresh(it);
    }
    changed.clear();
    // Renderers that moved (the scene lists the transforms that changed). A transform with one renderer
    // carries its item's index (Transform::watchTag), so the item is found without the object, and a
    // cached item's bounds come from its mesh (the few meshes stay in the cache) and the transform,
    // without the renderer. The items are seldom in the cache by now (a physics step ran since): they
    // are asked for ahead, all of them, so that the misses overlap instead of queueing.
    const std::vector<Transform*>& movedNow = scene.movedTransforms();
    for (Transform* t : movedNow)
        if (t && size_t(t->watchTag()) < items.size()) {
            const char* at = reinterpret_cast<const char*>(&items[size_t(t->watchTag())]);
            for (size_t line = 0; line < sizeof(Item); line += 64) __builtin_prefetch(at + line);
        }
    auto update = [&](Item& it, RendererComponent& rc) {
        // An item refreshed just above already has the current version and is not handled twice.
        // That is enough, because its Refresh asked for a rebuild if it is cached.
        if (it.version == it.transform->version()) return;
        it.version = it.transform->version();
        it.bounds = it.mesh ? TransformBounds(it.transform->localToWorldMatrix(), it.mesh->bounds()) : rc.worldBounds();
        // Only cached items need patching. Those planned per frame have their bounds and matrix
        // read while planning.
        if (it.caster || it.drawn) moved.push_back(int(&it - items.data()));
    };
    for (Transform* t : movedNow) {
        if (!t) continue;
        // A negative tag turns into a huge number when cast to size_t, so this one comparison
        // rejects it as well.
        if (const int tag = t->watchTag(); size_t(tag) < items.size()) {
            Item& it = items[size_t(tag)];
            // The item must be in use and belong to this very transform. Otherwise the object's
            // components are searched, which also finds several renderers on one object.
            if (it.rc && it.transform == t) {
                update(it, *it.rc);
                continue;
            }
        }
        for (auto& c : t->object().components()) {
            auto* rc = dynamic_cast<RendererComponent*>(c.get());
            if (!rc || rc->registeredWith() != &owner) continue;
            update(items[size_t(rc->item())], *rc);
        }
    }
    // Cleared after the walk, so the next frame sees only what moves from here on.
    scene.ClearMovedTransforms();
    // What the cached items draw with can change without a setting: a mesh's vertices, a material's
    // shader or queue; the layer of an object. The items are looked at when one of those changed.
    bool assetsChanged = false;
    for (auto& [mesh, w] : meshWatch) assetsChanged = assetsChanged || mesh->version() != w.version;
    for (auto& [mat, w] : materialWatch)
        assetsChanged = assetsChanged || &mat->shader() != w.shader || mat->renderQueue() != w.queue;
    const bool layersMayDiffer = scene.objectStamp() != objectStamp;
    objectStamp = scene.objectStamp();
    for (Item& it : items) {
        // With no asset changed and the scene's stamp as before, the loop ends at its first item;
        // the cost does not grow with the scene.
        if (!assetsChanged && !layersMayDiffer) break;
        if (!it.rc || !(it.caster || it.drawn)) continue;
        bool same = it.mesh->version() == it.meshVersion;
        for (int k = 0; same && k < std::max(1, it.materialCount); ++k)
            same = &it.materials[k]->shader() == it.shaders[k] && it.materials[k]->renderQueue() == it.queues[k];
        if (same && layersMayDiffer) same = it.rc->object().layer() == it.layer;
        if (!same) Refresh(it);
    }
    // Records the new state. Without it the same change would be found again every frame and the
    // items compared for nothing.
    if (assetsChanged) {
        for (auto& [mesh, w] : meshWatch) w.version = mesh->version();
        for (auto& [mat, w] : materialWatch) {
            w.shader = &mat->shader();
            w.queue = mat->renderQueue();
        }
    }
    for (int id : perFrameItems) {
        RendererComponent* rc = items[size_t(id)].rc;
        // Hidden until proven seen: PlanCamera sets it back to true when some camera draws the
        // renderer.
        rc->SetVisible(false);
        perFrame.push_back(rc);
        // A mesh that is already in the cached shadow pass is left out, or its shadow would be
        // drawn twice.
        if (rc->kind() == RendererComponent::Kind::Mesh && static_cast<MeshRenderer*>(rc)->mesh &&
            rc->shadowCastingMode != ShadowCastingMode::Off && !items[size_t(id)].caster)
            perFrameCasters.push_back(rc);
    }
    (void)frame;
}

// Finds or adds the pass's batch for material slot k. The key is built as in Add, but the shadow
// pass uses a null material and ignores receiveShadows, so all casters with one mesh fall into one
// batch.
uint32_t Renderer::Scratch::BatchFor(Pass& p, RendererComponent& rc, const Item& it, int k, bool shadow) {
    const void* a = shadow ? nullptr : it.materials[k];
    const bool receive = shadow || it.receiveShadows;
    const void* b = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(it.mesh) | (receive ? 0u : 1u));
    const size_t slot = ((reinterpret_cast<uintptr_t>(a) >> 4) ^ (reinterpret_cast<uintptr_t>(b) >> 5)) & 31;
    CacheEntry& c = cache[slot];
    if (c.generation == generation && c.a == a && c.b == b) return c.batch;
    uint32_t found = uint32_t(p.batches.size());
    for (uint32_t i = 0; i < p.batches.size(); ++i)
        if (p.batches[i].keyA == a && p.batches[i].keyB == b) {
            found = i;
            break;
        }
    if (found == p.batches.size()) {
        PassBatch nb;
        if (!shadow) {
            const int n = int(rc.materials.size());
            // The batch shares ownership of its material, unlike the item, which only keeps raw
            // pointers for comparing.
            nb.material = n == 0 || !rc.materials[size_t(k)] ? defaults[0] : std::shared_ptr<const Material>(rc.materials[size_t(k)]);
            nb.shader = it.shaders[k];
            nb.queue = it.queues[k];
        }
        nb.mesh = static_cast<MeshRenderer&>(rc).mesh.value();
        nb.receiveShadows = receive;
        nb.keyA = a;
        nb.keyB = b;
        p.batches.push_back(std::move(nb));
    }
    c = {a, b, found, generation};
    return found;
}

// Builds a pass from nothing in two walks: the first culls the items and notes a batch for each
// material slot, the second, once the sizes are known, writes the instances. A negative camera
// index means the shadow pass.
void Renderer::Scratch::BuildPass(Pass& p, const std::vector<RendererComponent*>& renderers, const Frustum& f, int cameraIndex) {
    const bool shadow = cameraIndex < 0;
    const uint32_t bit = shadow ? 0u : 1u << std::min(cameraIndex, 31);
    p.built = true;
    p.batches.clear();
    p.planOffset = ~0u; // copied into the plan again
    p.patched.clear();
    p.items = 0;
    if (p.where.size() < items.size()) p.where.resize(items.size());
    for (auto& w : p.where) w.fill(-1);
    p.batches.clear();
    // Batch indices cached for another pass mean nothing here.
    ++generation;
    entries.clear();
    for (RendererComponent* rc : renderers) {
        const int id = rc->item();
        Item& it = items[size_t(id)];
        // The shadow pass takes casters of any layer; a camera pass also checks its layer mask.
        const bool in = (shadow ? it.caster : it.drawn && (p.mask & (1u << it.layer))) && f.Intersects(it.bounds);
        if (!shadow && it.drawn) {
            // Visibility changes only between no camera and some camera. An item seen by cameras 0
            // and 1 has mask 3; when camera 0 loses it, mask 2 remains, and neither the count nor
            // the flag changes.
            const bool had = it.cameraMask != 0;
            it.cameraMask = in ? it.cameraMask | bit : it.cameraMask & ~bit;
            if (had != (it.cameraMask != 0)) {
                cachedVisible += had ? -1 : 1;
                rc->SetVisible(!had);
            }
        }
        // Comes after the mask was updated, so an item that is out of view still loses its bit.
        if (!in) continue;
        ++p.items;
        const int n = shadow ? 1 : std::max(1, it.materialCount);
        for (int k = 0; k < n; ++k) entries.push_back({BatchFor(p, *rc, it, k, shadow), id, k});
    }
    // Batches in drawing order, then their instances one batch after another.
    const size_t nb = p.batches.size();
    batchOrder.resize(nb);
    for (uint32_t i = 0; i < nb; ++i) batchOrder[i] = i;
    std::sort(batchOrder.begin(), batchOrder.end(), [&](uint32_t x, uint32_t y) {
        const PassBatch& a = p.batches[x];
        const PassBatch& b = p.batches[y];
        if (a.queue != b.queue) return a.queue < b.queue;
        if (a.shader != b.shader) return a.shader < b.shader;
        if (a.material != b.material) return a.material < b.material;
        if (a.mesh != b.mesh) return a.mesh < b.mesh;
        return a.receiveShadows > b.receiveShadows;
    });
    batchFill.assign(nb, 0);
    for (const Entry& e : entries) ++batchFill[e.batch];
    // Each batch gets some free places after its instances, so that things coming into view later
    // join it without the pass being built again.
    uint32_t at = 0;
    for (uint32_t r = 0; r < nb; ++r) {
        // Batches stay in the order they were found, as `entries` and `batchOf` name them by
        // index. Only their places in `instances` follow the drawing order.
        PassBatch& b = p.batches[batchOrder[r]];
        b.first = at;
        b.count = 0;
        // An eighth more, but at least 4: 10 instances get 14 places, 80 get 90.
        b.room = batchFill[batchOrder[r]] + std::max(4u, batchFill[batchOrder[r]] / 8);
        at += b.room;
    }
    p.instances.assign(at, InstanceData{Matrix4x4(), Color::white()});
    p.owner.assign(at, -1);
    p.batchOf.resize(at);
    // Free places get their batch as well, so an instance that joins later needs no entry here.
    for (uint32_t i = 0; i < nb; ++i)
        for (uint32_t k = 0; k < p.batches[i].room; ++k) p.batchOf[p.batches[i].first + k] = i;
    for (const Entry& e : entries) {
        PassBatch& b = p.batches[e.batch];
        const uint32_t i = b.first + b.count++;
        p.instances[i] = {items[size_t(e.item)].transform->localToWorldMatrix(), Color::white()};
        p.where[size_t(e.item)][size_t(e.material)] = int32_t(i);
        p.owner[i] = int32_t(e.item);
    }
}

// Applies this frame's moved items to a pass whose view is unchanged. Each one stays, enters or
// leaves. Returns false when an entering item finds no batch or no free place; what was patched
// until then does not matter, as UpdatePass builds the whole pass again.
bool Renderer::Scratch::PatchPass(Pass& p, const Frustum& f, int cameraIndex) {
    const bool shadow = cameraIndex < 0;
    const uint32_t bit = shadow ? 0u : 1u << std::min(cameraIndex, 31);
    auto mark = [&](uint32_t i) {
        // A pass that does not lie in the plan yet will be copied whole, so single changes need no
        // record.
        if (p.planOffset != ~0u) p.patched.push_back(i);
    };
    for (int id : moved) {
        Item& it = items[size_t(id)];
        const bool in = (shadow ? it.caster : it.drawn && (p.mask & (1u << it.layer))) && f.Intersects(it.bounds);
        if (p.where.size() <= size_t(id)) p.where.resize(items.size(), {-1, -1, -1, -1});
        auto& where = p.where[size_t(id)];
        // Slot 0 speaks for all, since an item's material slots enter and leave a pass together.
        const bool was = where[0] >= 0;
        const int n = shadow ? 1 : std::max(1, it.materialCount);
        if (in && was) {
            const Matrix4x4& m = it.transform->localToWorldMatrix();
            for (int k = 0; k < n; ++k) {
                p.instances[size_t(where[size_t(k)])].model = m;
                mark(uint32_t(where[size_t(k)]));
            }
            continue;
        }
        if (!in && !was) continue;
        if (in) {
            // Comes into view: each instance joins its batch at the first free place, if there is one.
            for (int k = 0; k < n; ++k) {
                const void* mat = shadow ? nullptr : it.materials[k];
                const bool receive = shadow || it.receiveShadows;
                PassBatch* b = nullptr;
                // Compares the batches directly rather than through the cache, which holds the
                // indices of whichever pass was built last.
                for (PassBatch& c : p.batches)
                    if (c.mesh.get() == it.mesh && c.material.get() == mat && c.receiveShadows == receive) b = &c;
                if (!b || b->count == b->room) return false; // no batch, or no place left: built again
            }
            const Matrix4x4& m = it.transform->localToWorldMatrix();
            for (int k = 0; k < n; ++k) {
                const void* mat = shadow ? nullptr : it.materials[k];
                const bool receive = shadow || it.receiveShadows;
                for (PassBatch& b : p.batches)
                    if (b.mesh.get() == it.mesh && b.material.get() == mat && b.receiveShadows == receive) {
                        const uint32_t i = b.first + b.count++;
                        p.instances[i] = {m, Color::white()};
                        p.owner[i] = id;
                        where[size_t(k)] = int32_t(i);
                        mark(i);
                        break;
                    }
            }
            ++p.items;
        } else {
            // Leaves the view: the last instance of each batch takes its place.
            for (int k = 0; k < n; ++k) {
                const uint32_t i = uint32_t(where[size_t(k)]);
                PassBatch& b = p.batches[p.batchOf[i]];
                // Keeps a batch's instances without gaps. With first 10 and count 4, taking out 11
                // copies 13 into 11, points its owner from 13 to 11 and leaves count 3. The freed
                // place 13 needs no copying, because draws end at `count`.
                const uint32_t last = b.first + --b.count;
                if (last != i) {
                    p.instances[i] = p.instances[last];
                    const int32_t other = p.owner[last];
                    p.owner[i] = other;
                    // The owner may have several instances in the pass; only the one that was
                    // moved gets its new index.
                    for (int32_t& w : p.where[size_t(other)])
                        if (w == int32_t(last)) w = int32_t(i);
                    mark(i);
                }
                p.owner[last] = -1;
                where[size_t(k)] = -1;
            }
            --p.items;
        }
        if (!shadow && it.drawn) {
            const bool had = it.cameraMask != 0;
            it.cameraMask = in ? it.cameraMask | bit : it.cameraMask & ~bit;
            if (had != (it.cameraMask != 0)) {
                cachedVisible += had ? -1 : 1;
                it.rc->SetVisible(!had);
            }
        }
    }
    return true;
}

void Renderer::Scratch::UpdatePass(Pass& p, const std::vector<RendererComponent*>& renderers, const Camera* camera,
                                   const Matrix4x4& viewProjection, uint32_t mask, int cameraIndex) {
    Frustum f(viewProjection);
    // The matrices are compared byte for byte, so the slightest camera movement means a new build.
    // Patching pays off for still cameras and for a shadow view that holds its place.
    const bool sameView = p.built && p.camera == camera && p.mask == mask &&
                          std::memcmp(&p.viewProjection, &viewProjection, sizeof viewProjection) == 0;
    p.camera = camera;
    p.viewProjection = viewProjection;
    p.mask = mask;
    // PatchPass relies on `where` and the batches from the last build, so it is tried only when
    // neither the view nor the structure has changed.
    if (sameView && !structureChanged && PatchPass(p, f, cameraIndex)) return;
    BuildPass(p, renderers, f, cameraIndex);
}

// Lets go of a pass that is not drawn this frame and takes its bit from the items, so nothing
// stays marked visible by a camera that no longer draws.
void Renderer::Scratch::DropPass(Pass& p, int cameraIndex) {
    if (!p.built) return;
    p.built = false;
    p.planOffset = ~0u;
    if (cameraIndex < 0) return;
    const uint32_t bit = 1u << std::min(cameraIndex, 31);
    for (Item& it : items)
        if (it.cameraMask & bit) {
            it.cameraMask &= ~bit;
            if (!it.cameraMask && it.rc) {
                --cachedVisible;
                it.rc->SetVisible(false);
            }
        }
}

void Renderer::Scratch::LayoutPasses(FramePlan& plan) {
    // The passes' instances first, one pass after another; what the frame adds goes after them.
    size_t total = 0;
    for (const Pass& p : passes)
        if (p.built) total += p.instances.size();
    // Cuts off what the last frame appended behind the passes, while the front part keeps its
    // contents for those that have not moved.
    plan.instances.resize(total);
    uint32_t at = 0;
    for (Pass& p : passes) {
        if (!p.built) continue;
        const uint32_t n = uint32_t(p.instances.size());
        // If the first pass grows from 100 to 120 places, the second moves from 100 to 120 and is
        // copied whole. At an unchanged offset only the patched instances are written.
        if (p.planOffset != at) {
            std::copy(p.instances.begin(), p.instances.end(), plan.instances.begin() + at);
            p.planOffset = at;
        } else {
            for (uint32_t i : p.patched) plan.instances[at + i] = p.instances[i];
        }
        p.patched.clear();
        at += n;
    }
}

void Renderer::Scratch::AppendPassDraws(const Pass& p, RenderPass pass, int camera, std::vector<DrawCall>& out) const {
    for (const PassBatch& b : p.batches) {
        // Patching can empty a batch. It is kept for items that come back into view but gives no
        // call.
        if (b.count == 0) continue;
        DrawCall d;
        d.pass = pass;
        d.camera = camera;
        d.mesh = b.mesh;
        d.material = b.material;
        // Valid only after LayoutPasses, which sets planOffset.
        d.firstInstance = p.planOffset + b.first;
        d.instanceCount = b.count;
        d.receiveShadows = b.receiveShadows;
        out.push_back(std::move(d));
    }
}

// Plans a whole frame. It may be given different plans from call to call, but the cached instances
// lie in one at a time, so changing the plan costs a full copy.
void Renderer::BuildPlan(FramePlan& plan) {
    Scratch& s = *m_scratch;
    // Everything is planned anew but the cached passes' instances, which stay where they lie in the
    // plan while nothing moves them.
    plan.draws.clear();
    plan.vertices.clear();
    plan.indices.clear();
    plan.shadow = ShadowPlan{};
    if (s.plannedInto != &plan) {
        for (auto& p : s.passes) p.planOffset = ~0u;
        s.plannedInto = &plan;
    }
    plan.frame = m_engine.time().frameCount();
    plan.screenWidth = std::max(1, m_screen.width());
    plan.screenHeight = std::max(1, m_screen.height());

    std::vector<Camera*>& cams = s.cams;
    cams.clear();
    for (Camera* c : m_cameras)
        if (c->isActiveAndEnabled()) cams.push_back(c);
    std::sort(cams.begin(), cams.end(), [&](Camera* a, Camera* b) {
        // Higher depth is drawn later. Equal depths fall back to registration order, which stays
        // the same from frame to frame.
        if (a->depth != b->depth) return a->depth < b->depth;
        return m_cameraOrder[a] < m_cameraOrder[b];
    });

    // Without cameras dynamic resolution counts as not allowed. With several, all must agree,
    // since they share one target; for HDR and multisampling one willing camera is enough.
    bool anyHdr = false, anyMsaa = false, allDynamic = !cams.empty();
    for (Camera* c : cams) {
        anyHdr |= c->allowHDR;
        anyMsaa |= c->allowMSAA;
        allDynamic &= c->allowDynamicResolution;
    }
    plan.hdr = anyHdr && supportsHDR();
    int aa = std::min(m_quality.antiAliasing(), maxSamples());
    plan.samples = anyMsaa && aa >= 2 ? aa : 1;
    m_dynamicAllowed = allDynamic;
    // The quality level's scale and the dynamic one multiply: 0.75 on a 1920 by 1080 screen gives
    // a 1440 by 810 target.
    float scale = m_quality.current().renderScale * (allDynamic ? m_dynamicScale : 1.0f);
    plan.targetWidth = std::max(1, int(std::lround(plan.screenWidth * scale)));
    plan.targetHeight = std::max(1, int(std::lround(plan.screenHeight * scale)));
    plan.post = m_postEffects;
    // Clamping alone may let NaN through, so values that are not finite are replaced by a
    // fallback.
    auto clamp = [](float v, float lo, float hi, float fallback) { return std::isfinite(v) ? Maths::Clamp(v, lo, hi) : fallback; };
    plan.post.bloomThreshold = clamp(plan.post.bloomThreshold, 0, 4, 0.8f);
    plan.post.bloomIntensity = clamp(plan.post.bloomIntensity, 0, 4, 0.7f);
    plan.post.contrast = clamp(plan.post.contrast, 0.5f, 2, 1);
    plan.post.saturation = clamp(plan.post.saturation, 0, 2, 1);
    plan.post.vignette = clamp(plan.post.vignette, 0, 1, 0);
    plan.ambientSky = m_settings.ambientSky;
    plan.ambientEquator = m_settings.ambientEquator;
    plan.ambientGround = m_settings.ambientGround;
    plan.sky = m_settings.sky;

    s.matrices.clear();
    s.Validate(*this, m_engine.scene(), plan.frame);

    // The cameras' views, then the cached passes of the shadow map and of every camera.
    if (s.passes.size() < cams.size() + 1) s.passes.resize(cams.size() + 1);
    plan.cameras.resize(cams.size()); // kept elements keep their light lists' memory
    // Comes before the passes, which are culled with the view-projection matrices computed here.
    for (size_t i = 0; i < cams.size(); ++i) BeginCamera(plan, *cams[i], plan.cameras[i]);
    PlanShadows(plan, cams);
    for (size_t i = 0; i < cams.size(); ++i) {
        const CameraPlan& cp = plan.cameras[i];
        if (cp.viewport.width <= 0 || cp.viewport.height <= 0) s.DropPass(s.passes[i + 1], int(i));
        else s.UpdatePass(s.passes[i + 1], m_renderers, cams[i], cp.viewProjection, cams[i]->cullingMask.value, int(i));
    }
    // Passes left from a frame with more cameras. Pass i belongs to camera i - 1.
    for (size_t i = cams.size() + 1; i < s.passes.size(); ++i) s.DropPass(s.passes[i], int(i) - 1);
    s.structureChanged = false;
    // Must come before the first Emit: it resizes the instance array to the cached part, which
    // would cut off anything appended earlier.
    s.LayoutPasses(plan);

    // Shadow calls: the cached casters, and those planned anew.
    if (plan.shadow.enabled) {
        ShadowPlan& sp = plan.shadow;
        s.opaqueDraws.clear();
        s.AppendPassDraws(s.passes[0], RenderPass::Shadow, -1, s.opaqueDraws);
        if (!s.perFrameCasters.empty()) {
            Frustum f(sp.viewProjection);
            for (RendererComponent* r : s.perFrameCasters) {
                auto* mr = static_cast<MeshRenderer*>(r);
                const Material* mat = r->materials.empty() || !r->materials[0] ? s.defaults[0].get() : r->materials[0].get();
                if (mat && !mat->shader().castsShadows) continue;
                if (!f.Intersects(s.BoundsOf(*r, plan.frame))) continue;
                s.Add(kNoMaterial, mr->mesh.value(), r->transform().localToWorldMatrix());
            }
            s.Emit(plan, RenderPass::Shadow, -1, s.opaqueDraws);
        }
        // Cached calls and new ones were appended separately; sorting them together puts calls
        // with the same mesh side by side.
        std::sort(s.opaqueDraws.begin(), s.opaqueDraws.end(), DrawsBefore);
        sp.firstDraw = uint32_t(plan.draws.size());
        for (auto& d : s.opaqueDraws) plan.draws.push_back(std::move(d));
        sp.drawCount = uint32_t(plan.draws.size()) - sp.firstDraw;
    }
    for (size_t i = 0; i < cams.size(); ++i) PlanCamera(plan, *cams[i], int(i));

    DrawCall composite;
    composite.pass = RenderPass::Composite;
    plan.draws.push_back(composite);
}

// Bounds of a per-frame renderer are computed on the first request in a frame and then reused by
// the shadow map and the other cameras.
const Bounds& Renderer::Scratch::BoundsOf(RendererComponent& rc, int frame) {
    Item& it = items[size_t(rc.item())];
    if (it.boundsFrame != frame || it.caster || it.drawn) {
        if (!it.caster && !it.drawn) it.bounds = rc.worldBounds(); // cached items keep theirs up to date
        it.boundsFrame = frame;
    }
    return it.bounds;
}

void Renderer::BeginCamera(FramePlan& plan, Camera& cam, CameraPlan& cp) {
    // Saves the light list's memory across the reset of the plan below.
    std::vector<LightData> lights = std::move(cp.lights);
    lights.clear();
    cp = CameraPlan{};
    cp.lights = std::move(lights);
    cp.camera = &cam;
    cp.view = cam.worldToCameraMatrix();
    cp.projection = cam.projectionMatrix();
    cp.viewProjection = cp.projection * cp.view;
    cp.position = cam.transform().position();
    Rect r = cam.rect;
    // The corners are clamped, not the size: x = -0.25 with width 0.5 becomes 0 to 0.25, or 250
    // pixels of 1000. A rectangle wholly off the screen ends with no size, and its camera draws
    // nothing.
    float x0 = Maths::Clamp01(r.x), y0 = Maths::Clamp01(r.y), x1 = Maths::Clamp01(r.x + r.width), y1 = Maths::Clamp01(r.y + r.height);
    cp.viewport = {int(std::lround(x0 * plan.targetWidth)), int(std::lround(y0 * plan.targetHeight)),
                   int(std::lround((x1 - x0) * plan.targetWidth)), int(std::lround((y1 - y0) * plan.targetHeight))};
    cp.clearFlags = int(cam.clearFlags);
    cp.background = cam.backgroundColor;
    cp.hdr = plan.hdr && cam.allowHDR;
}

// Chooses the light and the camera for the shadow map and updates pass 0. On an early return
// plan.shadow keeps the disabled state BuildPlan gave it, and the cached pass is dropped.
void Renderer::PlanShadows(FramePlan& plan, const std::vector<Camera*>& cams) {
    Scratch& s = *m_scratch;
    const QualityLevel& q = m_quality.current();
    if (q.shadows == ShadowQuality::Disable || q.shadowDistance <= 0 || cams.empty()) {
        s.DropPass(s.passes[0], -1);
        return;
    }
    Light* sun = nullptr;
    for (Light* l : m_lights)
        if (l->type == LightType::Directional && l->shadows != LightShadows::None && l->intensity > 0 && (!sun || l->intensity > sun->intensity))
            sun = l;
    if (!sun) {
        s.DropPass(s.passes[0], -1);
        return;
    }
    Camera* view = nullptr;
    for (Camera* c : cams)
        if (c->CompareTag("MainCamera")) view = c;
    if (!view) view = cams.back();

    // A sphere around the part of the view that shadows reach, so the map does not swim as the view turns.
    float nearD = std::max(view->nearClipPlane, 0.01f);
    // With a shadow distance of 50 and a far plane at 1000 the map covers 50. The far end stays at
    // least 0.1 beyond the near one, so the volume is never flat.
    float farD = std::max(nearD + 0.1f, std::min(q.shadowDistance, view->farClipPlane));
    Vector3 corners[8];
    int k = 0;
    for (float d : {nearD, farD})
        for (float x : {0.0f, 1.0f})
            for (float y : {0.0f, 1.0f}) corners[k++] = view->ViewportToWorldPoint({x, y, d});
    Vector3 center;
    for (auto& c : corners) center += c;
    center = center / 8.0f;
    float radius = 0;
    for (auto& c : corners) radius = std::max(radius, Vector3::Distance(c, center));
    // Rounded up to quarter units (10.1 becomes 10.25), so rounding noise in the corners does not
    // change the size of a texel.
    radius = std::ceil(radius * 4.0f) / 4.0f;

    Vector3 dir = sun->transform().forward();
    // A light shining almost straight up or down would be parallel to the usual up vector, so
    // forward takes its place.
    Quaternion rot = Quaternion::LookRotation(dir, std::fabs(dir.y) > 0.99f ? Vector3::forward() : Vector3::up());
    Quaternion inv = Quaternion::Inverse(rot);
    float texel = 2 * radius / float(std::max(64, q.shadowResolution));
    Vector3 cl = inv * center;
    // Moves the centre in whole texels across the map. Otherwise the edges of still shadows would
    // shimmer as the camera moves.
    cl.x = std::floor(cl.x / texel) * texel;
    cl.y = std::floor(cl.y / texel) * texel;
    center = rot * cl;
    const float behind = 60; // casters this far towards the light still throw shadows
    Matrix4x4 lightView = Matrix4x4::Rotate(inv) * Matrix4x4::Translate(-center);
    Matrix4x4 lightProj = Matrix4x4::Ortho(-radius, radius, -radius, radius, -radius - behind, radius);
    ShadowPlan& sp = plan.shadow;
    sp.enabled = true;
    sp.soft = sun->shadows == LightShadows::Soft && q.shadows == ShadowQuality::All;
    sp.resolution = q.shadowResolution;
    sp.strength = Maths::Clamp01(sun->shadowStrength);
    sp.bias = std::max(0.0f, sun->shadowBias);
    sp.viewProjection = lightProj * lightView;
    m_scratch->UpdatePass(s.passes[0], m_renderers, nullptr, sp.viewProjection, ~0u, -1);
}

// Appends one camera's calls in a fixed order: opaque, sky, transparent, then outlines. firstDraw
// and drawCount frame this range; a camera without area leaves it empty.
void Renderer::PlanCamera(FramePlan& plan, Camera& cam, int index) {
    Scratch& s = *m_scratch;
    CameraPlan& cp = plan.cameras[size_t(index)];
    cp.firstDraw = uint32_t(plan.draws.size());
    if (cp.viewport.width <= 0 || cp.viewport.height <= 0) return;
    Frustum f(cp.viewProjection);

    // Lights: the shadowing (or brightest) directional light first, then the strongest others.
    Light* sun = nullptr;
    for (Light* l : m_lights)
        if (l->type == LightType::Directional && l->intensity > 0) {
            bool shadowing = l->shadows != LightShadows::None;
            bool sunShadowing = sun && sun->shadows != LightShadows::None;
            // A light that casts shadows beats a brighter one that does not; among equals the
            // stronger wins. Whenever a shadow map was planned, this is the light PlanShadows
            // chose.
            if (!sun || (shadowing && !sunShadowing) || (shadowing == sunShadowing && l->intensity > sun->intensity)) sun = l;
        }
    auto data = [](Light& l) {
        LightData d;
        d.type = int(l.type);
        d.position = l.transform().position();
        d.direction = l.transform().forward();
        d.color = l.color * std::max(0.0f, l.intensity);
        d.range = std::max(l.range, 1e-3f);
        // Cosine of half the cone angle: 60 degrees gives cos 30, about 0.866.
        d.spotCos = std::cos(Maths::Clamp(l.spotAngle, 1.0f, 179.0f) * 0.5f * Maths::Deg2Rad);
        return d;
    };
    if (sun) {
        // Pushed first, so when hasDirectional is set, light 0 is the directional one.
        cp.lights.push_back(data(*sun));
        cp.hasDirectional = true;
    }
    auto& others = s.lights;
    others.clear();
    for (Light* l : m_lights) {
        if (l == sun || l->intensity <= 0) continue;
        if (l->type == LightType::Directional) {
            // The large factor lifts further directional lights above nearby point and spot
            // lights, as distance says nothing about them.
            others.push_back({1e9f * l->intensity, int(others.size()), l});
            continue;
        }
        Vector3 p = l->transform().position();
        if (!f.Intersects(p, l->range)) continue;
        float d = Vector3::Distance(p, cp.position);
        // Strength and reach against distance: intensity 2 and range 10 at distance 4 score 20 / 5
        // = 4.
        others.push_back({l->intensity * l->range / (1.0f + d), int(others.size()), l});
    }
    std::sort(others.begin(), others.end(), [](const Scratch::LightPick& a, const Scratch::LightPick& b) {
        return a.score != b.score ? a.score > b.score : a.order < b.order;
    });
    int budget = Maths::Clamp(m_quality.current().pixelLightCount, 0, 8);
    // The budget leaves out the main directional light: with a budget of 4 the list can hold 5.
    for (int i = 0; i < int(others.size()) && i < budget; ++i) cp.lights.push_back(data(*others[size_t(i)].light));

    // Renderers this camera sees.
    Vector3 forward = cam.transform().forward();
    Vector3 camRight = cam.transform().right(), camUp = cam.transform().up();
    uint32_t sequence = 0;
    s.transparent.clear();
    // The cached opaque meshes are in the camera's pass; the others are looked at one by one.
    const Scratch::Pass& pass = s.passes[size_t(index) + 1];
    cp.visibleRenderers = pass.built ? pass.items : 0;
    for (RendererComponent* rc : s.perFrame) {
        if (!cam.cullingMask.Contains(rc->object().layer())) continue;
        const Bounds& b = s.BoundsOf(*rc, plan.frame);
        if (!f.Intersects(b)) continue;
        const std::shared_ptr<const Material>& fallback = s.defaults[KindIndex(rc->kind())];
        auto transparentItem = [&](const std::shared_ptr<const Material>& mat, std::shared_ptr<const Mesh> mesh, const InstanceData& inst) {
            Scratch::Transparent t;
            t.distance = Vector3::Dot(b.center - cp.position, forward);
            t.queue = mat ? mat->renderQueue() : 3000;
            t.sequence = sequence++;
            t.renderer = rc;
            t.material = mat;
            t.mesh = std::move(mesh);
            t.instance = inst;
            t.receiveShadows = rc->receiveShadows;
            s.transparent.push_back(std::move(t));
        };
        bool drawn = false;
        switch (rc->kind()) {
        case RendererComponent::Kind::Mesh: {
            auto* mr = static_cast<MeshRenderer*>(rc);
            if (!mr->mesh || mr->shadowCastingMode == ShadowCastingMode::ShadowsOnly) break;
            const Matrix4x4& model = rc->transform().localToWorldMatrix();
            // Splits a mixed mesh: its opaque parts go into batches, its transparent ones are
            // sorted by distance with everything else.
            auto drawWith = [&](const auto& mat) {
                if (mat->renderQueue() >= 2500) transparentItem(mat, mr->mesh.value(), {model, Color::white()});
                else s.Add(mat, mr->mesh.value(), model, mr->receiveShadows);
            };
            if (rc->materials.empty()) drawWith(fallback);
            for (auto& m : rc->materials) {
                if (m) drawWith(m);
                else drawWith(fallback);
            }
            drawn = true;
            break;
        }
        case RendererComponent::Kind::Text: {
            auto* tm = static_cast<TextMesh*>(rc);
            if (tm->mesh()->indices.empty()) break;
            transparentItem(rc->materials.empty() || !rc->materials[0] ? fallback : rc->materials[0], tm->mesh(),
                            {rc->transform().localToWorldMatrix(), tm->color});
            drawn = true;
            break;
        }
        case RendererComponent::Kind::Sprite: {
            auto* sr = static_cast<SpriteRenderer*>(rc);
            // A sprite without its own material gets the one shared by its texture, and the common
            // quad mesh lets such sprites merge into instanced calls.
            std::shared_ptr<const Material> mat = rc->materials.empty() || !rc->materials[0] ? SpriteMaterial(sr->sprite) : rc->materials[0];
            transparentItem(mat, s.quad, {sr->quadMatrix(), sr->color});
            drawn = true;
            break;
        }
        case RendererComponent::Kind::Line: {
            auto* lr = static_cast<LineRenderer*>(rc);
            if (lr->positionCount() < 2) break;
            // Neither mesh nor instance is given: the vertices are built after sorting, so that
            // neighbours in drawing order also lie side by side in the index array.
            transparentItem(rc->materials.empty() || !rc->materials[0] ? fallback : rc->materials[0], nullptr, {});
            drawn = true;
            break;
        }
        case RendererComponent::Kind::Particles: {
            auto* ps = static_cast<ParticleSystem*>(rc);
            if (ps->particleCount() == 0) break;
            transparentItem(rc->materials.empty() || !rc->materials[0] ? fallback : rc->materials[0], nullptr, {});
            drawn = true;
            break;
        }
        }
        if (drawn) {
            Scratch::Item& it = s.items[size_t(rc->item())];
            // Several cameras may draw the same renderer; it is counted once per frame.
            if (it.visibleFrame != plan.frame) {
                it.visibleFrame = plan.frame;
                if (!it.cameraMask) ++s.perFrameVisible;
            }
            rc->SetVisible(true);
            ++cp.visibleRenderers;
        }
    }
    s.opaqueDraws.clear();
    if (pass.built) s.AppendPassDraws(pass, RenderPass::Opaque, index, s.opaqueDraws);
    // Adds the opaque parts that were batched in the loop above behind the cached calls, before
    // both are sorted as one list.
    s.Emit(plan, RenderPass::Opaque, index, s.opaqueDraws);
    std::sort(s.opaqueDraws.begin(), s.opaqueDraws.end(), DrawsBefore);
    for (auto& d : s.opaqueDraws) plan.draws.push_back(std::move(d));

    if (cam.clearFlags == CameraClearFlags::Skybox) {
        DrawCall sky;
        sky.pass = RenderPass::Sky;
        sky.camera = index;
        plan.draws.push_back(sky);
    }

    // Back to front within a queue; consecutive items of one material (and mesh) share a call.
    std::sort(s.transparent.begin(), s.transparent.end(), [](const Scratch::Transparent& a, const Scratch::Transparent& b) {
        if (a.queue != b.queue) return a.queue < b.queue;
        if (a.distance != b.distance) return a.distance > b.distance;
        return a.sequence < b.sequence;
    });
    for (auto& t : s.transparent) {
        // Looks no further back than this camera's own first call, so calls of two cameras are
        // never joined.
        DrawCall* last = plan.draws.size() > cp.firstDraw ? &plan.draws.back() : nullptr;
        bool same = last && last->pass == RenderPass::Transparent && last->material == t.material && last->mesh == t.mesh &&
                    last->receiveShadows == t.receiveShadows;
        if (t.mesh) {
            // An instance can join only if it follows directly: a call covering 40 and 41 takes
            // the instance at 42. The push further down must come after this test, which uses the
            // current size as the new instance's index.
            if (same && last->firstInstance + last->instanceCount == plan.instances.size()) {
                ++last->instanceCount;
            } else {
                DrawCall d;
                d.pass = RenderPass::Transparent;
                d.camera = index;
                d.mesh = t.mesh;
                d.material = t.material;
                d.firstInstance = uint32_t(plan.instances.size());
                d.instanceCount = 1;
                d.receiveShadows = t.receiveShadows;
                plan.draws.push_back(std::move(d));
            }
            plan.instances.push_back(t.instance);
        } else {
            uint32_t first = uint32_t(plan.indices.size());
            if (t.renderer->kind() == RendererComponent::Kind::Line) BuildLine(*static_cast<LineRenderer*>(t.renderer), cp.position, s.points, plan);
            else BuildParticles(*static_cast<ParticleSystem*>(t.renderer), camRight, camUp, plan);
            uint32_t count = uint32_t(plan.indices.size()) - first;
            if (count == 0) continue;
            // Works because the indices count from the start of the vertex array, so one index
            // range can span several lines or particle systems.
            if (same && last->dynamic() && last->firstIndex + last->indexCount == first) {
                last->indexCount += count;
            } else {
                DrawCall d;
                d.pass = RenderPass::Transparent;
                d.camera = index;
                d.material = t.material;
                d.firstIndex = first;
                d.indexCount = count;
                d.receiveShadows = t.receiveShadows;
                plan.draws.push_back(std::move(d));
            }
        }
    }

    // Outlines: silhouettes of the renderers on registered markers' objects, then the outline.
    if (auto* fx = cam.GetComponent<OutlineEffect>(); fx && fx->enabled() && !fx->outlines().empty()) {
        for (const Ref<Outline>& marker : fx->outlines()) {
            SceneObject& o = marker->object();
            if (!o.activeInHierarchy() || !cam.cullingMask.Contains(o.layer())) continue;
            for (auto* rc : o.GetComponents<RendererComponent>()) {
                if (!rc->isActiveAndEnabled()) continue;
                const Matrix4x4* model = &rc->transform().localToWorldMatrix();
                std::shared_ptr<const Mesh> mesh;
                if (rc->kind() == RendererComponent::Kind::Mesh) mesh = static_cast<MeshRenderer*>(rc)->mesh.value();
                else if (rc->kind() == RendererComponent::Kind::Text) mesh = static_cast<TextMesh*>(rc)->mesh();
                else if (rc->kind() == RendererComponent::Kind::Sprite) {
                    mesh = s.quad;
                    // Add keeps only the address, so the computed matrix goes into the deque,
                    // whose elements stay in place as it grows.
                    model = &s.matrices.emplace_back(static_cast<SpriteRenderer*>(rc)->quadMatrix());
                }
                // Lines and particles have no mesh here and get no silhouette.
                if (!mesh || !f.Intersects(rc->worldBounds())) continue;
                s.Add(kNoMaterial, mesh, *model);
                ++cp.outlinedRenderers;
            }
        }
        if (cp.outlinedRenderers > 0) {
            s.Emit(plan, RenderPass::OutlineMask, index, plan.draws);
            DrawCall d;
            d.pass = RenderPass::OutlineComposite;
            d.camera = index;
            plan.draws.push_back(d);
            cp.outlineColor = fx->lineColor;
            // The thickness is meant for a target 1080 rows high: 4 becomes 2 at 540 rows. It does
            // not fall below one pixel.
            cp.outlineWidth = std::max(1.0f, fx->lineThickness * float(plan.targetHeight) / 1080.0f);
        } else {
            s.ResetBatches();
        }
    }
    cp.drawCount = uint32_t(plan.draws.size()) - cp.firstDraw;
}

OverlayContext Renderer::BeginOverlay() { return {m_screen.width(), m_screen.height(), false}; }

void Renderer::RunOverlay() {
    if (m_overlay.empty()) return;
    OverlayContext ctx = BeginOverlay();
    // A drawer may remove itself (or others) while running: walk a copy of the ids.
    std::vector<int>& ids = m_scratch->overlayIds;
    ids.clear();
    for (auto& e : m_overlay) ids.push_back(e.first);
    for (int id : ids)
        for (auto& e : m_overlay)
            if (e.first == id) {
                // Calls a copy, so the function stays alive even if it removes its own entry.
                OverlayDrawer d = e.second;
                d(ctx);
                // Needed for more than speed: the drawer may have changed m_overlay, and the loop
                // must not go on with an iterator that is no longer valid.
                break;
            }
    EndOverlay();
}

// Plans, executes and draws the overlay, then gathers the statistics. The measured time covers
// planning and Execute but not the overlay, as t1 is taken before it.
void Renderer::DrawFrame() {
    auto t0 = std::chrono::steady_clock::now();
    {
        FrameProfiler::Scope plan(m_engine.profiler(), FramePart::RenderPlan);
        BuildPlan(m_plan);
    }
    Execute(m_plan);
    auto t1 = std::chrono::steady_clock::now();
    RunOverlay();
    RenderStats st;
    st.frame = m_plan.frame;
    st.cameras = int(m_plan.cameras.size());
    st.drawCalls = int(m_plan.draws.size());
    for (auto& d : m_plan.draws) {
        switch (d.pass) {
        case RenderPass::Shadow: ++st.shadowDrawCalls; break;
        case RenderPass::Opaque: ++st.opaqueDrawCalls; break;
        case RenderPass::Transparent: ++st.transparentDrawCalls; break;
        case RenderPass::OutlineMask:
        case RenderPass::OutlineComposite: ++st.outlineDrawCalls; break;
        default: break;
        }
    }
    st.instances = int(m_plan.instances.size());
    // The two counts do not overlap: an item is either in the cached camera passes or planned per
    // frame.
    st.visibleRenderers = m_scratch->cachedVisible + m_scratch->perFrameVisible;
    st.dynamicVertices = int(m_plan.vertices.size());
    st.cpuMilliseconds = std::chrono::duration<double, std::milli>(t1 - t0).count();
    m_stats = st;
}

// A renderer that cannot give back pixels is logged as information and only a failed write as an
// error; both return false.
bool Renderer::WriteScreen(const std::string& file) {
    Image img;
    if (!ReadScreen(img)) {
        m_engine.log().Info("screenshot " + file + " not written: the " + backendName() + " renderer draws no pixels");
        return false;
    }
    std::string error;
    if (!WritePng(file, img, error)) {
        m_engine.log().Error("screenshot: " + error);
        return false;
    }
    m_engine.log().Info("screenshot written to " + file);
    return true;
}

void Renderer::UpdateDynamicResolution() {
    float dt = m_engine.time().unscaledDeltaTime();
    if (dt <= 0) return;
    // A running average that moves a tenth of the way: from 16 ms a frame of 26 ms leads to 17 ms.
    // The first measured frame sets it directly.
    m_frameTime = m_frameTime <= 0 ? dt : m_frameTime + (dt - m_frameTime) * 0.1f;
    if (!m_dynamicAllowed || m_dynamicTarget <= 0) return;
    // Between 0.8 and 1.1 times the target nothing changes, which keeps the scale from swinging.
    // For a target of 10 ms it shrinks by 3% per frame above 11 ms, down to one half, and grows by
    // 2% below 8 ms, up to full size.
    if (m_frameTime > m_dynamicTarget * 1.1f) m_dynamicScale = std::max(0.5f, m_dynamicScale * 0.97f);
    else if (m_frameTime < m_dynamicTarget * 0.8f) m_dynamicScale = std::min(1.0f, m_dynamicScale * 1.02f);
}

// The scale is adjusted first because BuildPlan reads it, and the screenshots are read before
// Present, while the finished frame is still there.
void Renderer::Render() {
    UpdateDynamicResolution();
    DrawFrame();
    std::vector<std::string> shots;
    // Takes the list away first, so a request that arrives while files are being written waits for
    // the next frame.
    shots.swap(m_screenshots);
    for (auto& f : shots) WriteScreen(f);
    Present();
}

// Draws a frame of its own and writes it at once, without presenting it or adjusting the dynamic
// resolution.
bool Renderer::CaptureScreenshot(const std::string& file) {
    DrawFrame();
    return WriteScreen(file);
}

} // namespace propyard
