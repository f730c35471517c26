#pragma once
// Scales its own object uniformly to a slider's value, read every physics step (so the object follows
// the slider at most one step late, and is scaled even while the slider rests).
#include "platform/engine.h"

namespace propyard {

class Slider;

class SliderScale : public Component {
public:
    Ref<Slider> slider;
    float sliderValue = 0;

    void slideScale();

    void OnPhysicsStep() override;
};

} // namespace propyard
