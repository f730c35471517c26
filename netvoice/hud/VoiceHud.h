#pragma once
// What shows who is talking, on a player's networked object: on the local player's copy a voice meter
// on the HUD while it sends its voice (the bar follows the level), and on the other players' copies a
// speaker icon over the object while its voice is played (turned to the camera that looks). On the
// local player's copy it also shows the on-screen talk button while push-to-talk is on.
#include "platform/clientserver.h"

namespace propyard {

class UiImage;
class VoiceChatManager;

class VoiceHud : public NetworkBehaviour {
public:
    Ref<VoiceChatManager> voice;  // the same object's voice component when unset
    Ref<SceneObject> speakerIcon; // over the object; shown on other players' copies while heard
    Ref<SceneObject> meter;       // the local player's meter; shown while it speaks
    Ref<UiImage> meterFill;       // a filled image: its fill is the level

    void OnStarted() override;
    void OnAfterFrame() override;

private:
    Ref<SceneObject> m_talkButton; // the scene's on-screen button of push-to-talk
    bool m_iconShown = true, m_meterShown = true;
};

} // namespace propyard
