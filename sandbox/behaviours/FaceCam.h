#pragma once
// Keeps its object in the orientation of the player's camera (the camera on the object tagged
// "PlayerCam"), so labels stay parallel to the screen. It turns after all per-frame updates, when the
// camera has moved for the frame.
#include "platform/engine.h"
#include "platform/engine/render/Camera.h"

namespace propyard {

class FaceCam : public Component {
public:
    Ref<Camera> m_Camera;
    void OnFrame() override;
    void OnAfterFrame() override;
};

} // namespace propyard
