/*
 * Declares the registration function; a forward declaration suffices because the registry is
 * passed by reference.
 */
#pragma once
namespace propyard {
class TypeRegistry;
void RegisterControllerTypes(TypeRegistry& r);
} // namespace propyard
