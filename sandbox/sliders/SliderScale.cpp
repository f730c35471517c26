/*
 * Copies the slider's value to all three axes of the local scale; without a slider the scale stays
 * untouched.
 */
#include "sandbox/sliders/SliderScale.h"
#include "platform/engine/ui/Slider.h"

namespace propyard {

void SliderScale::OnPhysicsStep() {
    if (!slider) return;
    sliderValue = slider->value();
    slideScale();
}

void SliderScale::slideScale() {
    transform().SetLocalScale({sliderValue, sliderValue, sliderValue});
}

} // namespace propyard
