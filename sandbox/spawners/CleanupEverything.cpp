/*
 * Finds the objects with a tag, announces their removal to WorldEdits if there is one, then
 * destroys them.
 */
#include "sandbox/spawners/CleanupEverything.h"
#include "common/WorldEdits.h"

namespace propyard {

void CleanupEverything::CleanUpButton(std::string tag) {
    const std::vector<SceneObject*> found = scene().FindAllWithTag(tag);
    // Comes before the loop so that WorldEdits is told while the objects still exist.
    if (WorldEdits* edits = WorldEdits::Of(engine()); edits && !found.empty())
        edits->WillRemove(found, tag == "Physics" ? "clear props" : tag == "Balloon" ? "pop balloons" : "clear " + tag);
    for (SceneObject* o : found)
        scene().Destroy(*o);
}

} // namespace propyard
