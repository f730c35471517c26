/*
 * Keeps the player's voice settings in the preference store and the list of voice components, one
 * module per engine. Setters first compare with the stored value, so writing the same setting
 * again raises no event; a real change is stored and then announced through changed. The talk key
 * also has to enter the touch kit's key map, which is asked before the key is stored. BeginFrame
 * advances the clock that voice timing reads.
 */
#include "netvoice/voice/VoiceChat.h"

#include <algorithm>
#include <memory>
#include "netvoice/voice/VoiceChatManager.h"
#include "platform/engine/core/Log.h"
#include "platform/engine/prefs/Preferences.h"
#include "platform/touch.h"

namespace propyard {

namespace {
constexpr std::string_view kMutePrefix = "voiceMute:";
}

VoiceChat& VoiceChat::Of(Engine& e) {
    if (VoiceChat* v = e.module<VoiceChat>()) return *v;
    return e.AddModule(std::make_unique<VoiceChat>(e));
}

VoiceChat& VoiceChat::Of(Component& c) { return Of(c.engine()); }

int VoiceChat::Get(std::string_view key) const { return Prefs(m_engine).GetInt(key); }

void VoiceChat::Set(std::string_view key, bool on) {
    // Any nonzero value counts as on, so a stored 2 is left alone by Set(key, true).
    if ((Get(key) != 0) == on) return;
    Prefs(m_engine).SetInt(key, on ? 1 : 0);
    changed.Invoke();
}

bool VoiceChat::pushToTalk() const { return Get("voicePushToTalk") != 0; }
void VoiceChat::SetPushToTalk(bool on) { Set("voicePushToTalk", on); }
bool VoiceChat::talkLatch() const { return Get("voiceTalkLatch") != 0; }
void VoiceChat::SetTalkLatch(bool on) { Set("voiceTalkLatch", on); }

std::string VoiceChat::talkKey() const { return Prefs(m_engine).GetString("voiceTalkKey"); }

namespace {
KeyCode TalkKeyCode(std::string_view name, std::string& error) {
    // Each refusal fills error and falls through to the final return, so a result of None means
    // that error holds the reason.
    const KeyCode k = KeyFromName(name);
    if (k == KeyCode::None) error = "there is no key named '" + std::string(name) + "'";
    else if (k >= KeyCode::Mouse0 && k <= KeyCode::Mouse4) error = "a mouse button cannot be the talk key";
    else if (k == KeyCode::Escape) error = "Escape pauses the game";
    else return k;
    return KeyCode::None;
}
} // namespace

bool VoiceChat::SetTalkKey(std::string_view key, std::string& error) {
    const KeyCode k = TalkKeyCode(key, error);
    if (k == KeyCode::None) return false;
    // The key map decides first: if it refuses the key, the store is untouched and no event is
    // raised.
    if (!TouchKit::Of(m_engine).SetButtonKeys(talkButton, {k}, error)) return false;
    // The key is already in force by now; only the store and the event are skipped when it was the
    // remembered one.
    if (talkKey() == KeyName(k)) return true;
    Prefs(m_engine).SetString("voiceTalkKey", KeyName(k));
    changed.Invoke();
    return true;
}

void VoiceChat::ApplyTalkKey(std::string_view button) {
    // Remembered so that a later SetTalkKey works on the same button.
    talkButton = std::string(button);
    const std::string key = talkKey();
    if (key.empty()) return;
    std::string error;
    const KeyCode k = TalkKeyCode(key, error);
    if (k == KeyCode::None || !TouchKit::Of(m_engine).SetButtonKeys(button, {k}, error))
        m_engine.log().Warning("Voice: the talk key '" + key + "' is not used here: " + error);
}

std::string VoiceChat::TalkKeyText(std::string_view button) const {
    std::string out;
    // Gamepad bindings and combinations with modifiers are left out; two plain keys read as "T or
    // V".
    for (const KeyBinding& b : TouchKit::Of(m_engine).keyMap().For(button))
        if (b.pad == GamepadButton::Count && b.modifiers.empty()) out += (out.empty() ? "" : " or ") + b.Name();
    return out.empty() ? "none" : out;
}

bool VoiceChat::voiceDetection() const { return Get("voiceDetection") != 0; }
void VoiceChat::SetVoiceDetection(bool on) { Set("voiceDetection", on); }
bool VoiceChat::classicOnly() const { return Get("voiceClassicOnly") != 0; }
void VoiceChat::SetClassicOnly(bool on) { Set("voiceClassicOnly", on); }

bool VoiceChat::IsMuted(std::string_view playerName) const {
    // An empty name would make one store key shared by all nameless players.
    if (playerName.empty()) return false;
    return Get(std::string(kMutePrefix) + std::string(playerName)) != 0;
}

void VoiceChat::SetMuted(std::string_view playerName, bool muted) {
    if (playerName.empty()) return;
    const std::string key = std::string(kMutePrefix) + std::string(playerName);
    if (IsMuted(playerName) == muted) return;
    // Only mutes are kept: an unmuted player leaves nothing behind in the store.
    if (muted) Prefs(m_engine).SetInt(key, 1);
    else Prefs(m_engine).DeleteKey(key);
    changed.Invoke();
}

std::string VoiceChat::LocalName() const {
    return localName.empty() ? Prefs(m_engine).GetString("username") : localName;
}

void VoiceChat::Add(VoiceChatManager& v) {
    // A component that starts both as server and as client adds itself twice; the second call
    // finds it here.
    for (const auto& r : m_voices)
        if (r.get() == &v) return;
    m_voices.emplace_back(&v);
}

void VoiceChat::Remove(VoiceChatManager& v) {
    std::erase_if(m_voices, [&](const Ref<VoiceChatManager>& r) { return !r || r.get() == &v; });
}

// Hands out the list itself, after dropping entries whose component is gone. Adding or removing a
// component while a caller walks it would invalidate that loop.
const std::vector<Ref<VoiceChatManager>>& VoiceChat::voices() {
    std::erase_if(m_voices, [](const Ref<VoiceChatManager>& r) { return !r; });
    return m_voices;
}

void VoiceChat::BeginFrame() { m_now += double(m_engine.time().unscaledDeltaTime()); }

} // namespace propyard
