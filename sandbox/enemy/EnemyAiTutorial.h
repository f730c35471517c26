#pragma once
// The sandbox's patrolling enemy. It walks the nav mesh to random points on the ground, runs to the
// player (the object tagged "Player") once a collider on the player layers is within sight range, and
// within attack range stops, turns to the player and attacks: every attack throws a projectile, and
// the damaging hit comes when the attack timer, which counts down one frame time per attack, runs out.
// At 0 health or below it is replaced by its dead body. Any contact that begins logs "Stuff 2"; one
// with the player logs "stuff 64" and hurts it. The animator's bools "walk", "idle" and "attack" show
// the state.
//
// The range tests are sphere tests against layers (not lines of sight, not tags): a player retagged
// "Enemy" is not found by an enemy that has not found it yet, but one that found it earlier keeps it.
#include "common/Health.h"
#include "platform/engine.h"
#include "platform/engine/anim/Animator.h"
#include "platform/engine/audio/AudioSource.h"
#include "platform/engine/nav/NavMeshAgent.h"

namespace propyard {

class EnemyAiTutorial : public Component {
public:
    Ref<NavMeshAgent> agent;
    Ref<Transform> player;
    AssetRef<Template> deadBodyTemplate;
    LayerMask whatIsGround, whatIsPlayer;
    Ref<Animator> animator;
    int damage = 25;
    Ref<Health> health;
    Ref<AudioSource> attackSound;

    // Patrolling.
    Vector3 walkPoint;
    bool walkPointSet = false;
    float walkPointRange = 0;

    // Attacking.
    float timeBetweenAttacks = 0;
    bool alreadyAttacked = false;
    AssetRef<Template> projectile; // must carry a rigid body

    // States.
    float sightRange = 0, attackRange = 0;
    bool playerInSightRange = false, playerInAttackRange = false;
    float attackTimer = 0;

    void OnStarted() override;
    void OnFrame() override;
    void OnContactEnter(const Contact& contact) override;

    // Ends the attack cool-down; called by name after timeBetweenAttacks.
    void ResetAttack() { alreadyAttacked = false; }

private:
    void Patroling();
    void SearchWalkPoint();
    void ChasePlayer();
    void AttackPlayer();
    void DestroyEnemy();
    // Deals `damage` to the player's Health.
    void ballz3();
    void SetAnimation(bool walk, bool idle, bool attack);

    bool m_warnedProjectile = false;
    CachedFind m_findPlayer = CachedFind::WithTag("Player");
};

} // namespace propyard
