#pragma once
// The AI toggle: AI characters recognise the player by the tag "Player"; retagging the player "Enemy"
// hides it from them. Nothing else is switched. With several players (RESPAWN while alive, or after
// the player set in the scene died) the buttons retag the one played.
#include "platform/engine.h"

namespace propyard {

class DisableAI : public Component {
public:
    Ref<SceneObject> player;
    void DisableAIButton();
    void EnableAIButton();

private:
    void FollowPlayed(); // `player` becomes the played player, when there is one
};

} // namespace propyard
