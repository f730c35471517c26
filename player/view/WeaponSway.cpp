/*
 * Eases the local position each frame towards the rest position plus a clamped offset.
 */
#include "player/view/WeaponSway.h"

namespace propyard {

Vector2 WeaponSway::Offset(float mouseX, float mouseY) const {
    // With value 0.02 and maxAmount 0.06, an axis of 5 gives -0.1, clamped to -0.06.
    return {Maths::Clamp(-mouseX * value, -maxAmount, maxAmount),
            Maths::Clamp(-mouseY * value, -maxAmount, maxAmount)};
}

void WeaponSway::OnFrame() {
    const Vector2 m = Offset(input().GetAxis("Mouse X"), input().GetAxis("Mouse Y"));
    const Vector3 target = Vector3(m.x, m.y, 0) + initialPosition;
    transform().SetLocalPosition(
        Vector3::Lerp(transform().localPosition(), target, time().deltaTime() * smooth));
}

} // namespace propyard
