/*
 * Registers AICharacter with its settings and also with its agent, animator and target references,
 * of which agent is overwritten at start and target on every frame, so values put there beforehand
 * do not last.
 */
#include "sandbox/ai/AiTypes.h"
#include "platform/engine/core/Reflect.h"
#include "sandbox/ai/AICharacter.h"

namespace propyard {

void RegisterAiTypes(TypeRegistry& r) {
    ComponentType<AICharacter>(r, "AICharacter")
        .Field("playerTag", &AICharacter::playerTag)
        .Field("behaviour", &AICharacter::behaviour)
        .Field("detectionRange", &AICharacter::detectionRange)
        .Field("followDistance", &AICharacter::followDistance)
        .Field("safeDistance", &AICharacter::safeDistance)
        .Field("agent", &AICharacter::agent)
        .Field("animator", &AICharacter::animator)
        .Field("target", &AICharacter::target);
}

} // namespace propyard
