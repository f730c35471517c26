/*
 * Switches a player object from its template state to the local player's view once, when the local
 * player starts, and gives the scene camera back when the client side stops.
 */
#include "netvoice/player/LocalPlayerRig.h"

namespace propyard {

void LocalPlayerRig::OnStartLocalPlayer() {
    for (const Ref<Component>& c : localComponents)
        if (Component* component = c.get()) component->SetEnabled(true);
    for (const Ref<SceneObject>& o : localObjects)
        if (SceneObject* object = o.get()) object->SetActive(true);
    for (const Ref<SceneObject>& o : remoteObjects)
        if (SceneObject* object = o.get()) object->SetActive(false);
    if (sceneCamera.empty()) return;
    // Only a camera that was active is remembered, so OnStopClient does not switch on one that was
    // already off. On copies that never ran this, m_putAway is empty and nothing happens there.
    if (SceneObject* camera = scene().Find(sceneCamera); camera && camera->activeSelf()) {
        camera->SetActive(false);
        m_putAway = camera;
    }
}

void LocalPlayerRig::OnStopClient() {
    // The player left (a stop, a lost connection): the scene's view comes back.
    if (SceneObject* camera = m_putAway.get()) camera->SetActive(true);
}

} // namespace propyard
