#pragma once
// Stops the first-person view from turning while the physics gun rotates a held body: the gun's
// OnRotation value goes into the look controller's LockRotation, so look input turns the body instead.
// The look controller is the scene's platform FirstPersonController or, in scenes whose player is the
// sandbox's Controller, that Controller (the one above this object first, else the scene's).
#include "platform/engine.h"

namespace propyard {

class Controller;
class FirstPersonController;

class FPSControllerBridge : public Component {
public:
    Ref<FirstPersonController> _fpsController;
    Ref<Controller> _controller;

    void OnStarted() override;
    // Nothing stays locked once the bridge goes (the gun put away or destroyed).
    void OnDisabled() override;
    void OnRotation(bool rotation);
};

} // namespace propyard
