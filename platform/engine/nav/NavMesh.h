#pragma once
// The navigation mesh of one engine (Recast + Detour underneath) and the movement of its agents.
// Install it with InstallNavigation(engine); agents find it with Navigation(*this).
//
// The mesh is baked from the scene's walkable static geometry: enabled, solid colliders without a body
// (not triggers, not character movers, not on an object that carries an agent) on the layers of
// `layers`. It is baked when a scene loads if the scene has agents, else on the first agent's first
// update; Bake() rebakes on demand (after moving level geometry, say).
// Agents move every frame, after the components' OnFrame, by the frame's scaled time (so they stop at a
// time scale of 0), steering around each other.
//
// Project settings, in data/project.json (every member optional):
//   "navigation": {"agentRadius": 0.5, "agentHeight": 2, "maxClimb": 0.4, "maxSlope": 45,
//                  "cellSize": 0.17, "cellHeight": 0.1, "layers": ["Default"], "maxAgents": 128}
// cellSize defaults to a third of the radius and cellHeight to half the cell size; "layers" takes the
// layer mask forms of scene files (names, numbers, "Everything"; default everything but
// "Ignore Raycast").
#include <cstdint>
#include <memory>
#include <vector>
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/Layers.h"
#include "platform/engine/math/Math.h"

namespace propyard {

class NavMeshAgent;
class TypeRegistry;

struct NavMeshBuildSettings {
    float agentRadius = 0.5f;
    float agentHeight = 2.0f;
    float maxClimb = 0.4f;   // the highest step agents walk up (metres)
    float maxSlope = 45.0f;  // the steepest walkable slope (degrees)
    float cellSize = 0;      // 0: agentRadius / 3
    float cellHeight = 0;    // 0: cellSize / 2
    uint32_t layers = Layers::kDefaultQueryMask;
    int maxAgents = 128;
};

class NavMesh final : public EngineModule {
public:
    explicit NavMesh(Engine& engine);
    ~NavMesh() override;
    NavMesh(const NavMesh&) = delete;
    NavMesh& operator=(const NavMesh&) = delete;

    Engine& engine() const { return m_engine; }
    const NavMeshBuildSettings& settings() const;
    // Takes effect at the next bake.
    void SetSettings(const NavMeshBuildSettings& s);

    // Bakes from the current scene now; false (with a warning) when there is nothing walkable.
    bool Bake();
    bool isBaked() const;
    int polygonCount() const;
    // The mesh is baked again before its next use.
    void Invalidate();

    // The nearest point on the mesh within maxDistance of `point`.
    bool SamplePosition(Vector3 point, float maxDistance, Vector3& result);
    // The corners of the shortest path from `from` to `to` (both placed on the mesh first); false when
    // there is no mesh or either end is off it. A path to an unreachable point ends as near as it gets.
    bool CalculatePath(Vector3 from, Vector3 to, std::vector<Vector3>& corners);

    // Engine module.
    void AfterFrameCalls() override;
    void SceneLoaded() override;
    void SceneUnloading() override;

    struct Impl;

private:
    friend class NavMeshAgent;
    void AddAgent(NavMeshAgent& a);
    void RemoveAgent(NavMeshAgent& a);
    bool AgentSetDestination(NavMeshAgent& a, Vector3 target);
    void AgentResetPath(NavMeshAgent& a);
    bool AgentWarp(NavMeshAgent& a, Vector3 position);

    Engine& m_engine;
    std::unique_ptr<Impl> m_impl;
};

// Adds the navigation module to the engine (once; later calls return it), with the physics world it
// reads the geometry from, and registers NavMeshAgent.
NavMesh& InstallNavigation(Engine& engine);
// The engine's navigation module; installs it (with an error line) when nobody did.
NavMesh& Navigation(Engine& engine);
NavMesh& Navigation(Component& c);
void RegisterNavigationTypes(TypeRegistry& registry);

} // namespace propyard
