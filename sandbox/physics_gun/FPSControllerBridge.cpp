#include "sandbox/physics_gun/FPSControllerBridge.h"
#include "platform/engine/character/FirstPersonController.h"
#include "sandbox/physics_gun/PhysicsGunInteractionBehavior.h"

namespace propyard {

void FPSControllerBridge::OnStarted() {
    _fpsController = scene().FindObjectOfType<FirstPersonController>();
    if (!_fpsController) {
        log().Error("FPSControllerBridge is missing FirstPersonController", this);
        return;
    }
    if (auto* gun = scene().FindObjectOfType<PhysicsGunInteractionBehavior>())
        gun->OnRotation.AddListener(this, [this](bool rotation) { OnRotation(rotation); });
}

void FPSControllerBridge::OnRotation(bool rotation) {
    if (_fpsController) _fpsController->LockRotation = rotation;
}

} // namespace propyard
