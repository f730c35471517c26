/*
 * Keeps the listener registered with the audio module while enabled; disabling or destroying it
 * takes it out again.
 */
#include "platform/engine/audio/AudioListener.h"

#include "platform/engine/audio/Audio.h"

namespace propyard {

AudioListener::~AudioListener() {
    if (m_module) m_module->RemoveListener(*this);
}

void AudioListener::OnEnabled() {
    if (AudioModule* m = engine().module<AudioModule>()) m->AddListener(*this);
}

void AudioListener::OnDisabled() {
    if (m_module) m_module->RemoveListener(*this);
}

} // namespace propyard
