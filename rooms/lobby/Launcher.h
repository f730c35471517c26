#pragma once
// The lobby of the multiplayer rooms. At start it connects to the room service ("Connecting to
// Master"), joins the default lobby and opens the menu "title"; room-list updates fill the room list.
// From there the player creates a room under a typed name or joins a listed one ("loading" while the
// service answers); in "room" the room's name and players are listed, and the master client alone sees
// the start button, which loads the game scene (build index 1) for the whole room. Leaving returns to
// "title".
//
// Whatever the service refuses or loses ends in "error" with the reason: a refused creation ("Room
// Creation Failed: " and the service's message), a refused join (room full, not found, closed), a
// server that cannot be reached and a connection lost in the lobby, the room or a match. The error
// menu's way back is BackFromError (to "title", connecting again when needed).
//
// While connecting, `connectionText` says what the service is doing (looking for a server on this
// machine, starting one in this game, connecting to HOST:PORT); on the title menu `serverText` says
// where the rooms are served and whether other machines can join, and `lanToggle` opens the server
// this game runs to the local network (remembered). `serverFields` (on the title and the error menu)
// name the server to play on (stored; empty: this machine); a server given on the command line wins
// and shows there, read-only.
#include "platform/engine/ui/InputField.h"
#include "platform/engine/ui/Text.h"
#include "platform/engine/ui/Toggle.h"
#include "platform/roomservice.h"
#include <memory>

namespace propyard {

class Launcher : public RoomBehaviour {
public:
    static constexpr int kGameScene = 1;
    static Launcher* Instance(Engine& engine) { return engine.GetInstance<Launcher>(); }

    Ref<InputField> roomNameInputField;
    Ref<Text> errorText;
    Ref<Text> roomNameText;
    Ref<Transform> roomListContent;
    std::shared_ptr<Template> roomListItemTemplate;
    Ref<Transform> playerListContent;
    std::shared_ptr<Template> playerListItemTemplate;
    Ref<SceneObject> startGameButton;
    Ref<Text> connectionText;
    Ref<Text> serverText;
    Ref<Toggle> lanToggle;
    std::vector<Ref<InputField>> serverFields;

    void CreateRoom();
    void JoinRoom(const RoomInfo& info);
    void LeaveRoom();
    void StartGame();
    // The error menu's way back: the title menu, after connecting again when the connection is gone.
    void BackFromError();
    // Leaves the lobby for another scene (the main menu): out of the room and off the server.
    void LeaveLobby(int buildIndex);
    void SetOpenToLan(bool open);
    // "HOST[:PORT]", or empty for this machine: stored, then the lobby connects there.
    void SetServer(const std::string& hostPort);

    void OnCreated() override;
    void OnStarted() override;
    void OnConnectedToMaster() override;
    void OnJoinedLobby() override;
    void OnRoomListUpdate(const std::vector<RoomInfo>& roomList) override;
    void OnJoinedRoom() override;
    void OnCreateRoomFailed(std::int16_t returnCode, const std::string& message) override;
    void OnJoinRoomFailed(std::int16_t returnCode, const std::string& message) override;
    void OnMasterClientSwitched(const PlayerHandle& newMasterClient) override;
    void OnPlayerEnteredRoom(const PlayerHandle& newPlayer) override;
    void OnLeftRoom() override;
    void OnDisconnected(RoomFailure failure, const std::string& message) override;
    void OnConnectionStatusChanged(const RoomConnectionStatus& status) override;

private:
    void Connect();
    void ShowError(const std::string& message);
    void AddPlayerRow(const PlayerHandle& player);
    void ShowStatus(const RoomConnectionStatus& status);
    void ShowServerFields();
    static void ClearChildren(Transform* content);
    bool m_reconnect = false; // connect again once the connection asked to end has ended
};

} // namespace propyard
