#include "services/ServicesTypes.h"
#include "platform/engine/core/Reflect.h"
#include "services/pool/PoolSystem.h"

namespace propyard {

void RegisterServicesTypes(TypeRegistry& r) {
    ComponentType<PoolSystem>(r, "PoolSystem");
}

} // namespace propyard
