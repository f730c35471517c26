#pragma once
namespace propyard {
class TypeRegistry;
// Registers the physics gun and its companions (view lock bridge, snapped-axis label).
void RegisterPhysicsGunTypes(TypeRegistry& r);
} // namespace propyard
