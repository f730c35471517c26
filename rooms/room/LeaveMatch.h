#pragma once
// The game scene's way out (the pause menu's Leave): leaves the room and goes back to the lobby
// scene (`lobbyScene`, a build index set in the scene), where the lobby waits for the room to be left.
// In a game scene opened outside a room, `notInRoomText` says how to play and `overviewCamera` (an
// inactive camera object of the scene) shows the place, since no character brings its camera.
#include "platform/engine.h"
#include "platform/engine/ui/Text.h"

namespace propyard {

class LeaveMatch : public Component {
public:
    int lobbyScene = -1;
    Ref<Text> notInRoomText;
    Ref<SceneObject> overviewCamera;

    void Leave();
    void OnStarted() override;
};

} // namespace propyard
