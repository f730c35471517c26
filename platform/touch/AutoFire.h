#pragma once
// The aim assist's settings: what it looks for along the player camera's forward ray (the camera
// object tagged `cameraTag`). An object counts when it or one of its parents carries one of
// `detectionTags` and it lies within `detectionRange`; auto-fire triggers once it has been seen for
// `waitTime` seconds in a row. The global on/off switch lives in the kit (SetAutoFire).
#include <string>
#include <vector>
#include "platform/engine/core/Component.h"

namespace propyard {

class AutoFire : public Component {
public:
    std::vector<std::string> detectionTags{"Enemy"};
    float detectionRange = 50;
    float waitTime = 0.5f;
    std::string cameraTag = "MainCamera";

    // Switches the kit's global auto-fire setting (for a toggle bound in data).
    void SetAutoFire(bool on);
};

} // namespace propyard
