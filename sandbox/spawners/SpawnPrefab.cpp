#include "sandbox/spawners/SpawnPrefab.h"

namespace propyard {

SceneObject* SpawnInFront(Scene& scene, SceneObject* player, const Template* t, float d) {
    if (!player || !t) return nullptr;
    Transform& p = player->transform();
    return &scene.Instantiate(*t, p.position() + p.forward() * d, p.rotation());
}

void SpawnPrefab::OnFrame() { player = scene().FindWithTag("Player"); }

void SpawnPrefab::ButtonInteract() { SpawnInFront(scene(), player.get(), item.get(), Distance()); }

void SpawnBall::OnStarted() { player = scene().FindWithTag("Player"); }

void SpawnBall::ButtonInteract() {
    const Template* balls[] = {Ball1.get(), Ball2.get(), Ball3.get()};
    SpawnInFront(scene(), player.get(), balls[random().Range(0, 3)], 2.0f);
}

} // namespace propyard
