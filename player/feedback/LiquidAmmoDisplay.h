#pragma once
// Shows the clip as the fill level of a liquid container: the level runs linearly from
// MinLiquidAmount (empty clip) to MaxLiquidAmount (full clip).
#include "player/feedback/AmmoDisplay.h"

namespace propyard {

class LiquidLevel;

class LiquidAmmoDisplay : public AmmoDisplay {
public:
    Ref<LiquidLevel> Container; // the sandbox's LiquidContainer
    float MinLiquidAmount = 0;
    float MaxLiquidAmount = 1;

    // A clip size of 0 or less shows the empty level.
    void UpdateAmount(int current, int max) override;
};

} // namespace propyard
