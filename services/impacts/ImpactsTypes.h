#pragma once
namespace propyard {
class TypeRegistry;
// Registers ImpactManager, its ImpactSetting records and ImpactSound.
void RegisterImpactsTypes(TypeRegistry& r);
} // namespace propyard
