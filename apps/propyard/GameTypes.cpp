/*
 * Registers the component types of eight game subsystems in one TypeRegistry by calling each
 * subsystem's own registration function in turn, so a scene file's component names can be resolved
 * afterwards.
 */
#include "apps/propyard/GameTypes.h"
#include "common/CommonTypes.h"
#include "netvoice/NetvoiceTypes.h"
#include "player/PlayerTypes.h"
#include "rooms/RoomsTypes.h"
#include "sandbox/SandboxTypes.h"
#include "services/ServicesTypes.h"
#include "settings/SettingsTypes.h"
#include "shell/ShellTypes.h"

namespace propyard {

void RegisterGameTypes(TypeRegistry& r) {
    RegisterCommonTypes(r);
    RegisterServicesTypes(r);
    RegisterPlayerTypes(r);
    RegisterSandboxTypes(r);
    RegisterSettingsTypes(r);
    RegisterShellTypes(r);
    RegisterRoomsTypes(r);
    RegisterNetvoiceTypes(r);
}

} // namespace propyard
