/*
 * Makes the slider and button components known by name to a type registry, with the fields a scene
 * can set and the operations its events can call.
 */
#include "sandbox/sliders/SliderTypes.h"
#include "platform/engine/core/Reflect.h"
#include "platform/engine/ui/Slider.h"
#include "platform/engine/ui/Text.h"
#include "sandbox/physics_gun/PhysicsGunInteractionBehavior.h"
#include "sandbox/sliders/AngleSlider.h"
#include "sandbox/sliders/SliderScale.h"
#include "sandbox/sliders/TimeScaleSlider.h"
#include "sandbox/sliders/timeSpeed.h"

namespace propyard {

void RegisterSliderTypes(TypeRegistry& r) {
    // Has no slider field, since OnStarted takes the one on the same object.
    ComponentType<TimeScaleSlider>(r, "TimeScaleSlider")
        .Operation("SetTimeScale", &TimeScaleSlider::SetTimeScale);
    ComponentType<timeSpeed>(r, "timeSpeed")
        .Field("timeChange", &timeSpeed::timeChange)
        .Operation("Speed", &timeSpeed::Speed);
    ComponentType<SliderScale>(r, "SliderScale")
        .Field("slider", &SliderScale::slider)
        .Field("sliderValue", &SliderScale::sliderValue)
        .Operation("slideScale", &SliderScale::slideScale);
    // Lists no fields: OnStarted finds the slider, the label and the gun itself, overwriting
    // whatever they held.
    ComponentType<AngleSlider>(r, "AngleSlider")
        .Operation("OnSliderUpdated", &AngleSlider::OnSliderUpdated)
        .Operation("UpdateText", &AngleSlider::UpdateText);
}

} // namespace propyard
