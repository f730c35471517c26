#pragma once
namespace propyard {
class TypeRegistry;
// Registers the trigger volumes (Teleport, KillTrigger, DamageOnTrigger) and Respawn.
void RegisterTriggersTypes(TypeRegistry& r);
} // namespace propyard
