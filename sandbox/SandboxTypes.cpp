/*
 * Describes the sandbox's components to the type registry, giving each one a name and binding
 * field and operation names to C++ members. The two Describe methods do the same for path data,
 * through a builder handed to them. RegisterSandboxTypes lists the liquid, platform and spawner
 * components itself, then passes the same registry to one function for each remaining area.
 */
#include "sandbox/SandboxTypes.h"
#include "platform/engine/core/Reflect.h"
#include "sandbox/ai/AiTypes.h"
#include "sandbox/beam/BeamTypes.h"
#include "sandbox/behaviours/BehavioursTypes.h"
#include "sandbox/enemy/EnemyTypes.h"
#include "sandbox/forces/ForcesTypes.h"
#include "sandbox/history/HistoryTypes.h"
#include "sandbox/liquid/LiquidContainer.h"
#include "sandbox/modes/ModesTypes.h"
#include "sandbox/physics_gun/PhysicsGunTypes.h"
#include "sandbox/platforms/GameAction.h"
#include "sandbox/platforms/GameTrigger.h"
#include "sandbox/platforms/MovingAction.h"
#include "sandbox/sliders/SliderTypes.h"
#include "sandbox/spawners/CleanupEverything.h"
#include "sandbox/spawners/DisableAI.h"
#include "sandbox/spawners/SpawnBall.h"
#include "sandbox/spawners/SpawnPrefab.h"
#include "sandbox/spawners/SpawnPrefabBus.h"
#include "sandbox/triggers/TriggersTypes.h"

namespace propyard {

// The names are strings separate from the member pointers, so renaming a C++ member leaves the
// registered name unchanged until the string is edited too.
void PathSystem::PathData::Describe(TypeBuilder<PathData>& b) {
    b.Field("position", &PathData::position)
        .Field("currentNode", &PathData::currentNode)
        .Field("nextNode", &PathData::nextNode)
        .Field("direction", &PathData::direction);
}

// A PathSystem member that is not listed here stays unknown to the builder.
void PathSystem::Describe(TypeBuilder<PathSystem>& b) {
    b.Field("pathType", &PathSystem::pathType).Field("localNodes", &PathSystem::localNodes);
}

void RegisterSandboxTypes(TypeRegistry& r) {
    // The second type argument ties the component to LiquidLevel, as MovingAction is tied to
    // GameAction and SpawnPrefabBus to SpawnPrefab below.
    ComponentType<LiquidContainer, LiquidLevel>(r, "LiquidContainer")
        .Field("MaxWobble", &LiquidContainer::MaxWobble)
        .Field("WobbleSpeed", &LiquidContainer::WobbleSpeed)
        .Field("Recovery", &LiquidContainer::Recovery)
        .Operation("ChangeLiquidAmount", &LiquidContainer::ChangeLiquidAmount);
    ComponentType<GameAction>(r, "GameAction").Operation("Activated", &GameAction::Activated);
    ComponentType<MovingAction, GameAction>(r, "MovingAction")
        .Field("path", &MovingAction::path)
        .Field("speed", &MovingAction::speed)
        .Field("m_isMoving", &MovingAction::m_isMoving)
        .Field("pathData", &MovingAction::pathData);
    ComponentType<GameTrigger>(r, "GameTrigger").Field("actions", &GameTrigger::actions).Operation("Trigger", &GameTrigger::Trigger);
    ComponentType<SpawnPrefab>(r, "SpawnPrefab")
        .Field("player", &SpawnPrefab::player)
        .Field("item", &SpawnPrefab::item)
        .Operation("ButtonInteract", &SpawnPrefab::ButtonInteract);
    // Lists nothing of its own: player, item and ButtonInteract are registered on SpawnPrefab, its
    // second type argument.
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
    // A new component in one of these areas belongs in that area's function; this list grows when
    // a whole area is added.
    RegisterTriggersTypes(r);
    RegisterForcesTypes(r);
    RegisterBehavioursTypes(r);
    RegisterEnemyTypes(r);
    RegisterAiTypes(r);
    RegisterPhysicsGunTypes(r);
    RegisterBeamTypes(r);
    RegisterSliderTypes(r);
    RegisterModesTypes(r);
    RegisterHistoryTypes(r);
}

} // namespace propyard
