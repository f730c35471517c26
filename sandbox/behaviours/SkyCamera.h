#pragma once
// The camera of a far-away miniature sky scene: after all per-frame updates it takes the player
// camera's field of view and rotation and moves to SkyboxLocation + player camera position x
// scaleFloat, so the miniature around SkyboxLocation moves with a fiftieth of the player's parallax.
// Drawn before the player's camera (a lower depth), which then clears only depth. Without a player
// camera set (the player comes from a template the scene cannot point into, and a respawned player's
// camera is a new one) it follows the scene's main camera, looked up again once that one is gone or
// switched off, and turns that camera's sky clear into a depth clear.
#include "platform/engine.h"
#include "platform/engine/render/Camera.h"

namespace propyard {

class SkyCamera : public Component {
public:
    Ref<Camera> PlayerCamera;
    float scaleFloat = 0.02f;
    Ref<Transform> SkyboxLocation;

    void OnAfterFrame() override;

private:
    bool m_FollowsMain = false; // PlayerCamera was taken up here, not set in the scene
};

} // namespace propyard
