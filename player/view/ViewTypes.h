/*
 * Offers the view components' registration, needing only a forward-declared registry.
 */
#pragma once
namespace propyard {
class TypeRegistry;
void RegisterViewTypes(TypeRegistry& r);
} // namespace propyard
