#pragma once
// The character module's interface for game code: the first-person controller.
#include "platform/engine/character/FirstPersonController.h"

namespace propyard {
class TypeRegistry;
// Registers FirstPersonController with its data fields (idempotent).
void RegisterCharacterTypes(TypeRegistry& registry);
} // namespace propyard
