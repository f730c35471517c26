/*
 * Ties an agent component to the navigation module, which does the path work. Enabling registers
 * the agent, and disabling or destruction takes it out. Destination, reset and warp requests reach
 * the module only while the agent is registered.
 */
#include "platform/engine/nav/NavMeshAgent.h"
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/SceneObject.h"

namespace propyard {

NavMeshAgent::~NavMeshAgent() {
    // An agent already removed by OnDisabled has m_registered false, so it is not removed twice.
    if (m_nav && m_registered) m_nav->RemoveAgent(*this);
}

void NavMeshAgent::OnEnabled() {
    m_nav = &Navigation(*this);
    m_nav->AddAgent(*this);
    m_registered = true;
}

void NavMeshAgent::OnDisabled() {
    if (!m_nav || !m_registered) return;
    m_nav->RemoveAgent(*this);
    m_registered = false;
    m_velocity = Vector3();
}

bool NavMeshAgent::SetDestination(Vector3 target) {
    if (!m_nav || !m_registered) {
        // Both failures share m_warned, so after either warning neither is logged again.
        if (!m_warned) log().Warning("SetDestination can only be called on an active agent", this);
        m_warned = true;
        return false;
    }
    if (!m_nav->AgentSetDestination(*this, target)) {
        if (!m_warned) log().Warning("SetDestination: the agent or its destination is not on a nav mesh", this);
        m_warned = true;
        return false;
    }
    m_hasPath = true;
    // Starts with the straight distance from the feet: a transform at y 1 with baseOffset 1
    // measures from y 0.
    m_remaining = Vector3::Distance(transform().position() - Vector3(0, baseOffset, 0), m_destination);
    return true;
}

float NavMeshAgent::remainingDistance() const {
    if (!m_hasPath) return 0;
    if (m_arrived) return Vector3::Distance(transform().position() - Vector3(0, baseOffset, 0), m_destination);
    return m_remaining;
}

void NavMeshAgent::ResetPath() {
    m_hasPath = false;
    m_target = Vector3(Maths::Infinity, 0, 0);
    m_arrived = false;
    if (m_nav && m_registered) m_nav->AgentResetPath(*this);
}

void NavMeshAgent::SetStopped(bool stopped) { m_stopped = stopped; }

bool NavMeshAgent::Warp(Vector3 position) { return m_nav && m_registered && m_nav->AgentWarp(*this, position); }

bool NavMeshAgent::isOnNavMesh() const { return m_index >= 0; }

} // namespace propyard
