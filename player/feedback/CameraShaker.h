#pragma once
// Jolts its object (the camera) briefly: while a shake runs, the local position is the resting one plus
// a random point inside a sphere of the shake's strength; when it ends the object snaps back. Every
// Shake replaces the shake in progress, so rapid fire keeps shaking until `time` after the last shot.
// The parent keeps carrying the camera; the shake is an offset on top.
#include "platform/engine.h"

namespace propyard {

class CameraShaker : public Component {
public:
    // The scene's camera shaker (set when created).
    static CameraShaker* Instance(Engine& engine) { return engine.GetInstance<CameraShaker>(); }

    float m_RemainingShakeTime = 0;
    float m_ShakeStrength = 0;
    Vector3 m_OriginalPosition;

    void Shake(float time, float strength) {
        m_RemainingShakeTime = time;
        m_ShakeStrength = strength;
    }

    void OnCreated() override;
    void OnFrame() override;
};

} // namespace propyard
