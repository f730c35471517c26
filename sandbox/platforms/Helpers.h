#pragma once
#include "platform/engine.h"

namespace propyard {

struct Helpers {
    // Sets the layer of `parent`'s object and, depth first in child order, of every descendant.
    static void RecursiveLayerChange(Transform& parent, int layer);
};

} // namespace propyard
