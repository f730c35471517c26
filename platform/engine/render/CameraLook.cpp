/*
 * Turns mouse and finger input into a yaw and a pitch, writes them as the object's rotation, then
 * moves the object along the axes that rotation gives. The two angles are read from the transform
 * only in OnStarted and kept from frame to frame, so a rotation set elsewhere later is overwritten
 * by the next OnFrame.
 */
#include "platform/engine/render/CameraLook.h"
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/Transform.h"
#include "platform/engine/render/Renderer.h"

namespace propyard {

void CameraLook::OnStarted() {
    Vector3 e = transform().eulerAngles();
    m_yaw = e.y;
    // Brings angles above 180 below zero, so 350 becomes -10 and fits the -89..89 clamp in
    // OnFrame.
    m_pitch = e.x > 180 ? e.x - 360 : e.x;
}

void CameraLook::OnFrame() {
    Input& in = input();
    Screen* screen = nullptr;
    if (Renderer* r = engine().module<Renderer>()) screen = &r->screen();
    if (lockCursorOnClick) {
        if (in.GetMouseButtonDown(0) && !in.cursorLocked()) {
            in.SetCursorLocked(true);
            if (screen) screen->SetCursorVisible(false);
        } else if (in.GetKeyDown(KeyCode::Escape) && in.cursorLocked()) {
            in.SetCursorLocked(false);
            if (screen) screen->SetCursorVisible(true);
        }
    }
    Vector2 look;
    if (in.cursorLocked() || in.GetMouseButton(1)) look = {in.GetAxis("Mouse X") * sensitivity, in.GetAxis("Mouse Y") * sensitivity};
    if (in.touchCount() > 0) look += in.GetTouch(0).deltaPosition * touchSensitivity;
    m_yaw = Mathf::Repeat360(m_yaw + look.x);
    m_pitch = Mathf::Clamp(m_pitch - look.y, -89.0f, 89.0f);
    transform().SetRotation(Quaternion::Euler(m_pitch, m_yaw, 0));

    float dt = time().unscaledDeltaTime();
    Vector3 move = transform().forward() * in.GetAxis("Vertical") + transform().right() * in.GetAxis("Horizontal");
    if (in.GetKey(KeyCode::E)) move += Vector3::up();
    if (in.GetKey(KeyCode::Q)) move += Vector3::down();
    float speed = moveSpeed * (in.GetKey(KeyCode::LeftShift) ? 3.0f : 1.0f);
    // Forward plus right is 1.41 long and is cut to 1, so diagonals are no faster.
    if (move.sqrMagnitude() > 0) transform().SetPosition(transform().position() + Vector3::ClampMagnitude(move, 1) * speed * dt);
}

} // namespace propyard
