#pragma once
// A knock for physical props: on each contact that begins with another collider faster than 2 units
// per second (relative velocity), plays `impactSound` once at a random pitch in 0.7..1 on the first
// audio source of the object or its descendants. Gentler contacts and resting contact make no sound.
#include "platform/engine.h"

namespace propyard {

class AudioClip;
class AudioSource;

class ImpactSound : public Component {
public:
    static constexpr float kMinimumSpeed = 2;

    AssetRef<AudioClip> impactSound;
    Ref<AudioSource> m_Source; // found when created

    void OnCreated() override;
    void OnContactEnter(const Contact& contact) override;
};

} // namespace propyard
