#pragma once
// The voice settings of the client-server mode, on screen while this game's client is connected:
// push-to-talk, its latching and its key, voice detection and the classic format (VoiceChat.h), and
// one mute toggle for each other player, named as the player named itself. The talk key: a press of
// `talkKey` waits for the next key pressed and makes it the talk key (Escape keeps the one before). Every change goes to the preference store at once,
// so it holds in the next session too (a mute by the player's name).
//
// The rows are copies of `rowTemplate` (a Toggle with a Text below it, inactive in the scene), laid
// out from it in `columns` columns `columnSpacing` canvas units apart, left to right, then the next
// line `rowSpacing` below; `emptyText` shows while there is nobody to mute.
#include <string>
#include <vector>
#include "platform/engine.h"

namespace propyard {

class Button;
class Text;
class Toggle;
class VoiceChatManager;

class VoicePanel : public Component {
public:
    Ref<SceneObject> panel;
    Ref<Toggle> pushToTalk;
    Ref<Toggle> voiceDetection;
    Ref<Toggle> classicOnly;
    Ref<Toggle> talkLatch;
    Ref<Button> talkKey;       // pressed: the next key pressed becomes the talk key
    Ref<Text> talkKeyLabel;    // "Talk key: T", or the question while it waits, or why a key was refused
    Ref<SceneObject> rowTemplate;
    Ref<SceneObject> emptyText;
    float rowSpacing = 52;
    int columns = 1;
    float columnSpacing = 300;
    int maxRows = 8;

    void OnStarted() override;
    void OnFrame() override;

    // Waiting for the key to talk with.
    bool choosingKey() const { return m_choosingKey; }
    // The players listed, in order (for tests and the scripted runs).
    const std::vector<Ref<VoiceChatManager>>& listed() const { return m_listed; }

private:
    void Refresh();
    void ChooseKey();
    void ShowKey();
    bool m_choosingKey = false;
    int m_chooseFrame = -1;
    std::string m_note; // why the key chosen was refused, shown until m_noteUntil (unscaled time)
    float m_noteUntil = 0;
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
