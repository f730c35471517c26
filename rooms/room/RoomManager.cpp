/*
 * Carries the match across scene loads: it spawns this client's PlayerManager when the game scene
 * opens in a room, and brings the player back to the lobby if the connection fails there. The
 * reason waits in m_lobbyMessage until the Launcher takes it.
 */
#include "rooms/room/RoomManager.h"

#include "platform/engine/core/SceneFile.h"
#include <utility>

namespace propyard {

namespace {
const std::string kManagerPath = std::string("Spawnables") + "/" + "PlayerManager";
} // namespace

void RoomManager::OnCreated() {
    if (Instance(engine())) {
        scene().Destroy(object());
        return;
    }
    // An index set in the scene is kept; only a negative one is replaced.
    if (lobbyScene < 0) lobbyScene = scene().buildIndex();
    scene().KeepOnLoad(object());
    engine().SetInstance(this);
}

void RoomManager::OnEnabled() {
    RoomBehaviour::OnEnabled();
    // A duplicate on its way out must not listen, or the player would get two managers. A nonzero
    // m_listener means already listening.
    if (Instance(engine()) != this || m_listener) return;
    m_listener =
        engine().sceneLoaded.AddListener(this, [this](int buildIndex) { OnSceneLoaded(buildIndex); });
}

void RoomManager::OnDisabled() {
    RoomBehaviour::OnDisabled();
    if (m_listener) engine().sceneLoaded.RemoveListener(m_listener);
    m_listener = 0;
}

void RoomManager::OnSceneLoaded(int buildIndex) {
    if (buildIndex != kGameScene) return;
    RoomService& rooms = RoomService::Of(*this);
    if (!rooms.InRoom()) {
        log().Info("the game scene was loaded outside a room: no player is created");
        return;
    }
    rooms.Instantiate(kManagerPath, Vector3(), Quaternion::identity(), 0);
}

void RoomManager::OnDisconnected(RoomFailure failure, const std::string& message) {
    // Outside the game scene the Launcher reports the loss itself.
    if (failure == RoomFailure::None || scene().buildIndex() != kGameScene || lobbyScene < 0) return;
    log().Info("the connection to the room server ended during the match (" + message +
               "): back to the lobby");
    m_lobbyMessage = message;
    engine().scenes().LoadScene(lobbyScene);
}

std::string RoomManager::TakeLobbyMessage() {
    return std::exchange(m_lobbyMessage, {});
}

} // namespace propyard
