/*
 * Applies the component's preset time scale whenever Speed is called.
 */
#include "sandbox/sliders/timeSpeed.h"

namespace propyard {

void timeSpeed::Speed() {
    time().SetTimeScale(timeChange);
}

} // namespace propyard
