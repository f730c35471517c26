#pragma once
// An agent that walks its object over the navigation mesh to a destination, around walls and other
// agents. The fields are plain data read every frame. The agent's position is its feet on the mesh;
// the transform sits `baseOffset` above it. Moving the transform by hand warps the agent there.
#include <cstdint>
#include "platform/engine/core/Component.h"
#include "platform/engine/math/Math.h"
#include "platform/engine/nav/NavMesh.h"

namespace propyard {

class NavMeshAgent final : public Component {
public:
    ~NavMeshAgent() override;

    float speed = 3.5f;           // top speed, metres per second
    float angularSpeed = 120.0f;  // turning towards the direction of travel, degrees per second
    float acceleration = 8.0f;    // metres per second squared
    float stoppingDistance = 0;   // stops this near the destination
    float radius = 0.5f;          // for steering around other agents
    float height = 2.0f;
    float baseOffset = 0;
    bool updatePosition = true;   // the agent moves the transform
    bool updateRotation = true;   // the agent turns the transform

    // Starts walking to the point on the mesh nearest to `target`; false (with a warning once) when
    // the agent is not on a mesh or the target is far from it.
    bool SetDestination(Vector3 target);
    Vector3 destination() const { return m_destination; }
    bool hasPath() const { return m_hasPath; }
    // Distance along the path that is left (the straight distance for the last stretch).
    float remainingDistance() const;
    void ResetPath();
    bool isStopped() const { return m_stopped; }
    void SetStopped(bool stopped);
    Vector3 velocity() const { return m_velocity; }
    // Places the agent on the mesh at `position` (its nearest point); false when there is none near.
    bool Warp(Vector3 position);
    bool isOnNavMesh() const;

    void OnEnabled() override;
    void OnDisabled() override;

private:
    friend class NavMesh;
    friend struct NavMesh::Impl;
    NavMesh* m_nav = nullptr;
    int m_index = -1;             // in the crowd
    Vector3 m_destination;
    bool m_hasPath = false;
    bool m_arrived = false;       // within the stopping distance; the crowd no longer steers it
    float m_remaining = 0;
    bool m_stopped = false;
    bool m_warned = false;
    bool m_registered = false;
    Vector3 m_velocity;
    uint32_t m_version = 0;       // the transform version the agent last wrote
    Vector3 m_placed;             // and where it put it
    Vector3 m_target;             // the destination as asked for
};

} // namespace propyard
