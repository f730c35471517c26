#pragma once
// Menu button: loads a scene by its build index, replacing the current one.
#include "platform/engine.h"

namespace propyard {

class StartGame : public Component {
public:
    // An index outside the build list is refused by the engine with its own error; the scene stays.
    void LoadScene(int Construct) { engine().scenes().LoadScene(Construct); }
};

} // namespace propyard
