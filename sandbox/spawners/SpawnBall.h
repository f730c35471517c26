#pragma once
// The ball button: creates one of three ball templates, drawn at random, 2 units ahead of the player
// with the player's rotation. The player (tagged "Player") is looked up once, when the component
// starts, so the button keeps working while the player is tagged "Enemy"; once that player is gone (a
// respawned player is a new object) a press looks for the object tagged "Player" again. An empty slot
// drawn makes that press create nothing.
#include "platform/engine.h"

namespace propyard {

class SpawnBall : public Component {
public:
    Ref<SceneObject> player;
    AssetRef<Template> Ball1, Ball2, Ball3;

    void OnStarted() override;
    void ButtonInteract();
};

} // namespace propyard
