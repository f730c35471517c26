/*
 * Looks the tools component up again on each press, so a stale reference is never used; if none is
 * found, nothing is selected.
 */
#include "player/tools/ButtonsTools.h"

#include "player/tools/playerTools.h"

namespace propyard {

void ButtonsTools::ButtonPressTool() {
    SceneObject* target = player.get();
    if (!target) target = scene().FindWithTag("Player");
    pTools = target ? target->GetComponent<playerTools>() : nullptr;
    if (playerTools* t = pTools.get()) t->currentTool = tool;
}

} // namespace propyard
