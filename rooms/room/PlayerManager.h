#pragma once
// One per player of the room on every client, on the networked template "Spawnables/PlayerManager",
// owned by its player's client. The owner's copy creates the player's character at a random spawn
// point, replaces it when the player dies, and counts deaths and kills into the player properties
// "deaths" and "kills". Other copies only stand for the player (kills are credited through them).
#include "platform/roomservice.h"

namespace propyard {

class PlayerManager : public Component {
public:
    Ref<RoomView> view;
    Ref<SceneObject> controller; // the character, on the owner's copy only
    int kills = 0;
    int deaths = 0;

    // Owner's copy: a new character at a random spawn point.
    void CreateController();
    // Owner's copy: the character is replaced and the death counted.
    void Die();
    // Any copy: credits a kill to this manager's player, on that player's client.
    void GetKill();
    void RPC_GetKill();

    // The active manager of `player` in the scene, or null. Two managers for one player are a fault: a
    // warning, and the first one found is returned.
    static PlayerManager* Find(Engine& engine, const PlayerHandle& player);

    void OnCreated() override;
    void OnStarted() override;
};

} // namespace propyard
