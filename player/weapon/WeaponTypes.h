/*
 * Declares the call that enters the weapon components in a registry.
 */
#pragma once
namespace propyard {
class TypeRegistry;
void RegisterWeaponTypes(TypeRegistry& r);
} // namespace propyard
