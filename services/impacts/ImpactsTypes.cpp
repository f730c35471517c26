/*
 * Names the impact components and the parts of an ImpactSetting for the registry. The record
 * describes itself in Describe, while the components are registered by the function below.
 */
#include "services/impacts/ImpactsTypes.h"

#include "platform/engine/audio/AudioClip.h"
#include "platform/engine/core/Reflect.h"
#include "platform/engine/render/Material.h"
#include "services/impacts/ImpactManager.h"
#include "services/impacts/ImpactSound.h"

namespace propyard {

void ImpactSetting::Describe(TypeBuilder<ImpactSetting>& b) {
    b.Field("ParticlePrefab", &ImpactSetting::ParticlePrefab)
        .Field("ImpactSound", &ImpactSetting::ImpactSound)
        .Field("TargetMaterial", &ImpactSetting::TargetMaterial);
}

void RegisterImpactsTypes(TypeRegistry& r) {
    // DefaultSettings is one ImpactSetting and ImpactSettings a list of them, so both use the
    // field names given in Describe.
    ComponentType<ImpactManager>(r, "ImpactManager")
        .Field("DefaultSettings", &ImpactManager::DefaultSettings)
        .Field("ImpactSettings", &ImpactManager::ImpactSettings);
    ComponentType<ImpactSound>(r, "ImpactSound").Field("impactSound", &ImpactSound::impactSound);
}

} // namespace propyard
