#include "sandbox/sliders/AngleSlider.h"
#include <charconv>
#include "platform/engine/ui/Slider.h"
#include "platform/engine/ui/Text.h"
#include "sandbox/physics_gun/PhysicsGunInteractionBehavior.h"

namespace propyard {

std::string AngleSlider::FormatValue(float value) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

void AngleSlider::OnStarted() {
    _slider = GetComponent<Slider>();
    _sliderText = GetComponentInChildren<Text>();
    _guncontroller = scene().FindObjectOfType<PhysicsGunInteractionBehavior>();
    if (!_slider) return;
    _slider->onValueChanged.AddListener(this, [this](float v) { OnSliderUpdated(v); });
    UpdateText(_slider->value());
}

void AngleSlider::OnSliderUpdated(float value) {
    if (!_guncontroller) return;
    _guncontroller->SnapRotationDegrees = value;
    UpdateText(value);
}

void AngleSlider::UpdateText(float value) {
    if (_sliderText) _sliderText->SetText(FormatValue(value));
}

} // namespace propyard
