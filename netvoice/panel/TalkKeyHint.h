#pragma once
// A help line that names the talk key: the Text on this object shows `text` with "{key}" replaced by
// the player's own talk key (VoiceChat::talkKey, chosen on the voice panel) or, without one, by the
// talk button's keys in the key map ("T"). Follows every change of the voice settings.
#include <string>
#include "platform/engine.h"

namespace propyard {

class TalkKeyHint : public Component {
public:
    std::string text = "{key}: talk";

    void OnStarted() override;
    // The line as it reads now.
    std::string Line() const;

private:
    void Show();
};

} // namespace propyard
