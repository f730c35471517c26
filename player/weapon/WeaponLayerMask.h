#pragma once
// Carries the layer mask that a weapon's rays use; placed on the weapon object. The weapon copies it
// into its own `layerMask` when it is created.
#include "platform/engine.h"

namespace propyard {

class WeaponLayerMask : public Component {
public:
    LayerMask layerMask = LayerMask(Layers::kDefaultQueryMask);
};

} // namespace propyard
