#pragma once
// A button that sets the world's time scale to a fixed value (1, real time, by default).
#include "platform/engine.h"

namespace propyard {

class timeSpeed : public Component {
public:
    float timeChange = 1;

    void Speed();
};

} // namespace propyard
