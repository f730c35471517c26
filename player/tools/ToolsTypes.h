/*
 * Offers the tool components' registration without pulling in the reflection header.
 */
#pragma once
namespace propyard {
class TypeRegistry;
void RegisterToolsTypes(TypeRegistry& r);
} // namespace propyard
