/*
 * Makes the gun and its two companions known by name to a type registry, so that a scene can set
 * their fields and bind events to their operations. The gun contributes fields only, its four
 * events among them; the companions contribute the operations such events can call. The strings
 * are the names used for lookup, so they must keep matching the data that refers to them even if a
 * C++ member is renamed.
 */
#include "sandbox/physics_gun/PhysicsGunTypes.h"
#include "platform/clientserver.h"
#include "platform/engine/character/FirstPersonController.h"
#include "platform/engine/core/Reflect.h"
#include "platform/engine/render/Camera.h"
#include "platform/engine/ui/Text.h"
#include "sandbox/physics_gun/FPSControllerBridge.h"
#include "sandbox/physics_gun/GUIController.h"
#include "sandbox/physics_gun/PhysicsGunInteractionBehavior.h"

namespace propyard {

// The gun declares this function a friend because the private m_RotationAxis is taken by address
// below; moving that entry into another function would not compile.
void RegisterPhysicsGunTypes(TypeRegistry& r) {
    using G = PhysicsGunInteractionBehavior;
    // Comes first because the gun's entry names NetworkBehaviour as its base.
    RegisterClientServerTypes(r); // the gun's base (once per registry)
    // What the scene sets, and the events its listeners may be bound to; the hold state is the gun's own.
    ComponentType<G, NetworkBehaviour>(r, "PhysicsGunInteractionBehavior")
        .Field("_grabLayer", &G::_grabLayer)
        .Field("_camera", &G::_camera)
        .Field("Rotate", &G::Rotate)
        .Field("SnapRotation", &G::SnapRotation)
        .Field("SwitchAxis", &G::SwitchAxis)
        .Field("RotateZ", &G::RotateZ)
        .Field("RotationSpeedIncrease", &G::RotationSpeedIncrease)
        .Field("ResetRotation", &G::ResetRotation)
        .Field("_laserStartPoint", &G::_laserStartPoint)
        .Field("PlayerTransform", &G::PlayerTransform)
        .Field("_rotationSenstivity", &G::_rotationSenstivity)
        .Field("SnapRotationDegrees", &G::SnapRotationDegrees)
        .Field("_snappedRotationSens", &G::_snappedRotationSens)
        .Field("_rotationSpeed", &G::_rotationSpeed)
        .Field("_rotationTollerance", &G::_rotationTollerance)
        .Field("m_RotationAxis", &G::m_RotationAxis)
        .Field("_scrollWheelSensitivity", &G::_scrollWheelSensitivity)
        .Field("_minObjectDistance", &G::_minObjectDistance)
        .Field("_maxGrabDistance", &G::_maxGrabDistance)
        .Field("OnRotation", &G::OnRotation)
        .Field("OnRotationSnapped", &G::OnRotationSnapped)
        .Field("OnAxisChanged", &G::OnAxisChanged)
        .Field("OnObjectGrabbed", &G::OnObjectGrabbed);
    ComponentType<FPSControllerBridge>(r, "FPSControllerBridge")
        .Operation("OnRotation", &FPSControllerBridge::OnRotation);
    // The gun's event is spelled OnAxisChanged and this operation OnAxisChange, so a binding has
    // to use each name exactly.
    ComponentType<GUIController>(r, "GUIController")
        .Field("_rotationText", &GUIController::_rotationText)
        .Field("_objectAxis", &GUIController::_objectAxis)
        .Operation("OnRotationSnapped", &GUIController::OnRotationSnapped)
        .Operation("OnAxisChange", &GUIController::OnAxisChange)
        .Operation("UpdateText", &GUIController::UpdateText);
}

} // namespace propyard
