/*
 * Runs a player's life in the match: the owner's copy spawns the character and replaces it on
 * death, while kills reach that copy from other clients by RPC. Totals are kept here and published
 * as player properties.
 */
#include "rooms/room/PlayerManager.h"

#include "rooms/room/SpawnManager.h"

namespace propyard {

namespace {
const std::string kCharacterPath = std::string("Spawnables") + "/" + "PlayerController";
} // namespace

void PlayerManager::OnCreated() {
    view = GetComponent<RoomView>();
}

void PlayerManager::OnStarted() {
    // Without the ownership test, each client's copy would spawn a character for the same player.
    if (view && view->IsMine()) CreateController();
}

void PlayerManager::CreateController() {
    RoomView* v = view.get();
    if (!v) return;
    Vector3 position;
    Quaternion rotation = Quaternion::identity();
    if (SpawnManager* spawns = SpawnManager::Instance(engine())) {
        Transform& at = spawns->GetSpawnpoint();
        position = at.position();
        rotation = at.rotation();
    } else {
        log().Error("the game scene has no SpawnManager: the character starts at the world origin", this);
    }
    // The manager's view id goes along as creation data and ties the character to this manager.
    controller =
        RoomService::Of(*this).Instantiate(kCharacterPath, position, rotation, 0, {RoomValue(v->viewId())});
}

void PlayerManager::Die() {
    RoomService& rooms = RoomService::Of(*this);
    // Destroyed before CreateController overwrites the reference, or the old character could no
    // longer be reached.
    if (SceneObject* c = controller.get()) rooms.Destroy(*c);
    CreateController();
    ++deaths;
    // Sends the running total, not a step: the third death sends 3.
    rooms.SetLocalPlayerProperties({{"deaths", RoomValue(std::int32_t(deaths))}});
}

void PlayerManager::GetKill() {
    if (RoomView* v = view.get()) v->RPC("RPC_GetKill", RpcTarget::To(v->owner()));
}

void PlayerManager::RPC_GetKill() {
    // Kills are counted by their player's own client: a call that reaches another copy changes nothing.
    if (!view || !view->IsMine()) return;
    ++kills;
    RoomService::Of(*this).SetLocalPlayerProperties({{"kills", RoomValue(std::int32_t(kills))}});
}

PlayerManager* PlayerManager::Find(Engine& engine, const PlayerHandle& player) {
    if (!player) return nullptr;
    PlayerManager* found = nullptr;
    // The search goes on after the first match only to detect a second one, then stops.
    for (PlayerManager* m : engine.scene().FindObjectsOfType<PlayerManager>()) {
        if (!m->view || m->view->owner() != player) continue;
        if (!found) {
            found = m;
            continue;
        }
        engine.log().Warning("player " + std::to_string(player->actorNumber()) + " (" + player->name() +
                                 ") has more than one PlayerManager; the first one is used",
                             m);
        break;
    }
    return found;
}

} // namespace propyard
