/*
 * Keeps a two-entry selection history that moves on only when the current selection differs from
 * the recorded one.
 */
#include "sandbox/behaviours/LastSelected.h"

namespace propyard {

void LastSelected::GetLastGameObjectSelected() {
    if (!eventSystem) return;
    SceneObject* current = eventSystem->currentSelection();
    if (current == currentSelectedGameObject_Recent.get()) return;
    // Copied before the next line overwrites it, or both entries would hold the new selection.
    lastSelectedGameObject = currentSelectedGameObject_Recent;
    currentSelectedGameObject_Recent = current;
}

} // namespace propyard
