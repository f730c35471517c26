/*
 * Turns clip content into a liquid level through a clamped fraction.
 */
#include "player/feedback/LiquidAmmoDisplay.h"

#include "common/LiquidLevel.h"

namespace propyard {

void LiquidAmmoDisplay::UpdateAmount(int current, int max) {
    LiquidLevel* c = Container.get();
    if (!c) return;
    // With the default limits, 15 of 30 gives level 0.5, and 45 of 30 clamps to 1.
    const float fraction = max > 0 ? Maths::Clamp01(float(current) / float(max)) : 0.0f;
    c->ChangeLiquidAmount(Maths::Lerp(MinLiquidAmount, MaxLiquidAmount, fraction));
}

} // namespace propyard
