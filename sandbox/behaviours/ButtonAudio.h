#pragma once
// A click sound for a button: playClip (bound to the button's click in the scene) puts `audioClip` on
// the audio source and plays it from the start.
#include "platform/engine.h"
#include "platform/engine/audio/AudioSource.h"

namespace propyard {

class ButtonAudio : public Component {
public:
    Ref<AudioSource> audioSource;
    AssetRef<AudioClip> audioClip;

    void playClip();
};

} // namespace propyard
