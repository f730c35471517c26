#pragma once
// Turns the sandbox player's view so that the crosshair lies on a point, as the look pad or the mouse
// would (the angles take effect in the player's next frame).
#include <cmath>
#include "platform/engine/render/Camera.h"
#include "player/controller/Controller.h"

namespace propyard::test {

inline void AimAt(Controller& player, Vector3 point) {
    const Vector3 d = point - player.MainCamera->transform().position();
    player.m_HorizontalAngle = Maths::Repeat360(std::atan2(d.x, d.z) * Maths::Rad2Deg);
    player.m_VerticalAngle = -std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)) * Maths::Rad2Deg;
}

} // namespace propyard::test
