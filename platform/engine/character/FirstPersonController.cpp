#include "platform/engine/character/FirstPersonController.h"
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/SceneObject.h"
#include "platform/engine/physics/CharacterController.h"
#include "platform/engine/physics/PhysicsWorld.h"
#include "platform/engine/render/Camera.h"
#include "platform/touch.h"

namespace propyard {

void FirstPersonController::OnStarted() {
    m_mover = GetComponent<CharacterController>();
    if (!m_mover)
        log().Error("FirstPersonController needs a CharacterController on its object; it only looks around",
                    this);
    if (!cameraTransform) {
        if (Camera* cam = GetComponentInChildren<Camera>()) cameraTransform = &cam->transform();
    }
    m_yaw = Maths::Repeat360(transform().localEulerAngles().y);
    m_pitch = 0;
    if (cameraTransform) {
        float x = cameraTransform->localEulerAngles().x;
        m_pitch = Maths::Clamp(x > 180 ? x - 360 : x, -pitchLimit, pitchLimit);
    }
    ApplyLook();
}

void FirstPersonController::SetLook(float yaw, float pitch) {
    m_yaw = Maths::Repeat360(yaw);
    m_pitch = Maths::Clamp(pitch, -pitchLimit, pitchLimit);
    ApplyLook();
}

void FirstPersonController::ApplyLook() {
    // Written only on change: a moved transform is picked up again by physics.
    Quaternion body = Quaternion::Euler(0, m_yaw, 0);
    if (!(transform().localRotation() == body)) transform().SetLocalRotation(body);
    if (cameraTransform && &*cameraTransform != &transform()) {
        Quaternion head = Quaternion::Euler(m_pitch, 0, 0);
        if (!(cameraTransform->localRotation() == head)) cameraTransform->SetLocalRotation(head);
    }
}

void FirstPersonController::OnAfterFrame() {
    TouchKit& kit = TouchKit::Of(*this);
    Input& in = input();

    // Look. The touch pad is asked every frame so its smoothing stays current; it also carries the
    // locked mouse, which is therefore read from the axes only while the cursor is locked.
    const Vector2 pad = kit.TouchPadValue(touchSmoothing, 0);
    if (!LockRotation) {
        Vector2 look = in.cursorLocked()
                           ? Vector2(in.GetAxisRaw("Mouse X"), in.GetAxisRaw("Mouse Y")) * mouseSensitivity
                           : pad * touchSensitivity;
        if (look.x != 0 || look.y != 0) {
            m_yaw = Maths::Repeat360(m_yaw + look.x);
            m_pitch = Maths::Clamp(m_pitch - look.y, -pitchLimit, pitchLimit);
        }
    }
    ApplyLook();

    const float dt = time().deltaTime();
    if (!m_mover || dt <= 0) return;

    // Walk along the body's own axes; the stick's diagonals are no faster than straight ahead.
    Vector2 stick = Vector2::ClampMagnitude(kit.JoystickValue(), 1);
    Vector3 walk = (transform().right() * stick.x + transform().forward() * stick.y) * walkSpeed;
    walk.y = 0;

    if (!LockRotation && m_grounded && kit.HasButton("Jump") && kit.GetButtonDown("Jump")) {
        m_verticalSpeed = jumpSpeed;
        m_grounded = false;
    }
    m_verticalSpeed += Physics(*this).gravity().y * gravityMultiplier * dt;
    // On the ground the capsule is also pressed down a little, so it follows ramps and steps down
    // instead of leaving them in small hops.
    constexpr float kGroundPress = 2; // metres per second
    const float down = m_grounded ? kGroundPress * dt : 0;

    CollisionFlags flags = m_mover->Move(walk * dt);
    flags |= m_mover->Move({0, m_verticalSpeed * dt - down, 0});
    m_grounded = HasFlag(flags, CollisionFlags::Below);
    if (m_grounded && m_verticalSpeed < 0) m_verticalSpeed = 0;
    if (HasFlag(flags, CollisionFlags::Above) && m_verticalSpeed > 0) m_verticalSpeed = 0;
}

} // namespace propyard
