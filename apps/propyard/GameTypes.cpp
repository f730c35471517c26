#include "apps/propyard/GameTypes.h"
#include "player/PlayerTypes.h"
#include "sandbox/SandboxTypes.h"
#include "services/ServicesTypes.h"

namespace propyard {

void RegisterGameTypes(TypeRegistry& r) {
    RegisterServicesTypes(r);
    RegisterPlayerTypes(r);
    RegisterSandboxTypes(r);
}

} // namespace propyard
