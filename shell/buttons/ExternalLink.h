#pragma once
// Menu button: opens the invitation to the game's community chat with the system's handler. The address
// is a setting: the component's `address`, or, when that is empty, "shell.communityInvitation" in the
// project data. The game keeps running whether or not something could open it.
#include <string>
#include "platform/engine.h"

namespace propyard {

class ExternalLink : public Component {
public:
    std::string address;
    void OpenDiscord();
    // The address OpenDiscord opens.
    std::string InvitationAddress() const;
};

} // namespace propyard
