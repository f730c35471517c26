#pragma once
// Rows of the lobby's lists, made from templates by the Launcher: a room of the room list (a click
// joins it) and a player of the room (the row removes itself when its player leaves, and every row
// when this client leaves the room).
#include "platform/engine/ui/Text.h"
#include "platform/roomservice.h"

namespace propyard {

class RoomListItem : public Component {
public:
    Ref<Text> text;
    // Optional: how full the room is ("2/16").
    Ref<Text> playersText;
    RoomInfo info;

    void SetUp(const RoomInfo& _info);
    void OnClick();
};

class PlayerListItem : public RoomBehaviour {
public:
    Ref<Text> text;
    PlayerHandle player;

    void SetUp(const PlayerHandle& _player);
    void OnPlayerLeftRoom(const PlayerHandle& otherPlayer) override;
    void OnLeftRoom() override;
    void OnPlayerNameChanged(const PlayerHandle& changed) override;
};

} // namespace propyard
