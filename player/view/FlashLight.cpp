/*
 * Turns accepted key presses into Switch calls, each starting the FailSafe sequence that later
 * lifts the lock.
 */
#include "player/view/FlashLight.h"

#include "platform/engine/audio/AudioSource.h"
#include "platform/touch.h"

namespace propyard {

Sequence FlashLight::FailSafe() {
    co_await WaitSeconds{kLockTime};
    failSafe = false;
}

void FlashLight::Switch(bool on) {
    // Must be set before control returns to OnFrame, whose second test would otherwise undo the
    // switch.
    failSafe = true;
    if (SceneObject* light = lightSource.get()) light->SetActive(on);
    if (AudioSource* click = clickSound.get()) click->Play();
    isOn = on;
    StartSequence(FailSafe());
}

void FlashLight::OnFrame() {
    if (!TouchKit::Of(*this).GetButtonDown("FKey")) return;
    if (!isOn && !failSafe) Switch(true);
    if (isOn && !failSafe) Switch(false); // not reached by the press that just switched it on
}

} // namespace propyard
