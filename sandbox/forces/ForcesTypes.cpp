/*
 * Makes the explosive, the two pushes and the joint helper known to the type registry, with the
 * fields that are open to data.
 */
#include "sandbox/forces/ForcesTypes.h"
#include "platform/engine/core/Reflect.h"
#include "sandbox/forces/AddForceRebar.h"
#include "sandbox/forces/Addforce.h"
#include "sandbox/forces/JointParent.h"
#include "sandbox/forces/explosionforce.h"

namespace propyard {

void RegisterForcesTypes(TypeRegistry& r) {
    ComponentType<explosionforce>(r, "explosionforce")
        .Field("hitColliders", &explosionforce::hitColliders)
        .Field("blastRadius", &explosionforce::blastRadius)
        .Field("explosionPower", &explosionforce::explosionPower)
        .Field("explosionLayers", &explosionforce::explosionLayers);
    // No fields here or in the next registration: both pushes are compile-time constants, so
    // changing one needs a rebuild.
    ComponentType<Addforce>(r, "Addforce");
    ComponentType<AddForceRebar>(r, "AddForceRebar");
    ComponentType<JointParent>(r, "JointParent")
        .Field("test", &JointParent::test)
        .Field("connected", &JointParent::connected);
}

} // namespace propyard
