/*
 * Makes the enemy component known to the type registry, pairing each registered name with a
 * member. Settings and run-time state are registered alike, and one method is added as an
 * operation.
 */
#include "sandbox/enemy/EnemyTypes.h"
#include "platform/engine/core/Reflect.h"
#include "sandbox/enemy/EnemyAiTutorial.h"

namespace propyard {

// The strings are independent of the C++ names: renaming a member leaves its registered name
// unchanged until the string is edited too. The text "ResetAttack" has to stay equal to the one
// that AttackPlayer passes to Invoke.
void RegisterEnemyTypes(TypeRegistry& r) {
    // OnStarted assigns agent, health and attackTimer itself, so values set through these fields
    // before the start are replaced.
    ComponentType<EnemyAiTutorial>(r, "EnemyAiTutorial")
        .Field("agent", &EnemyAiTutorial::agent)
        .Field("player", &EnemyAiTutorial::player)
        .Field("deadBodyTemplate", &EnemyAiTutorial::deadBodyTemplate)
        .Field("whatIsGround", &EnemyAiTutorial::whatIsGround)
        .Field("whatIsPlayer", &EnemyAiTutorial::whatIsPlayer)
        .Field("animator", &EnemyAiTutorial::animator)
        .Field("damage", &EnemyAiTutorial::damage)
        .Field("health", &EnemyAiTutorial::health)
        .Field("attackSound", &EnemyAiTutorial::attackSound)
        .Field("walkPoint", &EnemyAiTutorial::walkPoint)
        .Field("walkPointSet", &EnemyAiTutorial::walkPointSet)
        .Field("walkPointRange", &EnemyAiTutorial::walkPointRange)
        .Field("timeBetweenAttacks", &EnemyAiTutorial::timeBetweenAttacks)
        .Field("alreadyAttacked", &EnemyAiTutorial::alreadyAttacked)
        .Field("projectile", &EnemyAiTutorial::projectile)
        .Field("sightRange", &EnemyAiTutorial::sightRange)
        .Field("attackRange", &EnemyAiTutorial::attackRange)
        .Field("playerInSightRange", &EnemyAiTutorial::playerInSightRange)
        .Field("playerInAttackRange", &EnemyAiTutorial::playerInAttackRange)
        .Field("attackTimer", &EnemyAiTutorial::attackTimer)
        // Called by name after each attack's cool-down.
        .Operation("ResetAttack", &EnemyAiTutorial::ResetAttack);
}

} // namespace propyard
