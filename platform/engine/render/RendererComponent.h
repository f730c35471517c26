#pragma once
// The base of every component that draws something: mesh renderers, line renderers, particle systems,
// text labels and sprites. It carries the materials and the shadow settings, and registers with the
// engine's renderer while it is enabled on an active object. "The renderers of an object" are the
// RendererComponent components on it.
#include <memory>
#include <vector>
#include "platform/engine/core/Component.h"
#include "platform/engine/core/Assets.h"
#include "platform/engine/math/Math.h"

namespace propyard {

class Material;
class Mesh;
class Renderer;

enum class ShadowCastingMode { Off, On, ShadowsOnly };

class RendererComponent : public Component {
public:
    enum class Kind { Mesh, Line, Particles, Text, Sprite };
    explicit RendererComponent(Kind kind) : m_kind(kind) {}
    ~RendererComponent() override;

    // One draw of the mesh per material. Data field "materials" (MeshRenderer) or "material".
    std::vector<AssetRef<Material>> materials;
    ShadowCastingMode shadowCastingMode = ShadowCastingMode::On;
    bool receiveShadows = true;

    // The first material as stored (shared with every renderer that names the same asset).
    const AssetRef<Material>& sharedMaterial() const;
    void SetSharedMaterial(AssetRef<Material> m);
    // This renderer's own material: on first use, a copy of the shared one replaces it, so changes
    // touch this renderer only. Null when the renderer has no material.
    Material* material();
    // The material the renderer draws with: the first one, or the kind's built-in default.
    AssetRef<Material> drawMaterial() const;

    // World-space box around what the renderer draws.
    virtual Bounds worldBounds() const = 0;
    // Drawn by a camera in the last frame.
    bool isVisible() const { return m_visible; }

    Kind kind() const { return m_kind; }
    void OnEnabled() override;
    void OnDisabled() override;

    // Renderer side. The slot is the place in the renderer's list (it changes as others leave), the
    // item the renderer's record of it (kept while registered).
    Renderer* registeredWith() const { return m_renderer; }
    void SetRegistration(Renderer* r, int slot) { m_renderer = r; m_slot = slot; }
    int slot() const { return m_slot; }
    int item() const { return m_item; }
    void SetItem(int item) { m_item = item; }
    void SetVisible(bool on) { m_visible = on; }

private:
    Kind m_kind;
    Renderer* m_renderer = nullptr;
    int m_slot = -1;
    int m_item = -1;
    bool m_visible = false;
    bool m_ownMaterial = false;
};

// Box around a local box transformed by a matrix.
Bounds TransformBounds(const Matrix4x4& m, const Bounds& local);

} // namespace propyard
