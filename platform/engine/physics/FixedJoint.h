#pragma once
// A joint that keeps its body at the pose it had relative to the connected body (or the world) when the
// joint was built.
#include "platform/engine/physics/Joint.h"

namespace propyard {

class FixedJoint final : public Joint {};

} // namespace propyard
