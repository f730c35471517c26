#pragma once
// Switches a light object on and off when the virtual button "FKey" goes down, with a click, and then
// ignores presses for 0.25 s of game time (dropped, not queued; frozen while the time scale is 0).
// Each accepted press flips the light exactly once. The light object's own state at start is the
// scene's; the component does not align it.
//
// A lock pending when the object is switched off ends with it; the lock is released when the object is
// switched on again, so the flashlight never stays dead.
#include "platform/engine.h"

namespace propyard {

class AudioSource;

class FlashLight : public Component {
public:
    static constexpr float kLockTime = 0.25f;

    bool isOn = false;
    Ref<SceneObject> lightSource;
    Ref<AudioSource> clickSound;
    bool failSafe = false; // the lock after a switch

    void OnEnabled() override { failSafe = false; }
    void OnFrame() override;

private:
    void Switch(bool on);
    Sequence FailSafe();
};

} // namespace propyard
