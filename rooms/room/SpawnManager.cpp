#include "rooms/room/SpawnManager.h"

namespace propyard {

void Spawnpoint::OnCreated() {
    if (SceneObject* g = graphics.get()) g->SetActive(false);
}

void SpawnManager::OnCreated() {
    engine().SetInstance(this);
    std::vector<Spawnpoint*> found;
    object().GetComponentsInChildren(found);
    spawnpoints.assign(found.begin(), found.end());
}

Transform& SpawnManager::GetSpawnpoint() {
    std::erase_if(spawnpoints, [](const Ref<Spawnpoint>& s) { return !s; });
    if (spawnpoints.empty()) {
        if (!m_warned)
            log().Error("SpawnManager has no Spawnpoint on its object or below it: players start at the "
                        "spawn manager's position",
                        this);
        m_warned = true;
        return transform();
    }
    const int i = random().Range(0, int(spawnpoints.size()));
    return spawnpoints[size_t(i)]->transform();
}

} // namespace propyard
