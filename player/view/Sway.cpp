/*
 * Eases the local rotation each frame towards the rest rotation turned by look input.
 */
#include "player/view/Sway.h"

namespace propyard {

void Sway::UpdateSway() {
    float x = input().GetAxis("Mouse X");
    float y = input().GetAxis("Mouse Y");
    // With zero input both turns are identity, leaving the rest rotation as target.
    if (!isMine) x = y = 0;
    const Quaternion a = Quaternion::AngleAxis(-intensity * x, Vector3::up());
    const Quaternion b = Quaternion::AngleAxis(intensity * y, Vector3::right());
    const Quaternion target = origin_rotation * a * b;
    transform().SetLocalRotation(
        Quaternion::Lerp(transform().localRotation(), target, time().deltaTime() * smooth));
}

} // namespace propyard
