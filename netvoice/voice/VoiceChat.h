#pragma once
// The voice chat of one engine: the player's voice settings, kept in the preference store, and the
// roster of voice components that the relay and the panel go through.
//
//   VoiceChat& chat = VoiceChat::Of(*this);
//   if (chat.pushToTalk()) ...            // "voicePushToTalk": send only while the talk button is held
//   chat.SetMuted("Ada", true);           // "voiceMute:Ada": Ada is not played, in every session
//
// Settings (integers 0/1 in the store, all off by default): "voicePushToTalk"; "voiceTalkLatch" (a
// press of the talk button starts talking and the next one stops, for thumbs that cannot hold TALK
// while they walk and aim); "voiceDetection" (send only what the detector takes for voice, with its
// noise suppression); "voiceClassicOnly" (this game speaks the raw-sample format alone, like a game
// that knows no other: from the next connection on). And a string, "voiceTalkKey": the key that works
// the talk button instead of the scene's (empty: the scene's; the gamepad's binding stays).
// The player's name, which the others see on the mute list, is `localName` when set (the command
// line's --name), else the store's "username".
#include <string>
#include <string_view>
#include <vector>
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/Event.h"
#include "platform/engine/core/Ref.h"

namespace propyard {

class Component;
class VoiceChatManager;

class VoiceChat : public EngineModule {
public:
    explicit VoiceChat(Engine& engine) : m_engine(engine) {}
    // The engine's voice chat (installed on first use; the game installs it with its modules, since
    // a module may not be added while the engine runs its modules' frame work).
    static VoiceChat& Of(Engine& e);
    static VoiceChat& Of(Component& c);

    bool pushToTalk() const;
    void SetPushToTalk(bool on);
    bool talkLatch() const;
    void SetTalkLatch(bool on);
    // The player's talk key ("" for the scene's) and its name as shown ("T").
    std::string talkKey() const;
    // Makes `key` (a key name of Input.h, not a mouse button) the talk button's key and remembers it;
    // false, with the reason in `error` and nothing changed, for an unknown key or one that already
    // means something else here.
    bool SetTalkKey(std::string_view key, std::string& error);
    // Puts the remembered key on `button` in the key map in force (each scene load resets the map); a
    // key that clashes with the scene's map is left out with a warning.
    void ApplyTalkKey(std::string_view button);
    // The talk button's keyboard keys in force, as names ("T"), for the panel.
    std::string TalkKeyText(std::string_view button) const;
    bool voiceDetection() const;
    void SetVoiceDetection(bool on);
    bool classicOnly() const;
    void SetClassicOnly(bool on);
    bool IsMuted(std::string_view playerName) const;
    void SetMuted(std::string_view playerName, bool muted);
    // Raised after any setting changed.
    Event<> changed;

    std::string talkButton = "Talk"; // the virtual button the talk key works (the local player's)
    std::string localName;       // this run's name; empty: the store's "username"
    std::string LocalName() const;

    // Unscaled seconds since the module was made, in double (voice timing needs better than a float).
    double now() const { return m_now; }

    // The voice components of spawned objects, oldest first.
    void Add(VoiceChatManager& v);
    void Remove(VoiceChatManager& v);
    const std::vector<Ref<VoiceChatManager>>& voices();

    void BeginFrame() override;

private:
    int Get(std::string_view key) const;
    void Set(std::string_view key, bool on);
    Engine& m_engine;
    double m_now = 0;
    std::vector<Ref<VoiceChatManager>> m_voices;
};

} // namespace propyard
