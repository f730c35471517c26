#pragma once
// The AI toggle: AI characters recognise the player by the tag "Player"; retagging the player "Enemy"
// hides it from them. Nothing else is switched.
#include "platform/engine.h"

namespace propyard {

class DisableAI : public Component {
public:
    Ref<SceneObject> player;
    void DisableAIButton();
    void EnableAIButton();
};

} // namespace propyard
