/*
 * Passes the current `damage` to an entering object's Health, so an edit counts from the next
 * entry.
 */
#include "sandbox/triggers/DamageOnTrigger.h"

#include "common/Health.h"
#include "platform/engine/physics/Collider.h"

namespace propyard {

void DamageOnTrigger::OnTriggerEnter(Collider& other) {
    if (Health* health = other.object().GetComponent<Health>()) health->TakeDamage(damage);
}

} // namespace propyard
