#include "sandbox/spawners/SpawnBall.h"
#include "sandbox/spawners/SpawnPrefab.h"

namespace propyard {

void SpawnBall::OnStarted() {
    player = scene().FindWithTag("Player");
}

void SpawnBall::ButtonInteract() {
    const Template* balls[] = {Ball1.get(), Ball2.get(), Ball3.get()};
    SpawnInFront(scene(), player.get(), balls[random().Range(0, 3)], 2.0f);
}

} // namespace propyard
