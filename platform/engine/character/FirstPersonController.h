#pragma once
// A first-person walker on the character-capsule mover (CharacterController) of its object: the object
// turns about the vertical axis (yaw), its head transform tilts (pitch), and the capsule walks, falls
// and jumps.
//
// Input, all through the on-screen controls kit so keys, fingers and the mouse act alike:
//   look   while the cursor is locked (the kit's cursor-lock key, M by default): "Mouse X"/"Mouse Y"
//          x mouseSensitivity degrees; otherwise the kit's touch pad (a finger, or the free mouse
//          dragging on the screen, or a gamepad's right stick) x touchSensitivity degrees
//   walk   the kit's movement joystick (W A S D by default, a finger on the stick, a gamepad's left stick)
//   jump   the virtual button "Jump" (E by default), only on the ground
// While LockRotation is set the controller neither turns the view from look input nor reads the jump
// button: another component (the physics gun's bridge) uses the look input meanwhile. Walking goes on.
//
// Everything happens after the frame's per-frame handlers (OnAfterFrame), so a lock set during the
// frame applies to that frame's input, whatever the order of the components.
#include "platform/engine/core/Component.h"
#include "platform/engine/core/Ref.h"
#include "platform/engine/math/Math.h"

namespace propyard {

class CharacterController;

class FirstPersonController : public Component {
public:
    // The head: carries the pitch (and the camera). The first camera's object below this one when unset.
    Ref<Transform> cameraTransform;
    float walkSpeed = 5;          // metres per second at full stick
    float jumpSpeed = 5;          // upward speed a jump gives, metres per second
    float gravityMultiplier = 1;  // times the physics world's gravity
    float mouseSensitivity = 2;   // degrees per unit of "Mouse X"/"Mouse Y" (the locked cursor)
    float touchSensitivity = 100; // degrees per unit of the kit's touch-pad value
    float touchSmoothing = 10;    // the smoothing asked of the touch pad
    float pitchLimit = 89;        // degrees above and below the horizon
    bool LockRotation = false;

    // Yaw in [0, 360) and pitch in [-pitchLimit, pitchLimit], degrees (positive pitch looks down).
    float yaw() const { return m_yaw; }
    float pitch() const { return m_pitch; }
    // Turns the view at once.
    void SetLook(float yaw, float pitch);
    // Touching walkable ground after the last move.
    bool isGrounded() const { return m_grounded; }
    // Upward speed, metres per second (negative while falling).
    float verticalSpeed() const { return m_verticalSpeed; }

    void OnStarted() override;
    void OnAfterFrame() override;

private:
    void ApplyLook();

    Ref<CharacterController> m_mover;
    float m_yaw = 0, m_pitch = 0;
    float m_verticalSpeed = 0;
    bool m_grounded = false;
};

} // namespace propyard
