#pragma once
// Sets off its actions, in array order, when Trigger is called (bound to a scene event such as a
// button's click). Entries that are none are skipped.
#include "platform/engine.h"
#include "sandbox/platforms/GameAction.h"
#include <vector>

namespace propyard {

class GameTrigger : public Component {
public:
    std::vector<Ref<GameAction>> actions;
    void Trigger();
};

} // namespace propyard
