#pragma once
// The display name of the multiplayer rooms, chosen in the lobby: kept in the preference store under
// "username" and given to the room service. The first run proposes "Player " and four digits. A run
// started with --name shows and uses that name for the run and stores nothing.
#include "platform/engine.h"
#include "platform/engine/ui/InputField.h"

namespace propyard {

class PlayerNameManager : public Component {
public:
    Ref<InputField> usernameInput;

    // Bound to the input's value-changed event.
    void OnUsernameInputValueChanged();
    void OnStarted() override;
};

} // namespace propyard
