/*
 * Keeps a joint component registered with the physics world while it is enabled. Changing the
 * connected body marks an existing record for rebuilding, and isBuilt flushes such pending work
 * before it answers.
 */
#include "platform/engine/physics/Joint.h"
#include "platform/engine/physics/detail/BulletWorld.h"

namespace propyard {

using namespace physics_detail;

Joint::~Joint() {
    if (m_world) Access::Impl(*m_world).RemoveJoint(*this);
}

void Joint::OnEnabled() {
    m_world = &Physics(*this);
    Access::Impl(*m_world).AddJoint(*this);
}

void Joint::OnDisabled() {
    if (m_world) Access::Impl(*m_world).RemoveJoint(*this);
}

void Joint::SetConnectedBody(Rigidbody* body) {
    connectedBody = body;
    if (m_world && m_rec) {
        PhysicsWorld::Impl& w = Access::Impl(*m_world);
        m_rec->dirty = true;
        w.jointsDirty = w.needsFlush = true;
    }
}

Rigidbody* Joint::body() const { return GetComponent<Rigidbody>(); }

bool Joint::isBuilt() const {
    if (!m_world || !m_rec) return false;
    Access::Impl(*m_world).Flush();
    // The flush may alter the record, so it is tested again.
    return m_rec && m_rec->inWorld;
}

} // namespace propyard
