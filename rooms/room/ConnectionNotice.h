#pragma once
// Says "Reconnecting..." over the match while the room service restores a dropped connection (the
// player keeps its place, character and score meanwhile): `notice` (an object of the scene, inactive
// in the scene file) is shown exactly while the service is reconnecting.
#include "platform/engine.h"
#include "platform/roomservice.h"

namespace propyard {

class ConnectionNotice : public RoomBehaviour {
public:
    Ref<SceneObject> notice;

    void OnStarted() override;
    void OnConnectionStatusChanged(const RoomConnectionStatus& status) override;

private:
    void Show(const RoomConnectionStatus& status);
};

} // namespace propyard
