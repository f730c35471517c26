#pragma once
namespace propyard {
class TypeRegistry;
// Registers the multiplayer rooms' components, data assets and remote calls.
void RegisterRoomsTypes(TypeRegistry& r);
} // namespace propyard
