/*
 * Chooses the invitation address and opens it, or logs a warning and opens nothing when there is
 * none.
 */
#include "shell/buttons/ExternalLink.h"

namespace propyard {

std::string ExternalLink::InvitationAddress() const {
    if (!address.empty()) return address;
    // A project entry that is not a string is treated like a missing one.
    if (const DataValue* shell = engine().project().Find("shell"))
        if (const DataValue* a = shell->Find("communityInvitation"); a && a->isString()) return a->AsString();
    return {};
}

void ExternalLink::OpenDiscord() {
    std::string a = InvitationAddress();
    if (a.empty()) {
        log().Warning("ExternalLink: no community invitation address is set", this);
        return;
    }
    engine().OpenURL(a);
}

} // namespace propyard
