#include "sandbox/spawners/SpawnBall.h"
#include "player/controller/Controller.h"
#include "sandbox/spawners/SpawnPrefab.h"

namespace propyard {

void SpawnBall::OnStarted() {
    player = scene().FindWithTag("Player");
}

void SpawnBall::ButtonInteract() {
    // The player found at start is gone (it died and a new one came) or waits while a newer one is
    // played: the played one is looked up.
    player = Controller::PlayerFor(*this, player.get());
    const Template* balls[] = {Ball1.get(), Ball2.get(), Ball3.get()};
    SpawnInFront(scene(), player.get(), balls[random().Range(0, 3)], 2.0f);
}

} // namespace propyard
