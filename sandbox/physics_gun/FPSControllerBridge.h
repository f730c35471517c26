#pragma once
// Stops the first-person view from turning while the physics gun rotates a held body: the gun's
// OnRotation value goes into the controller's LockRotation, so look input turns the body instead.
#include "platform/engine.h"

namespace propyard {

class FirstPersonController;

class FPSControllerBridge : public Component {
public:
    Ref<FirstPersonController> _fpsController;

    void OnStarted() override;
    void OnRotation(bool rotation);
};

} // namespace propyard
