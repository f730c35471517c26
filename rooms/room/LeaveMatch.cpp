/*
 * Leave asks to leave the room, then loads the lobby without waiting for the answer.
 */
#include "rooms/room/LeaveMatch.h"

#include "platform/roomservice.h"

namespace propyard {

void LeaveMatch::OnStarted() {
    const bool inRoom = RoomService::Of(*this).InRoom();
    if (Text* t = notInRoomText.get()) t->object().SetActive(!inRoom);
    if (SceneObject* c = overviewCamera.get()) c->SetActive(!inRoom);
}

void LeaveMatch::Leave() {
    RoomService& rooms = RoomService::Of(*this);
    if (rooms.InRoom()) rooms.LeaveRoom(true);
    // With three scenes, 0 to 2 are accepted; the default -1 logs an error and stays in this
    // scene.
    if (lobbyScene < 0 || lobbyScene >= engine().scenes().sceneCount()) {
        log().Error("LeaveMatch has no lobby scene (lobbyScene " + std::to_string(lobbyScene) + ")", this);
        return;
    }
    engine().scenes().LoadScene(lobbyScene);
}

} // namespace propyard
