#pragma once
// The ear of the scene, usually on the main camera. Sounds are heard from the position and rotation of
// the most recently enabled listener; without any listener they are heard from the world origin,
// looking along +Z. Master volume and pause live on the AudioModule.
#include "platform/engine/core/Component.h"

namespace propyard {

class AudioModule;

class AudioListener : public Component {
public:
    ~AudioListener() override;
    void OnEnabled() override;
    void OnDisabled() override;

private:
    friend class AudioModule;
    AudioModule* m_module = nullptr;
};

} // namespace propyard
