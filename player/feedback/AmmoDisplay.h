#pragma once
// A display of the clip mounted on a weapon model. The weapon calls UpdateAmount with the clip content
// and the clip size whenever the clip changes. Variants: TextAmmoDisplay (a number) and
// LiquidAmmoDisplay (a fill level).
#include "platform/engine.h"

namespace propyard {

class AmmoDisplay : public Component {
public:
    virtual void UpdateAmount(int current, int max) = 0;
};

} // namespace propyard
