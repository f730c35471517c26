/*
 * Gives the trigger components and Respawn the string names by which the registry knows them and
 * their fields. Run-time state such as KillTrigger's warning flag is left out.
 */
#include "sandbox/triggers/TriggersTypes.h"

#include "platform/engine/core/Reflect.h"
#include "sandbox/triggers/DamageOnTrigger.h"
#include "sandbox/triggers/KillTrigger.h"
#include "sandbox/triggers/Respawn.h"
#include "sandbox/triggers/Teleport.h"

namespace propyard {

void RegisterTriggersTypes(TypeRegistry& r) {
    // `thePlayer` is looked up again each frame, so a registered value does not last.
    ComponentType<Teleport>(r, "Teleport")
        .Field("teleportTarget", &Teleport::teleportTarget)
        .Field("thePlayer", &Teleport::thePlayer);
    ComponentType<KillTrigger>(r, "KillTrigger")
        .Field("player", &KillTrigger::player)
        .Field("ragdoll", &KillTrigger::ragdoll);
    ComponentType<DamageOnTrigger>(r, "DamageOnTrigger").Field("damage", &DamageOnTrigger::damage);
    // OnStarted overwrites `spawnPoint` with the tagged object or none, whatever was set before.
    ComponentType<Respawn>(r, "Respawn")
        .Field("playerRespawn", &Respawn::playerRespawn)
        .Field("spawnPoint", &Respawn::spawnPoint)
        .Operation("ButtonPressSpawn", &Respawn::ButtonPressSpawn);
}

} // namespace propyard
