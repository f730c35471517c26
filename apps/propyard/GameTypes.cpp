#include "apps/propyard/GameTypes.h"
#include "sandbox/SandboxTypes.h"
#include "services/ServicesTypes.h"

namespace propyard {

void RegisterGameTypes(TypeRegistry& r) {
    RegisterServicesTypes(r);
    RegisterSandboxTypes(r);
}

} // namespace propyard
