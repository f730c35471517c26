#pragma once
// The base of every component that draws something: mesh renderers, line renderers, particle systems,
// text labels and sprites. It carries the materials and the shadow settings, and registers with the
// engine's renderer while it is enabled on an active object. "The renderers of an object" are the
// RendererComponent components on it.
#include <initializer_list>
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

class RendererComponent;

// A setting of a renderer (its mesh, its shadow modes): it reads like the plain value, and writing it
// tells the engine's renderer, which keeps what it draws of a renderer from frame to frame until a
// setting or the transform changes.
template <class T> class RendererSetting {
public:
    RendererSetting(RendererComponent& owner, T value) : m_owner(owner), m_value(std::move(value)) {}
    RendererSetting(const RendererSetting&) = delete;
    RendererSetting& operator=(const RendererSetting& other) { return *this = other.m_value; }
    RendererSetting& operator=(T value);
    const T& value() const { return m_value; }
    operator const T&() const { return m_value; }
    // For asset references.
    auto get() const requires requires(const T& t) { t.get(); } { return m_value.get(); }
    auto operator->() const requires requires(const T& t) { t.get(); } { return m_value.get(); }
    explicit operator bool() const requires requires(const T& t) { bool(t); } { return bool(m_value); }
    template <class U>
        requires requires(const T& t, const U& u) { t == u; }
    bool operator==(const U& other) const {
        return m_value == other;
    }

private:
    RendererComponent& m_owner;
    T m_value;
};

// A renderer's materials: reads like a vector; every change tells the renderer, as settings do.
class MaterialList {
public:
    using Vector = std::vector<AssetRef<Material>>;
    explicit MaterialList(RendererComponent& owner) : m_owner(owner) {}
    MaterialList(const MaterialList&) = delete;
    MaterialList& operator=(const MaterialList& other) { return *this = other.m_list; }
    MaterialList& operator=(Vector list);
    MaterialList& operator=(std::initializer_list<AssetRef<Material>> list) { return *this = Vector(list); }
    const Vector& value() const { return m_list; }
    operator const Vector&() const { return m_list; }
    size_t size() const { return m_list.size(); }
    bool empty() const { return m_list.empty(); }
    const AssetRef<Material>& operator[](size_t i) const { return m_list[i]; }
    const AssetRef<Material>& front() const { return m_list.front(); }
    Vector::const_iterator begin() const { return m_list.begin(); }
    Vector::const_iterator end() const { return m_list.end(); }
    void Set(size_t i, AssetRef<Material> m);
    void push_back(AssetRef<Material> m);
    void clear();

private:
    RendererComponent& m_owner;
    Vector m_list;
};

class RendererComponent : public Component {
public:
    enum class Kind { Mesh, Line, Particles, Text, Sprite };
    explicit RendererComponent(Kind kind) : m_kind(kind) {}
    ~RendererComponent() override;

    // One draw of the mesh per material. Data field "materials" (MeshRenderer) or "material".
    MaterialList materials{*this};
    RendererSetting<ShadowCastingMode> shadowCastingMode{*this, ShadowCastingMode::On};
    RendererSetting<bool> receiveShadows{*this, true};

    // The settings through functions (for the data fields).
    const std::vector<AssetRef<Material>>& materialList() const { return materials.value(); }
    void SetMaterialList(std::vector<AssetRef<Material>> list) { materials = std::move(list); }
    ShadowCastingMode shadowCastingModeValue() const { return shadowCastingMode; }
    void SetShadowCastingMode(ShadowCastingMode m) { shadowCastingMode = m; }
    bool receiveShadowsValue() const { return receiveShadows; }
    void SetReceiveShadows(bool on) { receiveShadows = on; }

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
    // item the renderer's record of it (kept while registered). SettingsChanged tells the renderer
    // that a setting was written (the settings call it).
    void SettingsChanged();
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

template <class T> RendererSetting<T>& RendererSetting<T>::operator=(T value) {
    m_value = std::move(value);
    m_owner.SettingsChanged();
    return *this;
}

// Box around a local box transformed by a matrix.
Bounds TransformBounds(const Matrix4x4& m, const Bounds& local);

} // namespace propyard
