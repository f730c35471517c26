#include "sandbox/behaviours/SkyCamera.h"

namespace propyard {

void SkyCamera::OnAfterFrame() {
    if (!PlayerCamera) PlayerCamera = Camera::main(scene());
    if (!PlayerCamera || !SkyboxLocation) return;
    if (Camera* own = GetComponent<Camera>(); own && own->fieldOfView != PlayerCamera->fieldOfView)
        own->fieldOfView = PlayerCamera->fieldOfView;
    const Transform& player = PlayerCamera->transform();
    transform().SetPositionAndRotation(SkyboxLocation->position() + player.position() * scaleFloat,
                                       player.rotation());
}

} // namespace propyard
