#pragma once
namespace propyard {
class TypeRegistry;
// Registers the shared gameplay services' components and data fields.
void RegisterServicesTypes(TypeRegistry& r);
} // namespace propyard
