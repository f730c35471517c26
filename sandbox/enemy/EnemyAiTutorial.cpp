/*
 * Drives an enemy that patrols, chases or attacks, chosen anew each frame from two sphere tests
 * around it. OnStarted fetches the components and fills the attack timer; OnFrame settles who the
 * player is, sets the range flags and calls at most one state method. An attack raises
 * alreadyAttacked, which blocks the next one until ResetAttack is called by name. Direct damage
 * has its own timer, separate from that cool-down.
 */
#include "sandbox/enemy/EnemyAiTutorial.h"
#include "platform/engine/physics/Physics.h"
#include "player/controller/Controller.h"

namespace propyard {

void EnemyAiTutorial::OnStarted() {
    health = GetComponent<Health>();
    agent = GetComponent<NavMeshAgent>();
    SetAnimation(false, true, false);
    attackTimer = timeBetweenAttacks;
}

void EnemyAiTutorial::SetAnimation(bool walk, bool idle, bool attack) {
    if (!animator) return;
    animator->SetBool("walk", walk);
    animator->SetBool("idle", idle);
    animator->SetBool("attack", attack);
}

void EnemyAiTutorial::OnFrame() {
    // The player found first is kept (also while it is tagged "Enemy"), unless a newer player is
    // played meanwhile (RESPAWN while alive): the enemy then turns to that one.
    if (SceneObject* p = Controller::PlayerFor(*this, player ? &player->object() : nullptr, &m_findPlayer)) player = &p->transform();
    // Nothing below runs until a player has been found, patrolling included.
    if (!player) return;
    PhysicsWorld& physics = Physics(*this);
    const Vector3 here = transform().position();
    playerInSightRange = physics.CheckSphere(here, sightRange, whatIsPlayer);
    playerInAttackRange = physics.CheckSphere(here, attackRange, whatIsPlayer);

    if (health && health->health <= 0) DestroyEnemy();

    // With attackRange no larger than sightRange, these three cases cover every outcome of the two
    // tests.
    if (!playerInSightRange && !playerInAttackRange)
        Patroling();
    else if (playerInSightRange && !playerInAttackRange)
        ChasePlayer();
    else if (playerInSightRange && playerInAttackRange)
        AttackPlayer();
}

void EnemyAiTutorial::Patroling() {
    // One point at most is drawn per frame; if it is rejected, the next frame tries again.
    if (!walkPointSet) SearchWalkPoint();
    if (walkPointSet && agent) {
        // A point the agent cannot walk to (off the mesh) is dropped, so the next frame draws another
        // instead of the enemy standing still for ever.
        if (!agent->SetDestination(walkPoint)) walkPointSet = false;
    }
    if ((transform().position() - walkPoint).magnitude() < 1) walkPointSet = false;
}

void EnemyAiTutorial::SearchWalkPoint() {
    const float dz = random().Range(-walkPointRange, walkPointRange);
    const float dx = random().Range(-walkPointRange, walkPointRange);
    const Vector3 here = transform().position();
    walkPoint = Vector3(here.x + dx, here.y, here.z + dz);
    // A point counts only if ground lies within two units along the enemy's down axis. From (10,
    // 0, 5), dx = 3 and dz = -2 test the point (13, 0, 3).
    if (Physics(*this).Raycast(walkPoint, -transform().up(), 2.0f, whatIsGround)) walkPointSet = true;
}

void EnemyAiTutorial::ChasePlayer() {
    if (agent && player) agent->SetDestination(player->position());
    SetAnimation(true, false, false);
}

void EnemyAiTutorial::AttackPlayer() {
    // Its own position as the destination makes the agent stop where it stands.
    if (agent) agent->SetDestination(transform().position());
    if (player) {
        const Vector3 p = player->position();
        // The point looked at has the enemy's own height, so the enemy stays level when the player
        // is higher or lower.
        transform().LookAt(Vector3(p.x, transform().position().y, p.z));
    }
    if (alreadyAttacked) return;

    SetAnimation(false, false, true);
    // Reached only outside the cool-down: with timeBetweenAttacks at 1 and frames of 0.02 s, the
    // damaging hit comes after about 50 attacks.
    attackTimer -= time().deltaTime();
    if (attackTimer <= 0) {
        ballz3();
        attackTimer = timeBetweenAttacks;
        if (attackSound) attackSound->Play();
    }

    if (projectile) {
        SceneObject& thrown =
            scene().Instantiate(*projectile, transform().position(), Quaternion::identity());
        // The two impulses, 32 forward and 8 up, add up to a throw about 14 degrees above the
        // forward axis.
        if (auto* rb = thrown.GetComponent<Rigidbody>()) {
            rb->AddForce(transform().forward() * 32.0f, ForceMode::Impulse);
            rb->AddForce(transform().up() * 8.0f, ForceMode::Impulse);
        } else if (!m_warnedProjectile) {
            log().Error("EnemyAiTutorial: the projectile '" + projectile->path() +
                            "' has no Rigidbody; it is not thrown",
                        this);
            // Limits the error to one per enemy instead of one per attack.
            m_warnedProjectile = true;
        }
    }

    alreadyAttacked = true;
    // The name must match the operation registered for this type.
    Invoke("ResetAttack", timeBetweenAttacks);
}

void EnemyAiTutorial::ballz3() {
    // The damage does not depend on whether the thrown projectile hits.
    if (!player) return;
    if (auto* h = player->object().GetComponent<Health>()) h->TakeDamage(damage);
}

void EnemyAiTutorial::DestroyEnemy() {
    // Spawned before the destroy, because its place and rotation come from this object.
    if (deadBodyTemplate)
        scene().Instantiate(*deadBodyTemplate, transform().position() + transform().up() * 1.0f,
                            transform().rotation());
    scene().Destroy(object());
}

void EnemyAiTutorial::OnContactEnter(const Contact& contact) {
    log().Info("Stuff 2", this);
    if (!contact.object || !contact.object->CompareTag("Player")) return;
    log().Info("stuff 64", this);
    if (auto* h = contact.object->GetComponent<Health>()) h->TakeDamage(damage);
}

} // namespace propyard
