#pragma once
// Gives the button on its own object the keyboard and controller focus when it starts (the first entry
// of a menu).
#include "platform/engine.h"
#include "platform/engine/ui/Button.h"

namespace propyard {

class AutoSelect : public Component {
public:
    Ref<Button> button;
    void OnStarted() override;
};

} // namespace propyard
