#pragma once
// Sets the world's time scale from a slider's value-changed event (bound in the scene).
#include "platform/engine.h"

namespace propyard {

class TimeScaleSlider : public Component {
public:
    // Passed on unchecked: the slider's range is the only bound.
    void SetTimeScale(float newValue);
};

} // namespace propyard
