/*
 * Hides the spawn markers and hands out a random one for each new character.
 */
#include "rooms/room/SpawnManager.h"

#include "platform/roomservice.h"

namespace propyard {

void Spawnpoint::OnCreated() {
    if (SceneObject* g = graphics.get()) g->SetActive(false);
}

void SpawnManager::OnCreated() {
    engine().SetInstance(this);
    const PlayerHandle local = RoomService::Of(*this).LocalPlayer();
    // Two games drawing the same number still get different seeds with actor numbers 1 and 2;
    // without a local player nothing is added.
    m_random.Seed(random().NextUInt() +
                  0x9E3779B97F4A7C15ULL * std::uint64_t(local ? local->actorNumber() : 0));
    std::vector<Spawnpoint*> found;
    object().GetComponentsInChildren(found);
    spawnpoints.assign(found.begin(), found.end());
}

Transform& SpawnManager::GetSpawnpoint() {
    // Drops points destroyed since the last draw, so the index below cannot pick one.
    std::erase_if(spawnpoints, [](const Ref<Spawnpoint>& s) { return !s; });
    if (spawnpoints.empty()) {
        if (!m_warned)
            log().Error("SpawnManager has no Spawnpoint on its object or below it: players start at the "
                        "spawn manager's position",
                        this);
        m_warned = true;
        return transform();
    }
    // The upper bound is exclusive: four points give 0 to 3.
    const int i = m_random.Range(0, int(spawnpoints.size()));
    return spawnpoints[size_t(i)]->transform();
}

} // namespace propyard
