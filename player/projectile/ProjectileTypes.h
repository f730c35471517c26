/*
 * Declares the projectile registration function without pulling in the registry's own header.
 */
#pragma once
namespace propyard {
class TypeRegistry;
void RegisterProjectileTypes(TypeRegistry& r);
} // namespace propyard
