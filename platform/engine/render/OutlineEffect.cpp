/*
 * Keeps the list of markers to outline, without duplicates when they are added here, and drops
 * entries whose marker no longer exists.
 */
#include "platform/engine/render/OutlineEffect.h"
#include "platform/engine/render/Outline.h"

#include <algorithm>

namespace propyard {

void OutlineEffect::AddOutline(Outline& marker) {
    if (!HasOutline(marker)) outlined.emplace_back(&marker);
}

void OutlineEffect::RemoveOutline(Outline& marker) {
    // Also clears dead entries, so the list may shrink even when this marker was absent.
    std::erase_if(outlined, [&](const Ref<Outline>& r) { return r.get() == &marker || !r; });
}

bool OutlineEffect::HasOutline(const Outline& marker) const {
    return std::any_of(outlined.begin(), outlined.end(), [&](const Ref<Outline>& r) { return r.get() == &marker; });
}

const std::vector<Ref<Outline>>& OutlineEffect::outlines() {
    std::erase_if(outlined, [](const Ref<Outline>& r) { return !r; });
    return outlined;
}

} // namespace propyard
