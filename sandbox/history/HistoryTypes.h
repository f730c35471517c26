#pragma once
namespace propyard {
class TypeRegistry;
// Registers the undo history and the Save/Load page of the pause menu.
void RegisterHistoryTypes(TypeRegistry& r);
} // namespace propyard
