#pragma once
// The respawn button's handler: ButtonPressSpawn creates a new player from `playerRespawn` at the
// object tagged "SpawnPoint" (found at start), facing the world's forward direction. Each press makes
// another player, also while one lives (the newest is then the one played, see Controller); nothing is
// created without a spawn point or a template.
#include "platform/engine.h"

namespace propyard {

class Respawn : public Component {
public:
    AssetRef<Template> playerRespawn;
    Ref<SceneObject> spawnPoint; // found at start

    void OnStarted() override;
    void ButtonPressSpawn();
};

} // namespace propyard
