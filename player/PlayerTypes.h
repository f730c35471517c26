#pragma once
namespace propyard {
class TypeRegistry;
// Registers the player's and the held tools' components, records and data assets.
void RegisterPlayerTypes(TypeRegistry& r);
} // namespace propyard
