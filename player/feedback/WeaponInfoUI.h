#pragma once
// The on-screen ammo label: writes "clip/inventory" into the ammo text of the touch kit's weapon slot
// switcher, and offers the overlay a switch for the kit's auto-fire.
#include "platform/engine.h"

namespace propyard {

class WeaponInfoUI : public Component {
public:
    // The most recently enabled one.
    static WeaponInfoUI* Instance(Engine& engine) { return engine.GetInstance<WeaponInfoUI>(); }

    // The text reads "{0}/{1}" with both numbers in decimal ("3/27"). Allocates nothing for counts of
    // the inventory's range.
    void UpdateAmmoAmount(int amount, int magazine);
    void SetAutoFire(bool value);

    void OnEnabled() override;
};

} // namespace propyard
