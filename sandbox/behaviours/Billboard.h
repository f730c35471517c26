#pragma once
// Turns its object's front towards a camera every frame (sprites, signs): it looks at the camera and
// then turns half round about its own up axis. Without a camera set, the first camera of the scene is
// taken; with none at all nothing happens.
#include "platform/engine.h"
#include "platform/engine/render/Camera.h"

namespace propyard {

class Billboard : public Component {
public:
    Ref<Camera> cam;
    void OnFrame() override;
};

} // namespace propyard
