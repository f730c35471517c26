/*
 * Reads the status once at start, as reconnecting may already be under way, then follows each
 * reported change.
 */
#include "rooms/room/ConnectionNotice.h"

namespace propyard {

void ConnectionNotice::OnStarted() {
    Show(rooms().status());
}

void ConnectionNotice::OnConnectionStatusChanged(const RoomConnectionStatus& status) {
    Show(status);
}

void ConnectionNotice::Show(const RoomConnectionStatus& status) {
    if (SceneObject* o = notice.get()) o->SetActive(status.state == RoomConnectionState::Reconnecting);
}

} // namespace propyard
