/*
 * Counts a shake down frame by frame, drawing a fresh random offset from the stored resting
 * position each time, so offsets never accumulate.
 */
#include "player/feedback/CameraShaker.h"

namespace propyard {

void CameraShaker::OnCreated() {
    engine().SetInstance(this);
    // Captured once: a later change to the local position is overwritten by the next shake.
    m_OriginalPosition = transform().localPosition();
}

void CameraShaker::OnFrame() {
    if (m_RemainingShakeTime <= 0) return; // resting: the position is left alone
    m_RemainingShakeTime -= time().deltaTime();
    if (m_RemainingShakeTime > 0)
        transform().SetLocalPosition(m_OriginalPosition + random().insideUnitSphere() * m_ShakeStrength);
    else
        transform().SetLocalPosition(m_OriginalPosition);
}

} // namespace propyard
