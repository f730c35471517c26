#pragma once
// What the liquid ammo display drives: an object whose drawn liquid can be set to a fill level. The
// sandbox's LiquidContainer is the one kind; the display knows only this contract.
#include "platform/engine.h"

namespace propyard {

class LiquidLevel : public Component {
public:
    // The level's meaning and range are those of the object's liquid shader (0 empty .. 1 full).
    virtual void ChangeLiquidAmount(float liquidAmount) = 0;
};

} // namespace propyard
