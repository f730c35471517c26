#include "sandbox/SandboxTypes.h"
#include "platform/engine/core/Reflect.h"
#include "sandbox/spawners/CleanupEverything.h"
#include "sandbox/spawners/DisableAI.h"
#include "sandbox/spawners/SpawnPrefab.h"

namespace propyard {

void RegisterSandboxTypes(TypeRegistry& r) {
    ComponentType<SpawnPrefab>(r, "SpawnPrefab")
        .Field("player", &SpawnPrefab::player)
        .Field("item", &SpawnPrefab::item)
        .Operation("ButtonInteract", &SpawnPrefab::ButtonInteract);
    ComponentType<SpawnPrefabBus, SpawnPrefab>(r, "SpawnPrefabBus");
    ComponentType<SpawnBall>(r, "SpawnBall")
        .Field("player", &SpawnBall::player)
        .Field("Ball1", &SpawnBall::Ball1)
        .Field("Ball2", &SpawnBall::Ball2)
        .Field("Ball3", &SpawnBall::Ball3)
        .Operation("ButtonInteract", &SpawnBall::ButtonInteract);
    ComponentType<CleanupEverything>(r, "CleanupEverything").Operation("CleanUpButton", &CleanupEverything::CleanUpButton);
    ComponentType<DisableAI>(r, "DisableAI")
        .Field("player", &DisableAI::player)
        .Operation("DisableAIButton", &DisableAI::DisableAIButton)
        .Operation("EnableAIButton", &DisableAI::EnableAIButton);
}

} // namespace propyard
