#pragma once
// The physics world of one engine (Bullet underneath): rigid bodies, colliders, joints and character
// movers, ray casts, sphere and shape overlaps, contact and trigger reports. Install it once per engine with
// InstallPhysics(engine); components find it with Physics(*this).
//
// Each engine physics step (PhysicsStep, fixed length, taken from scaled time) the world
//   1. applies what changed since the last step: components added or removed, sizes, layers, transforms
//      moved by hand (Transform::version), forces and moves collected on the bodies;
//   2. advances the simulation by one step;
//   3. writes the poses of moving bodies back to their transforms;
//   4. delivers contact and trigger reports (enter when two colliders start touching, stay every step
//      while they touch, exit when they part) to every component of both colliders' objects, and of the
//      objects of the bodies they belong to. A collider that is disabled or destroyed leaves its pairs
//      silently: no exit is reported for it or to its partners. Callbacks may create and destroy objects
//      and change bodies; destroyed colliders stop taking part in queries and reports at once.
// Queries see the world as of the last step plus what components changed since (added, removed,
// resized); transforms moved by hand and layer changes are seen after the next step, or at once after
// SyncTransforms().
// Pairs of colliders that are both static never interact; neither do two kinematic or static solids
// (triggers excepted), nor the colliders of one body among themselves.
//
// Project settings, in data/project.json (every member optional):
//   "physics": {
//     "gravity": [0, -9.81, 0],            // metres per second squared
//     "queriesHitTriggers": true,          // what QueryTriggerInteraction::UseGlobal means
//     "solverIterations": 10,
//     "contactOffset": 0.01,               // colliders closer than this count as touching (metres)
//     "collisionMatrix": {                 // every layer collides with every layer unless listed here
//       "only":   {"PlayerCollisionOnly": ["Player", "PlayerFly"]},  // collides with these layers only
//       "ignore": [["Player", "Enemy"], [9, 13]]                     // pairs that never collide
//     }
//   }
// Layers are named by their names from "layers" or by number 0..31; "only" is applied first, then
// "ignore"; both are symmetric. A scene file's "settings": {"gravity": [x, y, z]} replaces the gravity
// while that scene is loaded. Bad values are reported as errors naming the file and the member, and the
// defaults are kept.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/Layers.h"
#include "platform/engine/math/Math.h"

namespace propyard {

class Collider;
class Rigidbody;
class Joint;
class CharacterController;
class TypeRegistry;
namespace physics_detail {
struct Access;
} // namespace physics_detail

// Whether a query reports trigger colliders; UseGlobal follows the world's queriesHitTriggers.
enum class QueryTriggerInteraction { UseGlobal = 0, Ignore = 1, Collide = 2 };

struct RaycastHit {
    Vector3 point;
    Vector3 normal;                 // unit, the surface normal at the hit
    float distance = 0;             // from the ray's origin
    Collider* collider = nullptr;   // valid until the end of the frame; keep a Ref to hold it longer
    Rigidbody* rigidbody = nullptr; // the body the collider belongs to, none for static colliders
    Transform* transform = nullptr; // the body's transform, or the collider's when it has no body
    int triangleIndex = -1;         // for non-convex mesh colliders
};

class PhysicsWorld final : public EngineModule {
public:
    explicit PhysicsWorld(Engine& engine);
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    Engine& engine() const { return m_engine; }

    Vector3 gravity() const;
    void SetGravity(Vector3 g);
    bool queriesHitTriggers() const;
    void SetQueriesHitTriggers(bool on);
    // The collision matrix (layers 0..31).
    bool GetIgnoreLayerCollision(int layerA, int layerB) const;
    void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true);
    // The layers that objects on `layer` collide with.
    uint32_t CollisionMask(int layer) const;

    // The nearest hit along the ray within maxDistance (infinite: as far as the world reaches) on the
    // layers of layerMask. Rays that start inside a collider do not hit that collider.
    bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance = Maths::Infinity,
                 uint32_t layerMask = Layers::kDefaultQueryMask,
                 QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = Maths::Infinity,
                 uint32_t layerMask = Layers::kDefaultQueryMask,
                 QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    // Whether anything is hit.
    bool Raycast(Vector3 origin, Vector3 direction, float maxDistance = Maths::Infinity,
                 uint32_t layerMask = Layers::kDefaultQueryMask,
                 QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    // Every hit along the ray, nearest first.
    std::vector<RaycastHit> RaycastAll(Vector3 origin, Vector3 direction, float maxDistance = Maths::Infinity,
                                       uint32_t layerMask = Layers::kDefaultQueryMask,
                                       QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

    // Colliders whose shape overlaps the sphere (exact shapes, not bounds), each once.
    std::vector<Collider*> OverlapSphere(Vector3 center, float radius, uint32_t layerMask = Layers::kDefaultQueryMask,
                                         QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    // The same into `results` (cleared first); returns the count. Reuse the vector to avoid allocations.
    int OverlapSphere(Vector3 center, float radius, std::vector<Collider*>& results,
                      uint32_t layerMask = Layers::kDefaultQueryMask,
                      QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    // Whether any collider overlaps the sphere.
    bool CheckSphere(Vector3 center, float radius, uint32_t layerMask = Layers::kDefaultQueryMask,
                     QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

    // Colliders that `collider`'s shape, moved by `offset` from where the world has it, overlaps by
    // more than `tolerance` metres (exact shapes; resting contact is no overlap), each once. The
    // colliders of its own body are left out. For placing things in free space: test, move, step.
    std::vector<Collider*> OverlapCollider(const Collider& collider, Vector3 offset = {},
                                           uint32_t layerMask = Layers::kDefaultQueryMask,
                                           QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal,
                                           float tolerance = 0.01f);
    // Applies transforms moved by hand now instead of at the next step.
    void SyncTransforms();

    // The rigid bodies in the world (enabled, on active objects, not destroyed), into a list the
    // caller keeps (emptied first): a look over every body without a search of the scene.
    void Bodies(std::vector<Rigidbody*>& out) const;

    // Counts, for tests and tools.
    int bodyCount() const;
    int colliderCount() const;
    int jointCount() const;
    int awakeBodyCount() const;

    // Engine module.
    void PhysicsStep(float dt) override;
    void AfterLateCalls() override;
    FramePart framePart() const override { return FramePart::Physics; }
    void SceneLoaded() override;

    struct Impl;

private:
    friend struct physics_detail::Access;
    Engine& m_engine;
    std::unique_ptr<Impl> m_impl;
};

// Adds the physics world to the engine (once; later calls return it) and registers the physics types.
PhysicsWorld& InstallPhysics(Engine& engine);
// The engine's physics world; installs it (with an error line) when nobody did.
PhysicsWorld& Physics(Engine& engine);
PhysicsWorld& Physics(Component& c);
// Registers Rigidbody, the colliders, the joints, CharacterController and PhysicMaterial with their
// data fields (idempotent).
void RegisterPhysicsTypes(TypeRegistry& registry);

} // namespace propyard
