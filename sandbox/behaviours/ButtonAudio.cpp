/*
 * Puts the clip on the source before playing it; without a source the call does nothing.
 */
#include "sandbox/behaviours/ButtonAudio.h"

namespace propyard {

void ButtonAudio::playClip() {
    if (!audioSource) return;
    audioSource->SetClip(audioClip);
    audioSource->Play();
}

} // namespace propyard
