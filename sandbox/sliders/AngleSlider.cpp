/*
 * Connects a slider to the gun's snapping angle and to a label. Starting looks up all three and
 * shows the slider's present value; from then on the listener passes each change to the gun and
 * the label.
 */
#include "sandbox/sliders/AngleSlider.h"
#include "platform/engine/core/Format.h"
#include "platform/engine/ui/Slider.h"
#include "platform/engine/ui/Text.h"
#include "sandbox/physics_gun/PhysicsGunInteractionBehavior.h"

namespace propyard {

void AngleSlider::OnStarted() {
    _slider = GetComponent<Slider>();
    _sliderText = GetComponentInChildren<Text>();
    _guncontroller = scene().FindObjectOfType<PhysicsGunInteractionBehavior>(true); // also a gun put away
    if (!_slider) return;
    _slider->onValueChanged.AddListener(this, [this](float v) { OnSliderUpdated(v); });
    UpdateText(_slider->value());
}

void AngleSlider::OnSliderUpdated(float value) {
    // Without a gun the label keeps its last text as well.
    if (!_guncontroller) return;
    _guncontroller->SnapRotationDegrees = value;
    UpdateText(value);
}

void AngleSlider::UpdateText(float value) {
    if (_sliderText) _sliderText->SetText(ShortestNumber(value)); // 45 as "45", 22.5 as "22.5"
}

} // namespace propyard
