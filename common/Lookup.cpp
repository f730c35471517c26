/*
 * Finds tagged objects by walking the transform hierarchy, upwards in a loop or downwards by
 * recursion, and falls back to a scene-wide search for the player.
 */
#include "common/Lookup.h"

namespace propyard {

SceneObject* FindTagInParents(const Component& c, std::string_view tag) {
    for (Transform* t = &c.transform(); t; t = t->parent())
        if (t->object().CompareTag(tag)) return &t->object();
    return nullptr;
}

SceneObject* FindTagInChildren(const Transform& root, std::string_view tag, bool includeHidden) {
    SceneObject& o = root.object();
    // An inactive object ends the search of its whole branch, since its descendants are inactive
    // in the hierarchy too.
    if (!includeHidden && !o.activeInHierarchy()) return nullptr;
    if (o.CompareTag(tag)) return &o;
    for (Transform* child : root.children())
        if (SceneObject* found = FindTagInChildren(*child, tag, includeHidden)) return found;
    return nullptr;
}

SceneObject* OwnPlayer(const Component& c) {
    if (SceneObject* own = FindTagInParents(c, "Player")) return own;
    return c.scene().FindWithTag("Player");
}

} // namespace propyard
