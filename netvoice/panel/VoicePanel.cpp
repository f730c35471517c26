#include "netvoice/panel/VoicePanel.h"

#include "netvoice/voice/VoiceChat.h"
#include "netvoice/voice/VoiceChatManager.h"
#include "platform/clientserver.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/Text.h"
#include "platform/engine/ui/Toggle.h"

namespace propyard {

void VoicePanel::OnStarted() {
    VoiceChat& chat = VoiceChat::Of(*this);
    auto bind = [this](const Ref<Toggle>& t, bool on, void (VoiceChat::*set)(bool)) {
        Toggle* toggle = t.get();
        if (!toggle) return;
        toggle->SetIsOnWithoutNotify(on);
        toggle->onValueChanged.AddListener(this, [this, set](bool v) { (VoiceChat::Of(*this).*set)(v); });
    };
    bind(pushToTalk, chat.pushToTalk(), &VoiceChat::SetPushToTalk);
    bind(voiceDetection, chat.voiceDetection(), &VoiceChat::SetVoiceDetection);
    bind(classicOnly, chat.classicOnly(), &VoiceChat::SetClassicOnly);
    if (SceneObject* t = rowTemplate.get()) t->SetActive(false);
    Refresh();
}

void VoicePanel::OnFrame() { Refresh(); }

void VoicePanel::Refresh() {
    const bool on = NetworkManager::Of(*this).IsClientConnected();
    if (SceneObject* p = panel.get(); p && on != m_shown) p->SetActive(on);
    m_shown = on;
    if (!on) return;

    // The other players this game hears: their copies on this client.
    m_current.clear();
    for (const Ref<VoiceChatManager>& r : VoiceChat::Of(*this).voices()) {
        VoiceChatManager* v = r.get();
        if (v && v->isClient() && !v->isLocalPlayer() && v->identity()->isPlayerObject() &&
            int(m_current.size()) < maxRows)
            m_current.push_back(r);
    }
    SceneObject* tmpl = rowTemplate.get();
    if (SceneObject* e = emptyText.get(); e && e->activeSelf() != m_current.empty()) e->SetActive(m_current.empty());
    if (!tmpl) return;
    while (m_rows.size() < m_current.size()) {
        SceneObject& copy = scene().Instantiate(*tmpl, tmpl->transform().parent());
        copy.SetName(tmpl->name() + " " + std::to_string(m_rows.size() + 1));
        Row row{&copy, copy.GetComponentInChildren<Toggle>(true), copy.GetComponentInChildren<Text>(true)};
        if (auto* rt = copy.GetComponent<RectTransform>()) {
            const RectTransform* base = tmpl->GetComponent<RectTransform>();
            rt->anchoredPosition = base->anchoredPosition - Vector2{0, rowSpacing * float(m_rows.size())};
        }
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
        VoiceChatManager& v = *m_listed[i];
        if (Text* label = row.label.get(); label && label->text != "Mute " + v.playerName()) label->SetText("Mute " + v.playerName());
        if (Toggle* t = row.toggle.get(); t && t->isOn() != v.muted()) t->SetIsOnWithoutNotify(v.muted());
    }
}

} // namespace propyard
