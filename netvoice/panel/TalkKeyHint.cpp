/*
 * Keeps a help line current: the `changed` event of the voice settings leads to Show, which builds
 * the line afresh and writes it to the Text only if it differs.
 */
#include "netvoice/panel/TalkKeyHint.h"

#include "netvoice/voice/VoiceChat.h"
#include "platform/engine/ui/Text.h"

namespace propyard {

void TalkKeyHint::OnStarted() {
    VoiceChat::Of(*this).changed.AddListener(this, [this] { Show(); });
    Show();
}

std::string TalkKeyHint::Line() const {
    const VoiceChat& chat = VoiceChat::Of(engine());
    std::string key = chat.talkKey();
    if (key.empty()) key = chat.TalkKeyText(chat.talkButton);
    std::string line = text;
    // The search goes on behind the inserted key, so a replacement is never searched again. With
    // the key "T", "{key}: talk" becomes "T: talk".
    for (size_t at = line.find("{key}"); at != std::string::npos; at = line.find("{key}", at + key.size()))
        line.replace(at, 5, key);
    return line;
}

void TalkKeyHint::Show() {
    Text* t = GetComponent<Text>();
    if (!t) return;
    const std::string line = Line();
    if (t->text != line) t->SetText(line);
}

} // namespace propyard
