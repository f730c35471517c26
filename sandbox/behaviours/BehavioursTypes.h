#pragma once
namespace propyard {
class TypeRegistry;
// Registers the small scene behaviours (menus, billboards, sky camera, click sound, countdown).
void RegisterBehavioursTypes(TypeRegistry& r);
} // namespace propyard
