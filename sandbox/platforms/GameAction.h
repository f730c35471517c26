#pragma once
// A scene action that something (a GameTrigger) sets off: one operation, Activated.
#include "platform/engine.h"

namespace propyard {

class GameAction : public Component {
public:
    virtual void Activated() = 0;
};

} // namespace propyard
