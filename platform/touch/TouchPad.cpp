/*
 * Hands the look area to the touch kit whenever it is enabled.
 */
#include "platform/touch.h"

namespace propyard {

void TouchPad::OnEnabled() {
    TouchKit::Of(*this).AddTouchPad(*this);
}

} // namespace propyard
