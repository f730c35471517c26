#include "sandbox/ai/AICharacter.h"
#include "platform/engine/nav/NavMesh.h"
#include "player/controller/Controller.h"

namespace propyard {

void AICharacter::OnStarted() {
    agent = GetComponent<NavMeshAgent>();
    SetWalking(false);
}

void AICharacter::OnFrame() {
    // With several players (RESPAWN while alive) the one played, not one waiting.
    if (m_findPlayer.key() != playerTag) m_findPlayer = CachedFind::WithTag(playerTag);
    SceneObject* p = playerTag.empty() ? nullptr : Controller::PlayedWithTag(*this, playerTag, &m_findPlayer);
    const Vector3 here = transform().position();
    if (!p || Vector3::Distance(p->transform().position(), here) > detectionRange) {
        target = nullptr;
        Stop();
        return;
    }
    target = &p->transform();
    const Vector3 player = p->transform().position();
    if (behaviour == AIBehaviour::Follow) {
        if (agent) agent->stoppingDistance = followDistance;
        // A player off the mesh (jumping, flying, fallen into a pit) is followed to the nearest point
        // of the mesh below or beside it; out of reach of the mesh, the follower waits where it is.
        Vector3 reachable;
        if (!Navigation(engine()).SamplePosition(player, kFollowSearch, reachable)) {
            Stop();
            return;
        }
        GoTo(reachable);
        return;
    }
    Vector3 goal;
    if (Vector3::Distance(player, here) < safeDistance && FleePoint(player, goal))
        GoTo(goal);
    else if (Vector3::Distance(player, here) >= safeDistance)
        Stop();
}

void AICharacter::GoTo(Vector3 goal) {
    if (!agent) return;
    // Ask again only when the goal has moved a little: the agent keeps its path in between.
    if (!m_moving || (goal - m_asked).sqrMagnitude() > 0.25f) {
        if (!agent->SetDestination(goal)) return;
        m_asked = goal;
    }
    if (!m_moving) SetWalking(true);
    m_moving = true;
}

void AICharacter::Stop() {
    if (!m_moving) return;
    m_moving = false;
    if (agent) agent->ResetPath();
    SetWalking(false);
}

bool AICharacter::FleePoint(Vector3 from, Vector3& goal) const {
    auto flat = [](Vector3 v) { return Vector3(v.x, 0, v.z); };
    // The agent's feet: the transform sits baseOffset above the mesh.
    const Vector3 feet = transform().position() - Vector3(0, agent ? agent->baseOffset : 0, 0);
    const float now = flat(feet - from).magnitude();
    Vector3 away = flat(feet - from), back = -flat(transform().forward());
    if (away.sqrMagnitude() < 1e-6f) away = back.sqrMagnitude() > 1e-6f ? back : Vector3::back();
    away = away.normalized();
    const float reach = safeDistance - now + 1;
    // Straight away first, then turning off to either side when a wall is in the way.
    for (float angle : {0.0f, 45.0f, -45.0f, 90.0f, -90.0f}) {
        Vector3 dir = Quaternion::AngleAxis(angle, Vector3::up()) * away;
        if (Navigation(engine()).SamplePosition(feet + dir * reach, 2.0f, goal) &&
            flat(goal - from).magnitude() > now)
            return true;
    }
    return false;
}

void AICharacter::SetWalking(bool walking) {
    if (!animator) return;
    animator->SetBool("walk", walking);
    animator->SetBool("idle", !walking);
}

} // namespace propyard
