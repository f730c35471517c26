#pragma once
namespace propyard {
class TypeRegistry;
// Registers the switch between the player's weapons and the physics gun.
void RegisterModesTypes(TypeRegistry& r);
} // namespace propyard
