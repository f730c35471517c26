#include "sandbox/spawners/SpawnPrefab.h"
#include "player/controller/Controller.h"

namespace propyard {

SceneObject* SpawnInFront(Scene& scene, SceneObject* player, const Template* t, float d) {
    if (!player || !t) return nullptr;
    Transform& p = player->transform();
    return &scene.Instantiate(*t, p.position() + p.forward() * d, p.rotation());
}

void SpawnPrefab::OnFrame() {
    player = Controller::PlayerFor(*this, nullptr); // the played player when there are several
}

void SpawnPrefab::ButtonInteract() {
    SpawnInFront(scene(), player.get(), item.get(), Distance());
}

} // namespace propyard
