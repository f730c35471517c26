#pragma once
namespace propyard {
class TypeRegistry;
// Registers the app shell's components (scene buttons, external link, adverts).
void RegisterShellTypes(TypeRegistry& r);
} // namespace propyard
