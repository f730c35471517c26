#pragma once
// A single light push along its object's up axis when it starts: the force up x 200 over one physics
// step, a momentum change of 4 units at a 0.02 s step. Nothing without a rigid body on the object.
#include "platform/engine.h"

namespace propyard {

class AddForceRebar : public Component {
public:
    static constexpr float kPush = 200;
    void OnStarted() override;
};

} // namespace propyard
