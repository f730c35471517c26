/*
 * Settles the local player's name at start, trying a non-empty run override first, then the stored
 * name, then a random proposal, and passes later edits of the field on to the room service and the
 * store.
 */
#include "rooms/scoreboard/PlayerNameManager.h"

#include "platform/engine/core/Format.h"
#include "platform/engine/prefs/Preferences.h"
#include "platform/roomservice.h"

namespace propyard {

namespace {
constexpr const char* kKey = "username";
} // namespace

void PlayerNameManager::OnStarted() {
    RoomService& rooms = RoomService::Of(*this);
    InputField* field = usernameInput.get();
    if (const std::string& runName = rooms.nameOverride(); !runName.empty()) {
        if (field) field->SetTextWithoutNotify(runName);
        rooms.SetLocalPlayerName(runName);
        return;
    }
    Preferences& prefs = Prefs(engine());
    if (prefs.HasKey(kKey)) {
        if (field) field->SetTextWithoutNotify(prefs.GetString(kKey));
        rooms.SetLocalPlayerName(prefs.GetString(kKey));
        return;
    }
    const int n = random().Range(0, 10000);
    // Padded to four digits: n = 42 gives "Player 0042".
    if (field) field->SetTextWithoutNotify("Player " + FormatNumber(n, "0000"));
    // Called directly because the text was set without notifying. It gives the proposal to the
    // room service and stores it, so the next start finds the key; without an input field it does
    // neither.
    OnUsernameInputValueChanged();
}

void PlayerNameManager::OnUsernameInputValueChanged() {
    InputField* field = usernameInput.get();
    if (!field) return;
    RoomService& rooms = RoomService::Of(*this);
    rooms.SetLocalPlayerName(field->text());
    if (rooms.nameOverride().empty()) Prefs(engine()).SetString(kKey, field->text());
}

} // namespace propyard
