#include "sandbox/triggers/DamageOnTrigger.h"

#include "platform/engine/physics/Collider.h"
#include "sandbox/triggers/Health.h"

namespace propyard {

void DamageOnTrigger::OnTriggerEnter(Collider& other) {
    if (Health* health = other.object().GetComponent<Health>()) health->TakeDamage(damage);
}

} // namespace propyard
