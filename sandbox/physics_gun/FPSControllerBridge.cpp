/*
 * Passes one flag from the physics gun to whichever look controller was found. OnStarted picks the
 * controller first and subscribes to the gun only when there is one; from then on each OnRotation
 * event sets the lock, and disabling the bridge clears it.
 */
#include "sandbox/physics_gun/FPSControllerBridge.h"
#include "platform/engine/character/FirstPersonController.h"
#include "player/controller/Controller.h"
#include "sandbox/physics_gun/PhysicsGunInteractionBehavior.h"

namespace propyard {

void FPSControllerBridge::OnStarted() {
    _fpsController = scene().FindObjectOfType<FirstPersonController>();
    // A FirstPersonController anywhere in the scene wins; the Controller is looked up only without
    // one.
    if (!_fpsController) {
        _controller = GetComponentInParent<Controller>();
        if (!_controller) _controller = scene().FindObjectOfType<Controller>();
    }
    if (!_fpsController && !_controller) {
        log().Error("FPSControllerBridge is missing FirstPersonController", this);
        return;
    }
    // The gun on this object when there is one (each player carries its own), else the scene's.
    PhysicsGunInteractionBehavior* gun = GetComponent<PhysicsGunInteractionBehavior>();
    if (!gun) gun = scene().FindObjectOfType<PhysicsGunInteractionBehavior>();
    if (gun) gun->OnRotation.AddListener(this, [this](bool rotation) { OnRotation(rotation); });
}

void FPSControllerBridge::OnDisabled() { OnRotation(false); }

// Either reference may be empty, so this also works when OnStarted found no controller.
void FPSControllerBridge::OnRotation(bool rotation) {
    if (_fpsController) _fpsController->LockRotation = rotation;
    if (_controller) _controller->LockRotation = rotation;
}

} // namespace propyard
