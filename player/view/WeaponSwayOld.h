#pragma once
// The older form of WeaponSway: the same fields and the same behaviour, kept for scenes that name it.
#include "player/view/WeaponSway.h"

namespace propyard {

class WeaponSwayOld : public WeaponSway {};

} // namespace propyard
