/*
 * Applies one layer to a whole subtree by recursion, which ends at childless transforms.
 */
#include "sandbox/platforms/Helpers.h"

namespace propyard {

void Helpers::RecursiveLayerChange(Transform& parent, int layer) {
    parent.object().SetLayer(layer);
    for (Transform* child : parent.children())
        RecursiveLayerChange(*child, layer);
}

} // namespace propyard
