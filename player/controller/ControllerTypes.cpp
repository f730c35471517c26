/*
 * Registers three controller components with the type registry, tying string names to their fields
 * and operations. The compiler checks the member pointers but not the strings, so a changed string
 * breaks whatever refers to the old one without a build error. Odd spellings such as "ToogleAim"
 * and "JumpingAudioCLip" are part of those names and must be kept in step with their users.
 */
#include "player/controller/ControllerTypes.h"

#include "common/Health.h"
#include "platform/engine/audio/AudioClip.h"
#include "platform/engine/core/Reflect.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/render/Camera.h"
#include "platform/engine/ui/Text.h"
#include "player/controller/Controller.h"
#include "player/controller/PauseMenu.h"
#include "player/controller/WeaponAnimationEventHandler.h"
#include "player/equipment/WeaponManager.h"
#include "player/weapon/Weapon.h"
#include "services/audio/WorldAudioPool.h"

namespace propyard {

void RegisterControllerTypes(TypeRegistry& r) {
    // Some of these fields are running state. OnStarted overwrites m_VerticalAngle,
    // m_HorizontalAngle and m_Grounded, so values set before it do not last; m_VerticalSpeed,
    // isCrounch and isAiming are not reset there and carry into the first frame.
    ComponentType<Controller>(r, "Controller")
        .Field("MainCamera", &Controller::MainCamera)
        .Field("WeaponCamera", &Controller::WeaponCamera)
        .Field("deadPrefab", &Controller::deadPrefab)
        .Field("CameraPosition", &Controller::CameraPosition)
        .Field("MouseSensitivity", &Controller::MouseSensitivity)
        .Field("PlayerSpeed", &Controller::PlayerSpeed)
        .Field("RunningSpeed", &Controller::RunningSpeed)
        .Field("JumpSpeed", &Controller::JumpSpeed)
        .Field("AimFov", &Controller::AimFov)
        .Field("isNoclip", &Controller::isNoclip)
        .Field("LockRotation", &Controller::LockRotation)
        .Field("hp", &Controller::hp)
        .Field("hpText", &Controller::hpText)
        .Field("FootstepPlayer", &Controller::FootstepPlayer)
        .Field("JumpingAudioCLip", &Controller::JumpingAudioCLip)
        .Field("LandingAudioClip", &Controller::LandingAudioClip)
        .Field("isCrounch", &Controller::isCrounch)
        .Field("isAiming", &Controller::isAiming)
        .Field("m_VerticalSpeed", &Controller::m_VerticalSpeed)
        .Field("m_VerticalAngle", &Controller::m_VerticalAngle)
        .Field("m_HorizontalAngle", &Controller::m_HorizontalAngle)
        .Field("m_Grounded", &Controller::m_Grounded)
        .Operation("ToggleCrouch", &Controller::ToggleCrouch)
        .Operation("ToogleAim", &Controller::ToogleAim)
        .Operation("StopCameraMove", &Controller::StopCameraMove)
        .Operation("CameraMove", &Controller::CameraMove)
        .Operation("PlayFootstep", &Controller::PlayFootstep)
        .Operation("Die", &Controller::Die);
    // Registers an operation and no fields, so the footstep can be called by name but the
    // component offers nothing to set.
    ComponentType<WeaponAnimationEventHandler>(r, "WeaponAnimationEventHandler")
        .Operation("PlayFootstep", &WeaponAnimationEventHandler::PlayFootstep);
    // The paused state is registered as a field beside the operations, so it can be reached by
    // name without calling one of them.
    ComponentType<PauseMenu>(r, "PauseMenu")
        .Field("pauseMenuUI", &PauseMenu::pauseMenuUI)
        .Field("firstSelected", &PauseMenu::firstSelected)
        .Field("isPaused", &PauseMenu::isPaused)
        .Operation("Pause", &PauseMenu::Pause)
        .Operation("Resume", &PauseMenu::Resume)
        .Operation("TogglePause", &PauseMenu::TogglePause);
}

} // namespace propyard
