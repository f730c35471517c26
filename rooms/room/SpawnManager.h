#pragma once
// The spawn points of the game scene. SpawnManager collects the Spawnpoint components on its own
// object and its active descendants when it is created; GetSpawnpoint draws one uniformly. A scene
// without any spawn point is a fault of the scene: an error line names it, and players start at the
// spawn manager's own position.
//
// The draws come from the engine's random source mixed with the local player's actor number: games
// started with the same seed (two windows on one machine) do not send their players to the same
// points.
#include "platform/engine.h"
#include <vector>

namespace propyard {

class Spawnpoint : public Component {
public:
    Ref<SceneObject> graphics; // the marker's visible part, hidden at run time
    void OnCreated() override;
};

class SpawnManager : public Component {
public:
    static SpawnManager* Instance(Engine& engine) { return engine.GetInstance<SpawnManager>(); }
    std::vector<Ref<Spawnpoint>> spawnpoints;

    Transform& GetSpawnpoint();
    void OnCreated() override;

private:
    bool m_warned = false;
    Random m_random;
};

} // namespace propyard
