#pragma once
// A box collider: `size` (local units, default 1 x 1 x 1) centred on `center` in the object's space.
#include "platform/engine/physics/Collider.h"

namespace propyard {

class BoxCollider final : public Collider {
public:
    Vector3 center() const { return m_center; }
    void SetCenter(Vector3 c);
    Vector3 size() const { return m_size; }
    void SetSize(Vector3 s);

    ColliderKind kind() const override { return ColliderKind::Box; }
    void AppendWorldTriangles(std::vector<Vector3>& vertices, std::vector<uint32_t>& indices) const override;

private:
    Vector3 m_center;
    Vector3 m_size{1, 1, 1};
};

} // namespace propyard
