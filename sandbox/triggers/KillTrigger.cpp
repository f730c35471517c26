#include "sandbox/triggers/KillTrigger.h"
#include "player/controller/Controller.h"

namespace propyard {

void KillTrigger::OnTriggerEnter(Collider&) {
    // The player set in the scene is gone (it died and a new one came) or waits while a newer one is
    // played: the played one is looked up.
    player = Controller::PlayerFor(*this, player.get());
    SceneObject* victim = player.get();
    if (!victim) return;
    if (!ragdoll) {
        // Without a body to leave behind the volume does nothing; said once, it is a fault of the scene.
        if (!m_warned) log().Warning("KillTrigger has no ragdoll template", this);
        m_warned = true;
        return;
    }
    const Transform& t = victim->transform();
    scene().Instantiate(*ragdoll, t.position() + t.forward() * 2.0f, t.rotation());
    scene().Destroy(*victim);
}

} // namespace propyard
