/*
 * Looks for the camera in the frame pass until one is found, then copies its orientation in the
 * after-frame pass.
 */
#include "sandbox/behaviours/FaceCam.h"

namespace propyard {

void FaceCam::OnFrame() {
    if (m_Camera) return;
    if (SceneObject* o = scene().FindWithTag("PlayerCam")) m_Camera = o->GetComponent<Camera>();
}

void FaceCam::OnAfterFrame() {
    if (!m_Camera) return;
    const Transform& c = m_Camera->transform();
    transform().LookAt(transform().position() + c.forward(), c.up());
}

} // namespace propyard
