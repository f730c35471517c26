#pragma once
// The voice settings of the client-server mode, on screen while this game's client is connected:
// push-to-talk, voice detection and the classic format (VoiceChat.h), and one mute toggle for each
// other player, named as the player named itself. Every change goes to the preference store at once,
// so it holds in the next session too (a mute by the player's name).
//
// The rows are copies of `rowTemplate` (a Toggle with a Text below it, inactive in the scene), laid
// out below it `rowSpacing` canvas units apart; `emptyText` shows while there is nobody to mute.
#include <vector>
#include "platform/engine.h"

namespace propyard {

class Text;
class Toggle;
class VoiceChatManager;

class VoicePanel : public Component {
public:
    Ref<SceneObject> panel;
    Ref<Toggle> pushToTalk;
    Ref<Toggle> voiceDetection;
    Ref<Toggle> classicOnly;
    Ref<SceneObject> rowTemplate;
    Ref<SceneObject> emptyText;
    float rowSpacing = 52;
    int maxRows = 8;

    void OnStarted() override;
    void OnFrame() override;

    // The players listed, in order (for tests and the scripted runs).
    const std::vector<Ref<VoiceChatManager>>& listed() const { return m_listed; }

private:
    void Refresh();
    struct Row {
        Ref<SceneObject> object;
        Ref<Toggle> toggle;
        Ref<Text> label;
    };
    std::vector<Row> m_rows;
    std::vector<Ref<VoiceChatManager>> m_listed;
    std::vector<Ref<VoiceChatManager>> m_current; // scratch
    bool m_shown = true;
};

} // namespace propyard
