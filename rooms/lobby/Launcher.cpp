/*
 * Drives the lobby's menus from two sides: the player's actions send requests to the room service,
 * and the service's callbacks open the menu that fits the answer. A request that was accepted
 * shows "loading" until a callback such as OnJoinedRoom, OnLeftRoom or a failure replaces it.
 * OnStarted first looks at the state the service is already in, since this scene is also entered
 * coming back from a match. SetServer and OnDisconnected share m_reconnect, which turns a
 * requested disconnect into a connection to the new server.
 */
#include "rooms/lobby/Launcher.h"

#include "platform/engine/ui/EventSystem.h"

#include "rooms/lobby/ListItems.h"
#include "rooms/lobby/Menu.h"
#include "rooms/room/RoomManager.h"

namespace propyard {

namespace {

void Open(Engine& engine, const std::string& menu) {
    if (MenuManager* m = MenuManager::Instance(engine)) m->OpenMenu(menu);
}

} // namespace

// Makes this launcher the one that Instance returns, through which a clicked RoomListItem reaches
// JoinRoom.
void Launcher::OnCreated() {
    engine().SetInstance(this);
}

void Launcher::OnStarted() {
    RoomService& service = rooms();
    // Set without notifying, so that showing the service's setting does not count as a change made
    // by the player.
    if (Toggle* t = lanToggle.get()) t->SetIsOnWithoutNotify(service.openToLan());
    ShowServerFields();
    ShowStatus(service.status());
    // Back from a match whose connection was lost: say why first.
    if (RoomManager* manager = RoomManager::Instance(engine()))
        if (std::string message = manager->TakeLobbyMessage(); !message.empty() && !service.IsConnected()) {
            // Returns without connecting: a lobby joined now would open "title" over the reason.
            // BackFromError connects once the player moves on.
            ShowError(message);
            return;
        }
    if (!service.IsConnected()) {
        Connect();
        return;
    }
    // Still connected, coming back from a match: out of the room first, then the title menu.
    if (service.InRoom()) {
        service.LeaveRoom(true);
        Open(engine(), "loading");
        return;
    }
    // The connection already stands, so the callbacks are run by hand to bring the menus to the
    // same state as after a fresh connection. If the lobby is not joined yet, OnConnectedToMaster
    // asks for it and the service's own OnJoinedLobby opens "title".
    OnConnectedToMaster();
    if (service.InLobby()) {
        OnJoinedLobby();
        OnRoomListUpdate(service.RoomList());
    }
}

void Launcher::Connect() {
    log().Info("Connecting to Master");
    rooms().ConnectUsingSettings();
}

void Launcher::OnConnectedToMaster() {
    log().Info("Connected to Master");
    // The test matters for the call from OnStarted, which can come while the lobby is already
    // joined.
    if (!rooms().InLobby()) rooms().JoinLobby();
    // StartGame relies on this to take the whole room along when the master loads the game scene.
    rooms().SetAutomaticallySyncScene(true);
}

void Launcher::OnJoinedLobby() {
    Open(engine(), "title");
    log().Info("Joined Lobby");
    // A name to start from, so a player without a keyboard (a gamepad) can create a room too.
    if (InputField* field = roomNameInputField.get(); field && field->text().empty()) {
        const std::string& name = rooms().LocalPlayerName();
        // Only an empty field is filled, so a typed name survives a return to the lobby. A player
        // called "Player 7" gets "Player 7's room"; one without a name gets "New room".
        field->SetTextWithoutNotify(name.empty() ? std::string("New room") : name + "'s room");
    }
}

void Launcher::ClearChildren(Transform* content) {
    if (!content) return;
    // The loop walks a copy, so a change to the parent's own list while rows are destroyed cannot
    // disturb it.
    const std::vector<Transform*> children = content->children();
    for (Transform* child : children) {
        // Hidden at once, so the list never shows a row that is on its way out.
        child->object().SetActive(false);
        child->object().scene().Destroy(child->object());
    }
}

// Treats roomList as the complete list: the old rows go first, and a room that is not in it has no
// row afterwards. Passing only the changed rooms would drop the others.
void Launcher::OnRoomListUpdate(const std::vector<RoomInfo>& roomList) {
    Transform* content = roomListContent.get();
    ClearChildren(content);
    if (!roomListItemTemplate || !content) return;
    for (const RoomInfo& info : roomList) {
        if (info.removedFromList) continue;
        SceneObject& row = scene().Instantiate(*roomListItemTemplate, content);
        if (RoomListItem* item = row.GetComponent<RoomListItem>()) item->SetUp(info);
    }
}

void Launcher::CreateRoom() {
    InputField* field = roomNameInputField.get();
    if (!field || field->text().empty()) return;
    // A request the service cannot send now (not connected, a request already on its way) leaves the
    // menu as it is rather than waiting for an answer that never comes.
    if (!rooms().CreateRoom(field->text())) return;
    // Stays until OnJoinedRoom opens "room" or OnCreateRoomFailed opens "error".
    Open(engine(), "loading");
}

void Launcher::JoinRoom(const RoomInfo& info) {
    // Only the name is sent. The row's player count may be out of date, so a room that filled up
    // meanwhile is reported through OnJoinRoomFailed.
    if (!rooms().JoinRoom(info.name)) return;
    Open(engine(), "loading");
}

// Runs on joining and again from BackFromError, so it rebuilds the whole player list instead of
// adding to it; otherwise the second run would list everyone twice.
void Launcher::OnJoinedRoom() {
    RoomService& service = rooms();
    // Opened before the start button is selected below: Menu::Open moves the focus to the menu's
    // firstSelected and would take it away from Start.
    Open(engine(), "room");
    if (Text* t = roomNameText.get()) t->SetText(service.CurrentRoomName());
    const std::vector<PlayerHandle> players = service.PlayerList();
    ClearChildren(playerListContent.get());
    for (const PlayerHandle& p : players)
        AddPlayerRow(p);
    if (SceneObject* b = startGameButton.get()) {
        b->SetActive(service.IsMasterClient());
        // The master's next step is Start: a gamepad's or the keys' focus goes there (the menu's own
        // first control, Leave, stays the others' focus).
        if (service.IsMasterClient())
            if (EventSystem* es = EventSystem::Current(engine())) es->SetSelection(b);
    }
}

// Only adds. When a player leaves, the row removes itself in PlayerListItem::OnPlayerLeftRoom.
void Launcher::AddPlayerRow(const PlayerHandle& player) {
    Transform* content = playerListContent.get();
    if (!playerListItemTemplate || !content) return;
    SceneObject& row = scene().Instantiate(*playerListItemTemplate, content);
    if (PlayerListItem* item = row.GetComponent<PlayerListItem>()) item->SetUp(player);
}

void Launcher::OnCreateRoomFailed(std::int16_t returnCode, const std::string& message) {
    const std::string text = "Room Creation Failed: " + message;
    if (Text* t = errorText.get()) t->SetText(text);
    log().Error(text);
    Open(engine(), "error");
}

void Launcher::OnJoinRoomFailed(std::int16_t returnCode, const std::string& message) {
    // The service's own failure text is preferred for the player; the callback's message stands in
    // when that is empty, and is what the log gets in either case.
    const std::string reason = rooms().status().failureMessage;
    log().Info("joining the room failed: " + message);
    ShowError("Joining the Room Failed: " + (reason.empty() ? message : reason));
}

// Shows or hides Start afresh, so a player who becomes master while the room menu is open can
// start the game.
void Launcher::OnMasterClientSwitched(const PlayerHandle& newMasterClient) {
    if (SceneObject* b = startGameButton.get()) b->SetActive(rooms().IsMasterClient());
}

void Launcher::OnPlayerEnteredRoom(const PlayerHandle& newPlayer) {
    AddPlayerRow(newPlayer);
}

void Launcher::LeaveRoom() {
    // A request that is not sent brings no OnLeftRoom, so "loading" would never end; the room menu
    // stays instead.
    if (!rooms().LeaveRoom(true)) return;
    Open(engine(), "loading");
}

void Launcher::OnLeftRoom() {
    Open(engine(), "title");
}

void Launcher::StartGame() {
    rooms().LoadLevel(kGameScene);
}

void Launcher::OnDisconnected(RoomFailure failure, const std::string& message) {
    // Tested before the failure: the disconnect asked for by SetServer would otherwise end at the
    // None test below and never connect again. The flag is cleared at once, so a later loss is
    // shown as an error.
    if (m_reconnect) {
        m_reconnect = false;
        Open(engine(), "connecting");
        Connect();
        return;
    }
    if (failure == RoomFailure::None) return; // asked for (LeaveLobby)
    ShowError(message);
}

void Launcher::ShowServerFields() {
    RoomService& service = rooms();
    const std::string& given = service.commandLineServer();
    for (const Ref<InputField>& r : serverFields)
        if (InputField* f = r.get()) {
            // With "HOST:PORT" from the command line every field shows that and is read-only; with
            // none, the stored setting is shown and can be edited.
            f->SetTextWithoutNotify(given.empty() ? service.serverSetting() : given);
            f->readOnly = !given.empty();
        }
}

void Launcher::SetServer(const std::string& hostPort) {
    RoomService& service = rooms();
    // Submitting the stored value again does nothing, so it does not cost the player a working
    // connection.
    if (!service.commandLineServer().empty() || hostPort == service.serverSetting()) return;
    std::string error;
    if (!service.SetServerSetting(hostPort, &error)) {
        // Reads the setting back from the service, replacing the refused text, which the error
        // message still quotes.
        ShowServerFields();
        ShowError("Bad server address: " + hostPort + " (" + error + ")");
        return;
    }
    ShowServerFields();
    log().Info("the lobby connects to " +
               (hostPort.empty() ? std::string("a server on this machine") : hostPort));
    const RoomConnectionState state = service.status().state;
    // With no connection there is no OnDisconnected to wait for, so the new one starts right here.
    if (state == RoomConnectionState::Disconnected || state == RoomConnectionState::Failed) {
        Open(engine(), "connecting");
        Connect();
        return;
    }
    // Set before Disconnect, so that OnDisconnected finds it even if it is called from within that
    // call.
    m_reconnect = true;
    service.Disconnect();
}

void Launcher::ShowError(const std::string& message) {
    if (Text* t = errorText.get()) t->SetText(message);
    Open(engine(), "error");
}

// An error can be shown in any state, so the way back follows where the service stands now. A bad
// server address typed on the title menu, for example, leaves the lobby joined and leads straight
// back to "title".
void Launcher::BackFromError() {
    RoomService& service = rooms();
    if (!service.IsConnected()) {
        Open(engine(), "connecting");
        Connect();
        return;
    }
    if (service.InRoom()) {
        // Redraws the room from the service's present name, players and master, which may have
        // changed behind the error menu.
        OnJoinedRoom();
        return;
    }
    if (service.InLobby()) {
        Open(engine(), "title");
        return;
    }
    service.JoinLobby();
    Open(engine(), "loading");
}

void Launcher::LeaveLobby(int buildIndex) {
    RoomService& service = rooms();
    // A disconnect asked for arrives with RoomFailure::None, which OnDisconnected passes over
    // without opening "error".
    if (service.IsConnected()) service.Disconnect();
    engine().scenes().LoadScene(buildIndex);
}

void Launcher::SetOpenToLan(bool open) {
    rooms().SetOpenToLan(open);
    // ShowStatus sets the toggle from the service's openToLan, so it ends at what the service
    // holds rather than at what was clicked.
    ShowStatus(rooms().status());
}

void Launcher::OnConnectionStatusChanged(const RoomConnectionStatus& status) {
    using S = RoomConnectionState;
    // Connecting again (the server this game runs was restarted for the local network): the
    // connecting menu until the lobby is back.
    if ((status.state == S::FindingServer || status.state == S::StartingServer ||
         status.state == S::Connecting) &&
        !rooms().InRoom()) {
        // An open "error" menu is left alone, so the player can read the reason while the
        // connection attempt goes on behind it.
        if (MenuManager* m = MenuManager::Instance(engine()); m && m->openMenuName() != "error")
            m->OpenMenu("connecting");
    }
    ShowStatus(status);
}

void Launcher::ShowStatus(const RoomConnectionStatus& status) {
    using S = RoomConnectionState;
    if (Text* t = connectionText.get()) {
        switch (status.state) {
        case S::Disconnected:
        case S::FindingServer:
            t->SetText("Looking for a room server on this machine...");
            break;
        case S::StartingServer:
            t->SetText("No server answered: starting one in this game...");
            break;
        case S::Connecting:
            // The server this game starts is up within the step that starts it: the line says both.
            t->SetText(status.embedded
                           ? "No server answered: starting one in this game (" + status.server + ")..."
                           : "Connecting to " + status.server + "...");
            break;
        case S::Connected:
            t->SetText("Connected to " + status.server);
            break;
        case S::Failed:
            t->SetText(status.failureMessage);
            break;
        case S::Reconnecting:
            t->SetText("Reconnecting to " + status.server + "...");
            break;
        }
    }
    RoomService& service = rooms();
    if (Toggle* toggle = lanToggle.get()) {
        // Only the server this game runs can be opened from here.
        toggle->interactable = status.embedded;
        toggle->SetIsOnWithoutNotify(service.openToLan());
    }
    if (Text* t = serverText.get()) {
        std::string text;
        // Empty unless connected, so no stale server is named. Once connected there are three
        // cases: someone else's server, this game's server open to the network, and this game's
        // server kept to this machine.
        if (status.state != S::Connected)
            text.clear();
        else if (!status.embedded)
            text = "Rooms on " + status.server;
        else if (status.openToLan) {
            // Only the first address is shown; when none is found, the literal THIS-MACHINE marks
            // where the player has to fill one in.
            const std::vector<std::string> addresses = service.LocalNetworkAddresses();
            text = "Open to the local network: others join with --room-server " +
                   (addresses.empty() ? std::string("THIS-MACHINE") : addresses.front());
        } else {
            text = "This game serves the rooms on this machine only";
        }
        t->SetText(text);
    }
}

} // namespace propyard
