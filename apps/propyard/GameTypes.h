#pragma once
namespace propyard {
class TypeRegistry;
// Registers every game subsystem's components (the scene files name them).
void RegisterGameTypes(TypeRegistry& r);
} // namespace propyard
