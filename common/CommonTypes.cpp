/*
 * Binds the shared components' members to the names they are registered under.
 */
#include "common/CommonTypes.h"
#include "common/Health.h"
#include "common/LiquidLevel.h"
#include "platform/engine/core/Reflect.h"

namespace propyard {

void RegisterCommonTypes(TypeRegistry& r) {
    ComponentType<Health>(r, "Health").Field("health", &Health::health).Operation("TakeDamage", &Health::TakeDamage);
    // The member is pure virtual, so a call through this pointer reaches the derived class's
    // override.
    ComponentType<LiquidLevel>(r, "LiquidLevel").Operation("ChangeLiquidAmount", &LiquidLevel::ChangeLiquidAmount);
}

} // namespace propyard
