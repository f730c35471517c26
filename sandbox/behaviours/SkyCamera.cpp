#include "sandbox/behaviours/SkyCamera.h"

namespace propyard {

void SkyCamera::OnAfterFrame() {
    // Looked up again once that camera is gone, or switched off (its player waits while a newer one is
    // played).
    if (m_FollowsMain && PlayerCamera && !PlayerCamera->isActiveAndEnabled()) PlayerCamera = nullptr;
    if (!PlayerCamera) {
        m_FollowsMain = true;
        // A camera taken up here comes from a template made for scenes without a sky: it clears to the
        // sky colour, which would hide this camera's picture, so it draws over it instead.
        PlayerCamera = Camera::main(scene());
        if (PlayerCamera && PlayerCamera->clearFlags == CameraClearFlags::Skybox)
            PlayerCamera->clearFlags = CameraClearFlags::Depth;
    }
    if (!PlayerCamera || !SkyboxLocation) return;
    if (Camera* own = GetComponent<Camera>(); own && own->fieldOfView != PlayerCamera->fieldOfView)
        own->fieldOfView = PlayerCamera->fieldOfView;
    const Transform& player = PlayerCamera->transform();
    transform().SetPositionAndRotation(SkyboxLocation->position() + player.position() * scaleFloat,
                                       player.rotation());
}

} // namespace propyard
