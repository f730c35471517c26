/*
 * Connects the on-screen voice controls to VoiceChat and keeps a list of mute rows in step with
 * the voices present. OnStarted binds the controls once; after that OnFrame runs the key choice,
 * the key label and the rows by polling, so changes made elsewhere show up too. Refresh gathers
 * the players into m_current, creates rows as needed and then publishes the list as m_listed,
 * which the rows' toggles use to find their player.
 */
#include "netvoice/panel/VoicePanel.h"

#include <algorithm>

#include "netvoice/voice/VoiceChat.h"
#include "netvoice/voice/VoiceChatManager.h"
#include "platform/clientserver.h"
#include "platform/engine/core/Time.h"
#include "platform/engine/input/Input.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/Text.h"
#include "platform/engine/ui/Toggle.h"

namespace propyard {

void VoicePanel::OnStarted() {
    VoiceChat& chat = VoiceChat::Of(*this);
    // The stored value is shown before the listener is added and without notifying, so opening the
    // panel writes no setting back. The member pointer lets one listener body serve the different
    // setters.
    auto bind = [this](const Ref<Toggle>& t, bool on, void (VoiceChat::*set)(bool)) {
        Toggle* toggle = t.get();
        if (!toggle) return;
        toggle->SetIsOnWithoutNotify(on);
        toggle->onValueChanged.AddListener(this, [this, set](bool v) { (VoiceChat::Of(*this).*set)(v); });
    };
    bind(pushToTalk, chat.pushToTalk(), &VoiceChat::SetPushToTalk);
    bind(voiceDetection, chat.voiceDetection(), &VoiceChat::SetVoiceDetection);
    bind(classicOnly, chat.classicOnly(), &VoiceChat::SetClassicOnly);
    bind(talkLatch, chat.talkLatch(), &VoiceChat::SetTalkLatch);
    if (Button* b = talkKey.get())
        b->onClick.AddListener(this, [this] {
            m_choosingKey = true;
            m_chooseFrame = time().frameCount();
            // Clears an earlier refusal. Otherwise Escape within its four seconds would bring the
            // old note back in place of the key's name.
            m_noteUntil = 0;
            ShowKey();
        });
    ShowKey();
    if (SceneObject* t = rowTemplate.get()) t->SetActive(false);
    // A client that loads the scene on joining is connected from its first frame: the panel is shown
    // or hidden from what it is, not from what it was.
    if (SceneObject* p = panel.get()) m_shown = p->activeSelf();
    Refresh();
}

void VoicePanel::OnFrame() {
    if (m_choosingKey) ChooseKey();
    ShowKey(); // the remembered key is put on when the local player starts
    Refresh();
}

void VoicePanel::ChooseKey() {
    if (time().frameCount() == m_chooseFrame) return; // the press that asked is not the answer
    const Input& in = input();
    // Relies on the order of KeyCode: the range ends just before Mouse0, so mouse buttons are not
    // accepted. If several keys go down in one frame, the lowest code wins.
    for (int k = int(KeyCode::A); k < int(KeyCode::Mouse0); ++k) {
        const KeyCode key = KeyCode(k);
        if (!in.GetKeyDown(key)) continue;
        m_choosingKey = false;
        if (key == KeyCode::Escape) return ShowKey();
        std::string error;
        // Waiting has already ended here, so after a refusal the player has to press the button
        // again to try another key.
        if (!VoiceChat::Of(*this).SetTalkKey(KeyName(key), error)) {
            m_note = std::string(KeyName(key)) + " cannot be the talk key: " + error;
            m_noteUntil = time().unscaledTime() + 4;
        }
        return ShowKey();
    }
}

void VoicePanel::ShowKey() {
    Text* label = talkKeyLabel.get();
    if (!label) return;
    VoiceChat& chat = VoiceChat::Of(*this);
    std::string text = m_choosingKey ? "Press the key to talk with (Esc: keep " + chat.TalkKeyText(chat.talkButton) + ")"
                                     : "Talk key: " + chat.TalkKeyText(chat.talkButton) + " (click to change)";
    // While a key is awaited the question takes precedence over a note.
    if (!m_choosingKey && time().unscaledTime() < m_noteUntil) text = m_note;
    if (label->text != text) label->SetText(text);
}

void VoicePanel::Refresh() {
    const bool on = NetworkManager::Of(*this).IsClientConnected();
    if (SceneObject* p = panel.get(); p && on != m_shown) p->SetActive(on);
    m_shown = on;
    // While hidden, the rows and m_listed stay as they were and are brought up to date at the next
    // connection.
    if (!on) return;

    // The other players this game hears: their copies on this client.
    m_current.clear();
    // Gone voices and the player's own are passed over. Players beyond maxRows get no row.
    for (const Ref<VoiceChatManager>& r : VoiceChat::Of(*this).voices()) {
        VoiceChatManager* v = r.get();
        if (v && v->isClient() && !v->isLocalPlayer() && v->identity()->isPlayerObject() &&
            int(m_current.size()) < maxRows)
            m_current.push_back(r);
    }
    SceneObject* tmpl = rowTemplate.get();
    if (SceneObject* e = emptyText.get(); e && e->activeSelf() != m_current.empty()) e->SetActive(m_current.empty());
    if (!tmpl) return;
    // Rows are only ever added: when players leave, the spare rows are hidden below and used again
    // later.
    while (m_rows.size() < m_current.size()) {
        SceneObject& copy = scene().Instantiate(*tmpl, tmpl->transform().parent());
        copy.SetName(tmpl->name() + " " + std::to_string(m_rows.size() + 1));
        Row row{&copy, copy.GetComponentInChildren<Toggle>(true), copy.GetComponentInChildren<Text>(true)};
        if (auto* rt = copy.GetComponent<RectTransform>()) {
            const RectTransform* base = tmpl->GetComponent<RectTransform>();
            // Row 0 lies on the template itself. With 2 columns, spacings of 300 and 52 and `at`
            // 3, the offset is 300 to the right and 52 down. A column count below 1 is taken as 1,
            // which also avoids dividing by zero.
            const int perRow = std::max(columns, 1), at = int(m_rows.size());
            rt->anchoredPosition = base->anchoredPosition +
                                   Vector2{columnSpacing * float(at % perRow), -rowSpacing * float(at / perRow)};
        }
        // The listener keeps the row's index, not a player, because a row can pass from one player
        // to another. The player is looked up in m_listed when the toggle is used, and an index
        // past its end does nothing.
        const std::size_t index = m_rows.size();
        if (Toggle* t = row.toggle.get())
            t->onValueChanged.AddListener(this, [this, index](bool muted) {
                if (index < m_listed.size())
                    if (VoiceChatManager* v = m_listed[index].get()) v->SetMuted(muted);
            });
        m_rows.push_back(std::move(row));
    }
    m_listed = m_current;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        Row& row = m_rows[i];
        SceneObject* o = row.object.get();
        if (!o) continue;
        const bool used = i < m_listed.size();
        if (o->activeSelf() != used) o->SetActive(used);
        if (!used) continue;
        // The reference holds because null entries were filtered out earlier in this same call.
        VoiceChatManager& v = *m_listed[i];
        if (Text* label = row.label.get(); label && label->text != "Mute " + v.playerName()) label->SetText("Mute " + v.playerName());
        // Set without notifying: when a row passes to another player, showing that player's state
        // must not call SetMuted.
        if (Toggle* t = row.toggle.get(); t && t->isOn() != v.muted()) t->SetIsOnWithoutNotify(v.muted());
    }
}

} // namespace propyard
