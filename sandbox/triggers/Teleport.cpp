#include "sandbox/triggers/Teleport.h"
#include "player/controller/Controller.h"

namespace propyard {

void Teleport::OnFrame() {
    thePlayer = m_findPlayer.Get(scene());
    // With several players of that name, the played one.
    if (Controller* played = Controller::Instance(engine()); played && played->object().name() == kPlayerName)
        thePlayer = &played->object();
}

void Teleport::MovePlayer() {
    SceneObject* player = thePlayer.get();
    Transform* target = teleportTarget.get();
    if (!player || !target) return;
    player->transform().SetPosition(target->position());
}

} // namespace propyard
