#include "sandbox/triggers/Teleport.h"

namespace propyard {

void Teleport::OnFrame() { thePlayer = scene().Find(kPlayerName); }

void Teleport::MovePlayer() {
    SceneObject* player = thePlayer.get();
    Transform* target = teleportTarget.get();
    if (!player || !target) return;
    player->transform().SetPosition(target->position());
}

} // namespace propyard
