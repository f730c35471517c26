/*
 * Tells the type registry the names of the app shell's components, with the fields and operations
 * that can be reached by name. The strings are separate from the C++ identifiers, so renaming a
 * member does not change its registered name.
 */
#include "shell/ShellTypes.h"
#include "platform/engine/core/Reflect.h"
#include "shell/ads/AdsManager.h"
#include "shell/buttons/ExitGameButton.h"
#include "shell/buttons/ExternalLink.h"
#include "shell/buttons/StartGame.h"

namespace propyard {

void RegisterShellTypes(TypeRegistry& r) {
    // The retry sequences stay unregistered, since ShowBanner and PlayAd start them.
    ComponentType<AdsManager>(r, "AdsManager")
        .Field("gameId", &AdsManager::gameId)
        .Operation("ShowBanner", &AdsManager::ShowBanner)
        .Operation("PlayAd", &AdsManager::PlayAd)
        .Operation("HideBanner", &AdsManager::HideBanner);
    ComponentType<StartGame>(r, "StartGame").Operation("LoadScene", &StartGame::LoadScene);
    ComponentType<ExitGameButton>(r, "ExitGameButton").Operation("QuitGame", &ExitGameButton::QuitGame);
    ComponentType<ExternalLink>(r, "ExternalLink")
        .Field("address", &ExternalLink::address)
        .Operation("OpenDiscord", &ExternalLink::OpenDiscord);
}

} // namespace propyard
