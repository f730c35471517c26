#pragma once
// Makes a networked player object's copy fit its engine: the local player's copy gets the camera, the
// ears and the controls, every other copy (other players' objects, and every copy on a server) only
// shows where that player is. The template keeps the local-only components (the walker, the camera,
// the audio listener) disabled and the local-only objects (the crosshair) inactive; on the local
// player's copy this enables and shows them, hides the parts that only others should see (the body the
// camera would sit in) and puts away the scene's own camera (`sceneCamera`, by name: the view shown
// while no player of this game exists) until the player goes.
#include <string>
#include <vector>
#include "platform/clientserver.h"

namespace propyard {

class LocalPlayerRig : public NetworkBehaviour {
public:
    std::vector<Ref<Component>> localComponents; // enabled on the local player's copy only
    std::vector<Ref<SceneObject>> localObjects;  // shown on the local player's copy only
    std::vector<Ref<SceneObject>> remoteObjects; // shown on the other copies only
    std::string sceneCamera = "Overview Camera";

    void OnStartLocalPlayer() override;
    void OnStopClient() override;

private:
    Ref<SceneObject> m_putAway;
};

} // namespace propyard
