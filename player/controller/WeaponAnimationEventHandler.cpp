/*
 * Resolves the weapon once at creation, but follows the links from weapon to manager to controller
 * to player afresh on each footstep event.
 */
#include "player/controller/WeaponAnimationEventHandler.h"

#include "player/controller/Controller.h"
#include "player/equipment/WeaponManager.h"
#include "player/weapon/Weapon.h"
#include "services/audio/WorldAudioPool.h"

namespace propyard {

void WeaponAnimationEventHandler::OnCreated() {
    m_Owner = GetComponentInParent<Weapon>();
}

void WeaponAnimationEventHandler::PlayFootstep() {
    Weapon* w = m_Owner.get();
    WeaponManager* manager = w ? w->Owner() : nullptr;
    Controller* c = manager ? manager->controller.get() : nullptr;
    // A missing link anywhere in the chain turns the footstep into silence, not an error.
    if (RandomPlayer* p = c ? c->FootstepPlayer.get() : nullptr) p->PlayRandom();
}

} // namespace propyard
