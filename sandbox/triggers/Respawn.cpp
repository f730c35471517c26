/*
 * Looks the spawn point up once at start but reads its position at each press, so a point that
 * moves is followed.
 */
#include "sandbox/triggers/Respawn.h"

namespace propyard {

void Respawn::OnStarted() { spawnPoint = scene().FindWithTag("SpawnPoint"); }

void Respawn::ButtonPressSpawn() {
    SceneObject* at = spawnPoint.get();
    if (!at || !playerRespawn) return;
    scene().Instantiate(*playerRespawn, at->transform().position(), Quaternion::identity());
}

} // namespace propyard
