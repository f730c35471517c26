/*
 * Finds the parent's body at start and connects this object's joint to it.
 */
#include "sandbox/forces/JointParent.h"
#include "platform/engine/physics/ConfigurableJoint.h"

namespace propyard {

void JointParent::OnStarted() {
    Transform* parent = transform().parent();
    // Without a parent, the fields and the joint stay as they were.
    if (!parent) return;
    test = &parent->object();
    connected = parent->object().GetComponent<Rigidbody>();
    if (auto* joint = GetComponent<ConfigurableJoint>()) joint->SetConnectedBody(connected.get());
}

} // namespace propyard
