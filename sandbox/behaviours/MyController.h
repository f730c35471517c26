#pragma once
// Switches its target object on 7 seconds of game time after it starts (a car that appears a while
// into the scene). The sequence ends early if this object is switched off or destroyed.
#include "platform/engine.h"

namespace propyard {

class MyController : public Component {
public:
    static constexpr float kDelay = 7.0f;
    Ref<SceneObject> target;

    void OnStarted() override;

private:
    // Waits kDelay seconds of scaled time, then activates `obj`; `seconds` is not used.
    Sequence EnableAfterSeconds(float seconds, Ref<SceneObject> obj);
};

} // namespace propyard
