#include "rooms/room/LeaveMatch.h"

#include "platform/roomservice.h"

namespace propyard {

void LeaveMatch::OnStarted() {
    if (Text* t = notInRoomText.get()) {
        const bool inRoom = RoomService::Of(*this).InRoom();
        t->object().SetActive(!inRoom);
    }
}

void LeaveMatch::Leave() {
    RoomService& rooms = RoomService::Of(*this);
    if (rooms.InRoom()) rooms.LeaveRoom(true);
    if (lobbyScene < 0 || lobbyScene >= engine().scenes().sceneCount()) {
        log().Error("LeaveMatch has no lobby scene (lobbyScene " + std::to_string(lobbyScene) + ")", this);
        return;
    }
    engine().scenes().LoadScene(lobbyScene);
}

} // namespace propyard
