/*
 * Connects a collider component to the physics world and answers queries about its body and
 * bounds. Enabling looks up the world and registers the collider there; disabling or destruction
 * removes it. Setters go through ShapeChanged, which does nothing until a record exists, and the
 * queries flush pending changes before reading that record.
 */
#include "platform/engine/physics/Collider.h"
#include "platform/engine/physics/detail/BulletWorld.h"

namespace propyard {

using namespace physics_detail;

Collider::~Collider() {
    if (m_world) Access::Impl(*m_world).RemoveCollider(*this);
}

void Collider::OnEnabled() {
    m_world = &Physics(*this);
    Access::Impl(*m_world).AddCollider(*this);
}

void Collider::OnDisabled() {
    if (m_world) Access::Impl(*m_world).RemoveCollider(*this);
}

void Collider::OnDestroyMarked() {
    if (m_rec) m_rec->destroyed = true; // queries and reports skip it from now on
}

void Collider::SetTrigger(bool trigger) {
    if (m_isTrigger == trigger) return;
    m_isTrigger = trigger;
    ShapeChanged();
}

void Collider::SetMaterial(AssetRef<PhysicMaterial> material) {
    m_material = std::move(material);
    ShapeChanged();
}

void Collider::ShapeChanged() {
    if (m_world && m_rec) Access::Impl(*m_world).ColliderChanged(*this);
}

Rigidbody* Collider::attachedRigidbody() const {
    if (m_world && m_rec) {
        // The flush may alter m_rec, which is why it is tested again before use.
        Access::Impl(*m_world).Flush();
        if (m_rec && m_rec->actor) return m_rec->actor->rigidbody();
        return nullptr;
    }
    // Without a record the hierarchy is searched from this object upwards, so the nearest living,
    // enabled body wins.
    for (const Transform* t = &transform(); t; t = t->parent())
        for (auto& c : t->object().components())
            if (auto* rb = dynamic_cast<Rigidbody*>(c.get()); rb && rb->IsAlive() && rb->enabled()) return rb;
    return nullptr;
}

Bounds Collider::bounds() const {
    Bounds b;
    b.center = transform().position();
    if (!m_world || !m_rec) return b;
    PhysicsWorld::Impl& w = Access::Impl(*m_world);
    w.Flush();
    if (!m_rec || !m_rec->actor || !m_rec->shape) return b;
    btVector3 mn, mx;
    m_rec->shape->getAabb(w.RecWorldPose(m_rec), mn, mx);
    b.center = FromBt((mn + mx) * btScalar(0.5));
    // Extents are half sizes: x from 1 to 5 gives centre 3 and extent 2.
    b.extents = FromBt((mx - mn) * btScalar(0.5));
    return b;
}

void Collider::AppendMesh(const std::vector<Vector3>& meshVertices, const std::vector<uint32_t>& meshIndices,
                          const Matrix4x4& localToWorld, std::vector<Vector3>& vertices, std::vector<uint32_t>& indices) {
    // Offset past the vertices already in the output: with 8 there, mesh index 2 becomes 10.
    const uint32_t base = uint32_t(vertices.size());
    for (const Vector3& v : meshVertices) vertices.push_back(localToWorld.MultiplyPoint3x4(v));
    for (size_t i = 0; i + 2 < meshIndices.size(); i += 3) {
        // A triangle with an out-of-range index is dropped whole, keeping the output in threes.
        if (meshIndices[i] >= meshVertices.size() || meshIndices[i + 1] >= meshVertices.size() ||
            meshIndices[i + 2] >= meshVertices.size())
            continue;
        indices.push_back(base + meshIndices[i]);
        indices.push_back(base + meshIndices[i + 1]);
        indices.push_back(base + meshIndices[i + 2]);
    }
}

} // namespace propyard
