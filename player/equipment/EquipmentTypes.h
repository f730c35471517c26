/*
 * Declares the equipment registration function, needing only the registry's name, not its
 * definition.
 */
#pragma once
namespace propyard {
class TypeRegistry;
void RegisterEquipmentTypes(TypeRegistry& r);
} // namespace propyard
