#include "apps/propyard/GameTypes.h"
#include "player/PlayerTypes.h"
#include "sandbox/SandboxTypes.h"
#include "services/ServicesTypes.h"
#include "shell/ShellTypes.h"

namespace propyard {

void RegisterGameTypes(TypeRegistry& r) {
    RegisterServicesTypes(r);
    RegisterPlayerTypes(r);
    RegisterSandboxTypes(r);
    RegisterShellTypes(r);
}

} // namespace propyard
