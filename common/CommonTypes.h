#pragma once
namespace propyard {
class TypeRegistry;
// Registers the types that several game subsystems share (the health counter, the liquid level).
void RegisterCommonTypes(TypeRegistry& r);
} // namespace propyard
