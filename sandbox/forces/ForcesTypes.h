#pragma once
namespace propyard {
class TypeRegistry;
// Registers the explosive, the pushes and the joint helper.
void RegisterForcesTypes(TypeRegistry& r);
} // namespace propyard
