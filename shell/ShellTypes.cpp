#include "shell/ShellTypes.h"
#include "platform/engine/core/Reflect.h"
#include "shell/buttons/ExitGameButton.h"
#include "shell/buttons/ExternalLink.h"
#include "shell/buttons/StartGame.h"

namespace propyard {

void RegisterShellTypes(TypeRegistry& r) {
    ComponentType<StartGame>(r, "StartGame").Operation("LoadScene", &StartGame::LoadScene);
    ComponentType<ExitGameButton>(r, "ExitGameButton").Operation("QuitGame", &ExitGameButton::QuitGame);
    ComponentType<ExternalLink>(r, "ExternalLink")
        .Field("address", &ExternalLink::address)
        .Operation("OpenDiscord", &ExternalLink::OpenDiscord);
}

} // namespace propyard
