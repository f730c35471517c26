#pragma once
// Base of every collider. A collider gives its object a shape in the physics world:
//   - with a Rigidbody on its object or on an ancestor (the nearest enabled one), it moves with that
//     body; several colliders under one body form one compound shape;
//   - without one it is static: it stays where its transform puts it (moving it by hand is picked up
//     at the next physics step, but static colliders carry no velocity; use a kinematic body for that);
//   - a trigger takes part in no collision response and reports OnTriggerEnter / Stay / Exit instead.
// Sizes are in the object's local space and follow the transform's scale (absolute values; a rotated
// parent with non-uniform scale is approximated by the object's own axes). Changing a size, the scale,
// the trigger flag or the material takes effect at the next physics step or query.
#include <cstdint>
#include <vector>
#include "platform/engine/core/Assets.h"
#include "platform/engine/core/Component.h"
#include "platform/engine/math/Math.h"
#include "platform/engine/physics/PhysicMaterial.h"

namespace propyard {

class PhysicsWorld;
class Rigidbody;
namespace physics_detail {
struct ColliderRec;
struct Access;
} // namespace physics_detail

enum class ColliderKind { Box, Sphere, Capsule, Mesh, Character };

class Collider : public Component {
public:
    ~Collider() override;

    bool isTrigger() const { return m_isTrigger; }
    void SetTrigger(bool trigger);
    // Friction and bounciness; none uses the defaults of PhysicMaterial.
    const AssetRef<PhysicMaterial>& material() const { return m_material; }
    void SetMaterial(AssetRef<PhysicMaterial> material);

    // The body this collider moves with (the nearest enabled Rigidbody on this object or above it);
    // none for a static collider.
    Rigidbody* attachedRigidbody() const;
    // World-space bounding box of the shape (empty at the object's position before the world has it).
    Bounds bounds() const;

    virtual ColliderKind kind() const = 0;
    // Appends the surface in world space as triangles (clockwise seen from outside): what the nav-mesh
    // baker rasterises. Curved shapes are tessellated.
    virtual void AppendWorldTriangles(std::vector<Vector3>& vertices, std::vector<uint32_t>& indices) const = 0;

    void OnEnabled() final;
    void OnDisabled() final;
    void OnDestroyMarked() final;

protected:
    // A shape parameter changed: the world rebuilds the shape before its next step or query.
    void ShapeChanged();
    // Appends a built-in mesh placed by `localToWorld` (helper of AppendWorldTriangles).
    static void AppendMesh(const std::vector<Vector3>& meshVertices, const std::vector<uint32_t>& meshIndices,
                           const Matrix4x4& localToWorld, std::vector<Vector3>& vertices,
                           std::vector<uint32_t>& indices);

private:
    friend class PhysicsWorld;
    friend struct physics_detail::Access;
    bool m_isTrigger = false;
    AssetRef<PhysicMaterial> m_material;
    PhysicsWorld* m_world = nullptr;
    physics_detail::ColliderRec* m_rec = nullptr;
};

} // namespace propyard
