/*
 * Describes the multiplayer components, data assets and remote calls to the type registry, pairing
 * each text name with a member pointer. RegisterRoomsTypes is the way in and runs one helper per
 * area; the helpers are local to this source and share nothing but the registry passed to them.
 * Fields and operations are found by their text, and remote calls by the text that the sender
 * passes to RPC, so a changed string has to change wherever it is used. Base types are entered
 * before the types derived from them.
 */
#include "rooms/RoomsTypes.h"

#include "platform/engine/core/Reflect.h"
#include "rooms/character/PlayerController.h"
#include "rooms/items/SingleShotGun.h"
#include "rooms/lobby/Launcher.h"
#include "rooms/lobby/ListItems.h"
#include "rooms/lobby/Menu.h"
#include "rooms/room/ConnectionNotice.h"
#include "rooms/room/LeaveMatch.h"
#include "rooms/room/PlayerManager.h"
#include "rooms/room/RoomManager.h"
#include "rooms/room/SpawnManager.h"
#include "rooms/scoreboard/PlayerNameManager.h"
#include "rooms/scoreboard/Scoreboard.h"
#include "rooms/scoreboard/UsernameDisplay.h"

namespace propyard {

namespace {

void RegisterLobbyTypes(TypeRegistry& r) {
    // `open` the field and "Open" the operation differ only in the case of the first letter, so
    // lookups by name have to keep the case.
    ComponentType<Menu>(r, "Menu")
        .Field("menuName", &Menu::menuName)
        .Field("open", &Menu::open)
        .Field("firstSelected", &Menu::firstSelected)
        .Operation("Open", &Menu::Open)
        .Operation("Close", &Menu::Close);
    // The cast selects the OpenMenu that takes a string, since the address of an overloaded method
    // has no single type for a template to deduce. Opening by object has a name of its own,
    // "OpenMenuObject", so the two cannot be confused.
    ComponentType<MenuManager>(r, "MenuManager")
        .Field("menus", &MenuManager::menus)
        .Operation("OpenMenu", static_cast<void (MenuManager::*)(const std::string&)>(&MenuManager::OpenMenu))
        .Operation("OpenMenuObject", &MenuManager::OpenMenuObject)
        .Operation("CloseMenuObject", &MenuManager::CloseMenuObject);
    // The room list and the player list are each set up as a pair: a content object and an item
    // template.
    ComponentType<Launcher>(r, "Launcher")
        .Field("roomNameInputField", &Launcher::roomNameInputField)
        .Field("errorText", &Launcher::errorText)
        .Field("roomNameText", &Launcher::roomNameText)
        .Field("roomListContent", &Launcher::roomListContent)
        .Field("roomListItemTemplate", &Launcher::roomListItemTemplate)
        .Field("playerListContent", &Launcher::playerListContent)
        .Field("playerListItemTemplate", &Launcher::playerListItemTemplate)
        .Field("startGameButton", &Launcher::startGameButton)
        .Field("connectionText", &Launcher::connectionText)
        .Field("serverText", &Launcher::serverText)
        .Field("lanToggle", &Launcher::lanToggle)
        .Field("serverFields", &Launcher::serverFields)
        .Operation("CreateRoom", &Launcher::CreateRoom)
        .Operation("LeaveRoom", &Launcher::LeaveRoom)
        .Operation("StartGame", &Launcher::StartGame)
        .Operation("BackFromError", &Launcher::BackFromError)
        .Operation("LeaveLobby", &Launcher::LeaveLobby)
        .Operation("SetOpenToLan", &Launcher::SetOpenToLan)
        .Operation("SetServer", &Launcher::SetServer);
    ComponentType<RoomListItem>(r, "RoomListItem")
        .Field("text", &RoomListItem::text)
        .Field("playersText", &RoomListItem::playersText)
        .Operation("OnClick", &RoomListItem::OnClick);
    ComponentType<PlayerListItem>(r, "PlayerListItem").Field("text", &PlayerListItem::text);
}

void RegisterRoomTypes(TypeRegistry& r) {
    ComponentType<RoomManager>(r, "RoomManager").Field("lobbyScene", &RoomManager::lobbyScene);
    ComponentType<PlayerManager>(r, "PlayerManager")
        .Field("controller", &PlayerManager::controller)
        .Field("kills", &PlayerManager::kills)
        .Field("deaths", &PlayerManager::deaths);
    RemoteCalls<PlayerManager>(r).Add("RPC_GetKill", &PlayerManager::RPC_GetKill);
    // No members are listed, but the entry still makes the type known to the registry.
    ComponentType<SpawnManager>(r, "SpawnManager");
    ComponentType<Spawnpoint>(r, "Spawnpoint").Field("graphics", &Spawnpoint::graphics);
    ComponentType<LeaveMatch>(r, "LeaveMatch")
        .Field("lobbyScene", &LeaveMatch::lobbyScene)
        .Field("notInRoomText", &LeaveMatch::notInRoomText)
        .Field("overviewCamera", &LeaveMatch::overviewCamera)
        .Operation("Leave", &LeaveMatch::Leave);
    ComponentType<ConnectionNotice>(r, "ConnectionNotice").Field("notice", &ConnectionNotice::notice);
}

void RegisterNetworkedCharacterTypes(TypeRegistry& r) {
    // Members that OnCreated finds for itself (rb, view, playerManager) are left out.
    // previousItemIndex has to start at -1, meaning nothing is equipped yet: EquipItem returns at
    // once when the index asked for equals it, so a starting value of 0 would make the
    // EquipItem(0) in OnStarted do nothing and leave the first item unshown.
    ComponentType<PlayerController>(r, "PlayerController")
        .Field("healthbarImage", &PlayerController::healthbarImage)
        .Field("ui", &PlayerController::ui)
        .Field("cameraHolder", &PlayerController::cameraHolder)
        .Field("mouseSensitivity", &PlayerController::mouseSensitivity)
        .Field("sprintSpeed", &PlayerController::sprintSpeed)
        .Field("walkSpeed", &PlayerController::walkSpeed)
        .Field("jumpForce", &PlayerController::jumpForce)
        .Field("smoothTime", &PlayerController::smoothTime)
        .Field("items", &PlayerController::items)
        .Field("itemIndex", &PlayerController::itemIndex)
        .Field("previousItemIndex", &PlayerController::previousItemIndex)
        .Field("verticalLookRotation", &PlayerController::verticalLookRotation)
        .Field("grounded", &PlayerController::grounded)
        .Field("currentHealth", &PlayerController::currentHealth)
        .Operation("Die", &PlayerController::Die);
    // TakeDamage sends this exact text to the character's owner, where RPC_TakeDamage lowers the
    // health; the two strings have to stay equal.
    RemoteCalls<PlayerController>(r).Add("RPC_TakeDamage", &PlayerController::RPC_TakeDamage);
    // Has no field to fill in, because the probe looks for its PlayerController among its parents
    // when it is created.
    ComponentType<PlayerGroundCheck>(r, "PlayerGroundCheck");
}

void RegisterItemTypes(TypeRegistry& r) {
    DataAssetType<ItemInfo>(r, "ItemInfo").Field("itemName", &ItemInfo::itemName);
    // The base is linked by hand here, and Find can only return ItemInfo because the line above
    // has registered it. The link matters to Item::itemInfo, which is declared as an ItemInfo but
    // has to hold a GunInfo for a SingleShotGun to do damage.
    DataAssetType<GunInfo>(r, "GunInfo").Field("damage", &GunInfo::damage).info().base = r.Find<ItemInfo>();
    ComponentType<Item>(r, "Item")
        .Field("itemInfo", &Item::itemInfo)
        .Field("itemGameObject", &Item::itemGameObject);
    // For components the second template argument names the base, so the chain runs Item, Gun,
    // SingleShotGun. Item and Gun leave Use without a body and cannot be created themselves; they
    // are entered for their fields and as bases.
    ComponentType<Gun, Item>(r, "Gun").Field("bulletImpactTemplate", &Gun::bulletImpactTemplate);
    ComponentType<SingleShotGun, Gun>(r, "SingleShotGun").Field("cam", &SingleShotGun::cam);
    // Shoot sends this name with a point and a normal, in the order in which RPC_Shoot takes them.
    RemoteCalls<SingleShotGun>(r).Add("RPC_Shoot", &SingleShotGun::RPC_Shoot);
}

void RegisterScoreboardTypes(TypeRegistry& r) {
    ComponentType<PlayerNameManager>(r, "PlayerNameManager")
        .Field("usernameInput", &PlayerNameManager::usernameInput)
        .Operation("OnUsernameInputValueChanged", &PlayerNameManager::OnUsernameInputValueChanged);
    // The texts for name, kills and deaths belong to ScoreboardItem; Scoreboard refers to the item
    // template and the container instead.
    ComponentType<Scoreboard>(r, "Scoreboard")
        .Field("container", &Scoreboard::container)
        .Field("scoreboardItemTemplate", &Scoreboard::scoreboardItemTemplate)
        .Field("canvasGroup", &Scoreboard::canvasGroup);
    ComponentType<ScoreboardItem>(r, "ScoreboardItem")
        .Field("usernameText", &ScoreboardItem::usernameText)
        .Field("killsText", &ScoreboardItem::killsText)
        .Field("deathsText", &ScoreboardItem::deathsText);
    ComponentType<UsernameDisplay>(r, "UsernameDisplay")
        .Field("playerView", &UsernameDisplay::playerView)
        .Field("text", &UsernameDisplay::text);
}

} // namespace

// Items are registered before the networked character, whose `items` field refers to them.
void RegisterRoomsTypes(TypeRegistry& r) {
    RegisterLobbyTypes(r);
    RegisterRoomTypes(r);
    RegisterItemTypes(r);
    RegisterNetworkedCharacterTypes(r);
    RegisterScoreboardTypes(r);
}

} // namespace propyard
