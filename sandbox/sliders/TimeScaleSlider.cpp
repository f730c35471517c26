#include "sandbox/sliders/TimeScaleSlider.h"

namespace propyard {

void TimeScaleSlider::SetTimeScale(float newValue) {
    time().SetTimeScale(newValue);
}

} // namespace propyard
