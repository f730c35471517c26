#pragma once
// The cleanup button: destroys every active object carrying a tag (at the end of the frame, so exactly
// the objects tagged at the press), the player too if it carries it.
#include "platform/engine.h"

namespace propyard {

class CleanupEverything : public Component {
public:
    void CleanUpButton(std::string tag);
};

} // namespace propyard
