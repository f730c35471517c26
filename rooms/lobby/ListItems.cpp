/*
 * Each row keeps the room or player given to SetUp and compares or uses it when a click or a room
 * callback comes.
 */
#include "rooms/lobby/ListItems.h"

#include "rooms/lobby/Launcher.h"

namespace propyard {

void RoomListItem::SetUp(const RoomInfo& _info) {
    info = _info;
    if (Text* t = text.get()) t->SetText(info.name);
    if (Text* t = playersText.get())
        t->SetText(std::to_string(info.playerCount) + "/" + std::to_string(info.maxPlayers));
}

void RoomListItem::OnClick() {
    if (Launcher* l = Launcher::Instance(engine())) l->JoinRoom(info);
}

void PlayerListItem::SetUp(const PlayerHandle& _player) {
    player = _player;
    // A null player gives an empty row rather than a failure.
    if (Text* t = text.get()) t->SetText(player ? player->name() : std::string());
}

// Every row gets this call, so only the one whose player left may destroy itself.
void PlayerListItem::OnPlayerLeftRoom(const PlayerHandle& otherPlayer) {
    if (otherPlayer == player) scene().Destroy(object());
}

void PlayerListItem::OnLeftRoom() {
    scene().Destroy(object());
}

void PlayerListItem::OnPlayerNameChanged(const PlayerHandle& changed) {
    // A player who renames while in the room: the row shows the new name.
    if (changed == player) SetUp(player);
}

} // namespace propyard
