/*
 * Enrols a drawing component with the engine's renderer while it is enabled and reports changed
 * settings to it. Edits to the material list go through MaterialList, which calls SettingsChanged
 * on its owner; that passes the call on only while a renderer is registered. The box helper at the
 * end uses none of this state.
 */
#include "platform/engine/render/RendererComponent.h"
#include "platform/engine/core/Engine.h"
#include "platform/engine/render/Material.h"
#include "platform/engine/render/Renderer.h"

namespace propyard {

RendererComponent::~RendererComponent() {
    if (m_renderer) m_renderer->Unregister(*this);
}

const AssetRef<Material>& RendererComponent::sharedMaterial() const {
    static const AssetRef<Material> none;
    return materials.empty() ? none : materials.front();
}

void RendererComponent::SetSharedMaterial(AssetRef<Material> m) {
    if (materials.empty()) materials.push_back(std::move(m));
    else materials.Set(0, std::move(m));
    // The list holds a shared material again, so the next material() call must clone it before
    // handing it out.
    m_ownMaterial = false;
}

// An empty list or a null first entry is filled with drawMaterial()'s default, so there is
// something to clone; null comes back when that is missing too. The flag keeps later calls from
// cloning again.
Material* RendererComponent::material() {
    if (materials.empty() || !materials.front()) {
        AssetRef<Material> base = drawMaterial();
        if (!base) return nullptr;
        if (materials.empty()) materials.push_back(base);
        else materials.Set(0, base);
    }
    if (!m_ownMaterial) {
        materials.Set(0, materials.front()->Clone());
        m_ownMaterial = true;
    }
    return materials.front().get();
}

void RendererComponent::SettingsChanged() {
    if (m_renderer) m_renderer->SettingsChanged(*this);
}

MaterialList& MaterialList::operator=(Vector list) {
    m_list = std::move(list);
    m_owner.SettingsChanged();
    return *this;
}

// The index must be below size(), so callers with an empty list use push_back instead.
void MaterialList::Set(size_t i, AssetRef<Material> m) {
    m_list[i] = std::move(m);
    m_owner.SettingsChanged();
}

void MaterialList::push_back(AssetRef<Material> m) {
    m_list.push_back(std::move(m));
    m_owner.SettingsChanged();
}

void MaterialList::clear() {
    m_list.clear();
    m_owner.SettingsChanged();
}

AssetRef<Material> RendererComponent::drawMaterial() const {
    if (!materials.empty() && materials.front()) return materials.front();
    const char* path = "materials/Default";
    switch (m_kind) {
    case Kind::Mesh: path = "materials/Default"; break;
    case Kind::Line: path = "materials/Line"; break;
    case Kind::Particles: path = "materials/Particle"; break;
    case Kind::Text: path = "materials/Text"; break;
    case Kind::Sprite: path = "materials/Sprite"; break;
    }
    return engine().assets().Load<Material>(path);
}

void RendererComponent::OnEnabled() {
    if (Renderer* r = engine().module<Renderer>()) r->Register(*this);
}

void RendererComponent::OnDisabled() {
    if (m_renderer) m_renderer->Unregister(*this);
}

Bounds TransformBounds(const Matrix4x4& m, const Bounds& local) {
    // The centre moves with the matrix; the extents become the sum of the absolute axis columns.
    Bounds b;
    b.center = m.MultiplyPoint3x4(local.center);
    for (int i = 0; i < 3; ++i) {
        float e = 0;
        // Without the absolute value a rotation could give negative extents: a quarter turn about
        // z takes (2, 1, 0) to (1, 2, 0), not (-1, 2, 0).
        for (int j = 0; j < 3; ++j) e += std::fabs(m(i, j)) * local.extents[j];
        b.extents[i] = e;
    }
    return b;
}

} // namespace propyard
