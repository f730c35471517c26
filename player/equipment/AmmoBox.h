#pragma once
// An ammo pickup: a trigger volume (on the layer "PlayerCollisionOnly") that gives `amount` rounds of
// `ammoType` to the equipment manager of whatever enters it and then goes. Objects without a
// WeaponManager leave it in place.
#include "platform/engine.h"

namespace propyard {

class AmmoBox : public Component {
public:
    int ammoType = 0;
    int amount = 0;

    void OnTriggerEnter(Collider& other) override;
};

} // namespace propyard
