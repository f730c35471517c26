#include "sandbox/triggers/Respawn.h"

namespace propyard {

void Respawn::OnStarted() { spawnPoint = scene().FindWithTag("SpawnPoint"); }

void Respawn::ButtonPressSpawn() {
    SceneObject* at = spawnPoint.get();
    if (!at || !playerRespawn) return;
    // One player at a time: while the last one lives (an object named as the template's root, the name
    // the teleporters look for too), a press brings nobody, instead of a second player beside it.
    if (scene().Find(playerRespawn->root().name())) return;
    scene().Instantiate(*playerRespawn, at->transform().position(), Quaternion::identity());
}

} // namespace propyard
