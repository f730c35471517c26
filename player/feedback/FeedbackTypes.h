/*
 * Declares the feedback registration function; callers must supply an existing registry, since it
 * is taken by reference.
 */
#pragma once
namespace propyard {
class TypeRegistry;
void RegisterFeedbackTypes(TypeRegistry& r);
} // namespace propyard
