/*
 * Pushes the object's body once, along the up axis it has at start.
 */
#include "sandbox/forces/AddForceRebar.h"
#include "platform/engine/physics/Rigidbody.h"

namespace propyard {

void AddForceRebar::OnStarted() {
    if (Rigidbody* rb = GetComponent<Rigidbody>()) rb->AddForce(transform().up() * kPush, ForceMode::Force);
}

} // namespace propyard
