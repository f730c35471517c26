#pragma once
namespace propyard {
class TypeRegistry;
// Registers the AI characters that follow or avoid the player.
void RegisterAiTypes(TypeRegistry& r);
} // namespace propyard
