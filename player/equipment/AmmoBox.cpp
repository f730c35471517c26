/*
 * Grants the rounds before destroying the box, and looks for the manager only on the entering
 * collider's own object, not its parents.
 */
#include "player/equipment/AmmoBox.h"

#include "platform/engine/physics/Collider.h"
#include "player/equipment/WeaponManager.h"

namespace propyard {

void AmmoBox::OnTriggerEnter(Collider& other) {
    if (!object().IsAlive()) return; // taken already in this step
    WeaponManager* manager = other.object().GetComponent<WeaponManager>();
    if (!manager) return;
    manager->ChangeAmmo(ammoType, amount);
    scene().Destroy(object());
}

} // namespace propyard
