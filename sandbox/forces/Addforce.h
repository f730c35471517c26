#pragma once
// A single hard push against its object's up axis when it starts (a launch or a drop): the force
// up x -7000 over one physics step, a momentum change of 140 units at a 0.02 s step. Nothing without a
// rigid body on the object.
#include "platform/engine.h"

namespace propyard {

class Addforce : public Component {
public:
    static constexpr float kPush = -7000;
    void OnStarted() override;
};

} // namespace propyard
