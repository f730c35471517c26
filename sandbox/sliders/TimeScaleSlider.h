#pragma once
// Sets the world's time scale from a slider's value-changed event (bound in the scene). The time scale
// outlives scenes (slowed in the sandbox, it stays slow through the menu and back), so a slider on the
// same object starts at the scale in force, without sending it.
#include "platform/engine.h"

namespace propyard {

class TimeScaleSlider : public Component {
public:
    // Passed on unchecked: the slider's range is the only bound.
    void SetTimeScale(float newValue);
    void OnStarted() override;
};

} // namespace propyard
