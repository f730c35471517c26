/*
 * Pushes the body once at start; the negative kPush reverses the up axis.
 */
#include "sandbox/forces/Addforce.h"
#include "platform/engine/physics/Rigidbody.h"

namespace propyard {

void Addforce::OnStarted() {
    if (Rigidbody* rb = GetComponent<Rigidbody>()) rb->AddForce(transform().up() * kPush, ForceMode::Force);
}

} // namespace propyard
