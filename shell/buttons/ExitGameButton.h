#pragma once
// Menu button: asks the application to quit (the main loop ends after this frame).
#include "platform/engine.h"

namespace propyard {

class ExitGameButton : public Component {
public:
    void QuitGame() { engine().Quit(); }
};

} // namespace propyard
