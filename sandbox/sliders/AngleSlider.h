#pragma once
// A slider that sets the physics gun's snapping grid (SnapRotationDegrees) and shows the value in the
// first text among its children. The grid changes only when the slider moves, not at start.
#include "platform/engine.h"

namespace propyard {

class Slider;
class Text;
class PhysicsGunInteractionBehavior;

class AngleSlider : public Component {
public:
    Ref<Slider> _slider;
    Ref<Text> _sliderText;
    Ref<PhysicsGunInteractionBehavior> _guncontroller;

    void OnSliderUpdated(float value);
    void UpdateText(float value);

    void OnStarted() override;
};

} // namespace propyard
