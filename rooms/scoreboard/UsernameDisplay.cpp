/*
 * Copies the owner's name into the tag once at start, with an empty text for a view without an
 * owner, and deactivates the object on the owner's own copy.
 */
#include "rooms/scoreboard/UsernameDisplay.h"

namespace propyard {

void UsernameDisplay::OnStarted() {
    RoomView* v = playerView.get();
    if (!v) {
        log().Error("UsernameDisplay has no playerView", this);
        return;
    }
    if (v->IsMine()) object().SetActive(false);
    const PlayerHandle owner = v->owner();
    if (TextMesh* t = text.get()) t->text = owner ? owner->name() : std::string();
}

} // namespace propyard
