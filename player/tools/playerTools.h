#pragma once
// The tool gun's selected tool, on the player object (an ancestor of the held weapons): "weld",
// "balloon" or "remover". Tool buttons write it; the tool gun compares it on every shot.
#include "platform/engine.h"
#include <string>

namespace propyard {

class playerTools : public Component {
public:
    std::string currentTool = "weld";
};

} // namespace propyard
