#pragma once
namespace propyard {
class TypeRegistry;
// Registers the gun's beam and the axis arrows.
void RegisterBeamTypes(TypeRegistry& r);
} // namespace propyard
