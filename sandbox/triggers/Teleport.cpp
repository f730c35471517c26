#include "sandbox/triggers/Teleport.h"

namespace propyard {

void Teleport::OnFrame() { thePlayer = m_findPlayer.Get(scene()); }

void Teleport::MovePlayer() {
    SceneObject* player = thePlayer.get();
    Transform* target = teleportTarget.get();
    if (!player || !target) return;
    player->transform().SetPosition(target->position());
}

} // namespace propyard
