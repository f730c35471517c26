/*
 * Switches the player object's tag between "Enemy" and "Player", refreshing the reference before
 * each change.
 */
#include "sandbox/spawners/DisableAI.h"
#include "player/controller/Controller.h"

namespace propyard {

void DisableAI::DisableAIButton() {
    FollowPlayed();
    if (player) player->SetTag("Enemy");
}

void DisableAI::EnableAIButton() {
    FollowPlayed();
    if (player) player->SetTag("Player");
}

void DisableAI::FollowPlayed() {
    // With no played controller the earlier reference stays, and the buttons act on that.
    if (Controller* played = Controller::Instance(engine())) player = &played->object();
}

} // namespace propyard
