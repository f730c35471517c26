/*
 * Describes the first-person controller to the type registry, so its settings can be reached by
 * name.
 */
#include "platform/engine/character/Character.h"
#include "platform/engine/core/Reflect.h"

namespace propyard {

void RegisterCharacterTypes(TypeRegistry& r) {
    // A second call stops here, before the fields would be added again.
    if (r.Find("FirstPersonController")) return;
    // Each name is plain text beside its member pointer, so renaming a member does not change the
    // registered name.
    ComponentType<FirstPersonController>(r, "FirstPersonController")
        .Field("cameraTransform", &FirstPersonController::cameraTransform)
        .Field("walkSpeed", &FirstPersonController::walkSpeed)
        .Field("jumpSpeed", &FirstPersonController::jumpSpeed)
        .Field("gravityMultiplier", &FirstPersonController::gravityMultiplier)
        .Field("mouseSensitivity", &FirstPersonController::mouseSensitivity)
        .Field("touchSensitivity", &FirstPersonController::touchSensitivity)
        .Field("touchSmoothing", &FirstPersonController::touchSmoothing)
        .Field("pitchLimit", &FirstPersonController::pitchLimit)
        .Field("LockRotation", &FirstPersonController::LockRotation);
}

} // namespace propyard
