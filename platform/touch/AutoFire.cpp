/*
 * Passes a component's auto-fire switch on to its engine's kit.
 */
#include "platform/touch.h"

namespace propyard {

void AutoFire::SetAutoFire(bool on) {
    TouchKit::Of(*this).SetAutoFire(on);
}

} // namespace propyard
