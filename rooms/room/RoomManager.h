#pragma once
// The room's manager: one instance survives every scene load (the first one created; later ones
// destroy themselves) and reacts to the game scene's loading (build index 1) by creating this
// client's networked PlayerManager.
//
// A connection lost during a match takes the player back to the lobby scene (`lobbyScene`, by
// default the scene this manager came with), where the lobby shows why (TakeLobbyMessage).
#include "platform/roomservice.h"
#include <string>

namespace propyard {

class RoomManager : public RoomBehaviour {
public:
    static constexpr int kGameScene = 1;
    static RoomManager* Instance(Engine& engine) { return engine.GetInstance<RoomManager>(); }

    int lobbyScene = -1;

    void OnSceneLoaded(int buildIndex);
    // The message the lobby shows when it opens, once; empty when there is none.
    std::string TakeLobbyMessage();

    void OnCreated() override;
    void OnEnabled() override;
    void OnDisabled() override;
    void OnDisconnected(RoomFailure failure, const std::string& message) override;

private:
    int m_listener = 0;
    std::string m_lobbyMessage;
};

} // namespace propyard
