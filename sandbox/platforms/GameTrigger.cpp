/*
 * Calls Activated on the trigger's present actions directly, before Trigger returns.
 */
#include "sandbox/platforms/GameTrigger.h"

namespace propyard {

void GameTrigger::Trigger() {
    for (auto& a : actions)
        if (GameAction* action = a.get()) action->Activated();
}

} // namespace propyard
