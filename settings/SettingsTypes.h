#pragma once
namespace propyard {
class TypeRegistry;
// Registers the settings components (the graphics menu, the settings loader, the frame-time label).
void RegisterSettingsTypes(TypeRegistry& r);
} // namespace propyard
