#pragma once
// On a weapon's animator object: the weapon model's animation events (footsteps of the walk clip) play
// through the FootstepPlayer of the controller that the weapon's owner names.
#include "platform/engine.h"

namespace propyard {

class Weapon;

class WeaponAnimationEventHandler : public Component {
public:
    Ref<Weapon> m_Owner; // the Weapon on this object or above it, found when created

    void PlayFootstep();
    void OnCreated() override;
};

} // namespace propyard
