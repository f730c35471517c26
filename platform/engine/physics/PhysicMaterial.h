#pragma once
// Surface properties of colliders, a data asset: {"type": "PhysicMaterial", "dynamicFriction": 0.6,
// "staticFriction": 0.6, "bounciness": 0, "frictionCombine": "Average", "bounceCombine": "Average"}.
// Two touching colliders combine their values with the mode of higher priority among the two
// (Maximum > Multiply > Minimum > Average). A collider without a material uses these defaults.
#include "platform/engine/core/Assets.h"

namespace propyard {

enum class PhysicMaterialCombine { Average = 0, Minimum = 1, Multiply = 2, Maximum = 3 };

class PhysicMaterial : public DataAsset {
public:
    float dynamicFriction = 0.6f;
    float staticFriction = 0.6f; // the solver has one friction coefficient: the larger of the two is used
    float bounciness = 0.0f;     // 0 .. 1
    PhysicMaterialCombine frictionCombine = PhysicMaterialCombine::Average;
    PhysicMaterialCombine bounceCombine = PhysicMaterialCombine::Average;

    // The effective values, clamped to their ranges.
    float friction() const;
    float restitution() const;
};

} // namespace propyard
