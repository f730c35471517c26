/*
 * Shows the current time scale on the slider at start and applies the values sent later.
 */
#include "sandbox/sliders/TimeScaleSlider.h"
#include "platform/engine/ui/Slider.h"

namespace propyard {

void TimeScaleSlider::OnStarted() {
    // Clamping affects the display only: a scale of 3 on a slider ending at 2 shows 2 and stays 3.
    if (Slider* slider = GetComponent<Slider>())
        slider->SetValueWithoutNotify(Maths::Clamp(time().timeScale(), slider->minValue, slider->maxValue));
}

void TimeScaleSlider::SetTimeScale(float newValue) {
    time().SetTimeScale(newValue);
}

} // namespace propyard
