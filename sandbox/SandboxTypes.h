#pragma once
namespace propyard {
class TypeRegistry;
// Registers the physics sandbox's components and data fields.
void RegisterSandboxTypes(TypeRegistry& r);
} // namespace propyard
