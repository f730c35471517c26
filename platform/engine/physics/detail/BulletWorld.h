#pragma once
// Private to the physics module, included by its .cpp files only: the Bullet side of PhysicsWorld.
//
// Every Bullet object is an Actor:
//   Body       a Rigidbody; its shape is the one collider that sits at its origin, or a compound of all
//              the solid colliders that belong to it (its own object and children without a body)
//   Static     one solid or trigger collider without a body
//   Attached   one trigger (or a non-convex mesh of a kinematic body) that belongs to a body; a kinematic
//              Bullet object that follows its transform
//   Character  one CharacterController
// Components hold a pointer to their record (ColliderRec, Actor, JointRec); the world owns the records.
// Structural changes (a collider added or removed, a size, a layer, the kinematic flag) take the actor
// out of the Bullet world at once and rebuild it lazily (Flush) before the next query or step.
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>
#include "platform/engine/core/Mesh.h"
#include "platform/engine/physics/BoxCollider.h"
#include "platform/engine/physics/CapsuleCollider.h"
#include "platform/engine/physics/CharacterController.h"
#include "platform/engine/physics/Collider.h"
#include "platform/engine/physics/ConfigurableJoint.h"
#include "platform/engine/physics/Contact.h"
#include "platform/engine/physics/FixedJoint.h"
#include "platform/engine/physics/MeshCollider.h"
#include "platform/engine/physics/PhysicsWorld.h"
#include "platform/engine/physics/Rigidbody.h"
#include "platform/engine/physics/SphereCollider.h"

namespace propyard::physics_detail {

inline btVector3 ToBt(Vector3 v) { return {v.x, v.y, v.z}; }
inline Vector3 FromBt(const btVector3& v) { return {float(v.x()), float(v.y()), float(v.z())}; }
inline btQuaternion ToBt(Quaternion q) { return {q.x, q.y, q.z, q.w}; }
inline Quaternion FromBt(const btQuaternion& q) { return {float(q.x()), float(q.y()), float(q.z()), float(q.w())}; }
inline btTransform Pose(Vector3 p, Quaternion q) { return btTransform(ToBt(q), ToBt(p)); }

enum class ActorKind : uint8_t { Body, Static, Attached, Character };

struct Actor;
struct JointRec;

// Triangles and hull points of one mesh asset, shared by the colliders that use it.
struct MeshData {
    const Mesh* mesh = nullptr;
    AssetRef<Mesh> keep;
    uint32_t version = 0;
    std::vector<btScalar> vertices;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> array;
    std::unique_ptr<btBvhTriangleMeshShape> bvh;
    std::vector<btVector3> hull; // reduced convex hull points
    int users = 0;
};

// A primitive shape by its kind and dimensions (see PhysicsWorld::Impl::sharedShapes).
struct ShapeKey {
    int kind = 0;
    float a = 0, b = 0, c = 0, margin = 0;
    bool operator==(const ShapeKey&) const = default;
};
struct ShapeKeyHash {
    size_t operator()(const ShapeKey& k) const {
        auto bits = [](float f) { uint32_t u; std::memcpy(&u, &f, 4); return size_t(u); };
        size_t h = size_t(k.kind);
        for (float f : {k.a, k.b, k.c, k.margin}) h = h * 1000003u ^ bits(f);
        return h;
    }
};
struct SharedShape {
    ShapeKey key;
    std::unique_ptr<btCollisionShape> shape;
    int users = 0;
};

struct ColliderRec {
    // What contact reports read of each collider they meet, in its first cache line.
    Collider* collider = nullptr;
    bool destroyed = false;              // the collider was destroyed (its record goes when it is disabled, at the frame's end)
    bool listens = false;
    Transform* transform = nullptr;      // the collider's own transform and object, cached
    SceneObject* object = nullptr;
    uint32_t id = 0;
    uint32_t componentCount = ~0u;
    Actor* actor = nullptr;              // where it is placed, none while homeless
    btCollisionShape* shape = nullptr;   // owned, or shared (see sharedShape); its own local frame (centre offset applied in `local`)
    btCollisionShape* inner = nullptr;   // owned part of a scaled mesh shape
    MeshData* mesh = nullptr;
    btTransform local = btTransform::getIdentity(); // shape pose in the actor's Bullet frame (children)
    Vector3 relPos;                      // shape pose relative to the body's transform (children)
    Quaternion relRot;
    Vector3 scale{1, 1, 1};
    uint32_t version = 0;
    int layer = 0;
    bool homeless = true;
    bool shapeDirty = true;
    bool hull = false;                   // built as a convex hull
    struct SharedShape* shared = nullptr; // `shape` is a primitive shared by every collider of its size
    bool warnedConvex = false;
    bool warnedMesh = false;
};

// A Bullet body kept inside the record that owns it (records come from a pool, so the bodies of a
// world lie together in memory, as Bullet walks them every step).
class BodyStorage {
public:
    BodyStorage() = default;
    BodyStorage(const BodyStorage&) = delete;
    BodyStorage& operator=(const BodyStorage&) = delete;
    ~BodyStorage() { Reset(); }
    template <class... A> void Emplace(A&&... args) {
        Reset();
        m_body = new (m_bytes) btRigidBody(std::forward<A>(args)...);
    }
    void Reset() {
        if (m_body) m_body->~btRigidBody();
        m_body = nullptr;
    }
    btRigidBody* get() const { return m_body; }
    btRigidBody* operator->() const { return m_body; }
    btRigidBody& operator*() const { return *m_body; }
    explicit operator bool() const { return m_body != nullptr; }

private:
    alignas(btRigidBody) unsigned char m_bytes[sizeof(btRigidBody)];
    btRigidBody* m_body = nullptr;
};

// Fixed-size records from chunks of 64, reused through a free list.
template <class T> class RecordPool {
public:
    RecordPool() = default;
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;
    ~RecordPool() {
        for (Chunk* c : m_chunks) ::operator delete(c, std::align_val_t(alignof(Chunk)));
    }
    T* New() {
        if (!m_free) {
            auto* c = static_cast<Chunk*>(::operator new(sizeof(Chunk), std::align_val_t(alignof(Chunk))));
            m_chunks.push_back(c);
            for (int i = kPerChunk - 1; i >= 0; --i) {
                c->slots[i].next = m_free;
                m_free = &c->slots[i];
            }
        }
        Slot* s = m_free;
        m_free = s->next;
        return new (s->bytes) T();
    }
    void Delete(T* t) {
        if (!t) return;
        t->~T();
        Slot* s = reinterpret_cast<Slot*>(t);
        s->next = m_free;
        m_free = s;
    }

private:
    static constexpr int kPerChunk = 64;
    union Slot {
        Slot* next;
        alignas(T) unsigned char bytes[sizeof(T)];
    };
    struct Chunk {
        Slot slots[kPerChunk];
    };
    std::vector<Chunk*> m_chunks;
    Slot* m_free = nullptr;
};

struct Actor {
    // What queries and reports read of every actor they meet first, next to the body's header.
    ActorKind kind = ActorKind::Static;
    bool trigger = false;
    bool wasActive = false;
    bool dynamic = false;                      // isDynamic() when it was put in the world
    ColliderRec* single = nullptr;             // the one collider of an actor without a compound (as built)
    ColliderRec* solo = nullptr;               // Static, Attached, Character
    std::unique_ptr<btCompoundShape> compound; // the top shape when it is a compound
    BodyStorage bt;
    // What reports read next, right after the body.
    Rigidbody* body = nullptr;                 // Body
    const LifeBlock* bodyLife = nullptr;       // Body: the component's (destroyed bodies stay until the frame ends)
    Actor* owner = nullptr;                    // Attached: the body it follows
    Transform* transform = nullptr;
    btVector3 preVel{0, 0, 0}, preAngVel{0, 0, 0}; // Body: velocities before the step
    btCollisionShape* top = nullptr;
    std::vector<ColliderRec*> children;        // Body, in compound order
    std::vector<JointRec*> joints;             // joints that use this actor
    uint32_t version = 0;
    int layer = 0;                             // the object's layer: what pairs are filtered by
    uint32_t layerBits = 0;                    // the layers of every collider in it: what queries test
    uint32_t collideMask = ~0u;                // the collision matrix row of `layer`
    Vector3 com;                               // Body: centre of mass in the transform's axes
    bool inWorld = false;
    bool dirty = true;
    bool nested = false;                       // Body with a body above it
    bool listens = false;                      // a component on one of its objects may take reports
    bool bodyListens = false;
    int bodyId = 0;                            // Body: its own id; Attached: its owner's; else 0
    uint32_t bodyComponentCount = ~0u;
    bool interpolates = false;                 // a body with interpolation
    bool moveTarget = false;                   // a kinematic move was applied this step
    btTransform prevPose = btTransform::getIdentity();
    int listIndex = -1;

    bool isDynamic() const { return kind == ActorKind::Body && body && !body->isKinematic(); }
    // The collider of a contact point or ray hit with compound child `index`.
    ColliderRec* RecAt(int index) const {
        if (single) return single;
        if (solo) return solo;
        if (children.empty()) return nullptr;
        if (compound && index >= 0 && size_t(index) < children.size()) return children[size_t(index)];
        return children[0];
    }
    // The body component the actor moves with.
    Rigidbody* rigidbody() const { return kind == ActorKind::Body ? body : (owner ? owner->body : nullptr); }
};

struct JointRec {
    Joint* joint = nullptr;
    std::unique_ptr<btTypedConstraint> constraint;
    Actor* a = nullptr;
    Actor* b = nullptr;
    bool dirty = true;
    bool inWorld = false;
    bool warned = false;
    bool broken = false;
    bool framesSet = false;
    const void* connectedIdentity = nullptr; // the connected body the frames were made for
    // The joint frame relative to each body's transform (unscaled); B is world space without a body.
    btTransform frameA = btTransform::getIdentity();
    btTransform frameB = btTransform::getIdentity();
    std::vector<unsigned char> settings;     // the joint's fields when it was built
};

// One pair of colliders touching after a step. `a` has the lower id; normals point from b to a.
struct PairPoint {
    Vector3 point, normal;
    float separation;
};
struct PairRec {
    uint64_t key = 0;
    uint32_t a = 0, b = 0;
    bool trigger = false;
    int count = 0;
    // The pair's index in the last step's list when its manifold says so, else kLookUp: the index by
    // key decides.
    int prev = -1;
    PairPoint points[4];
    Vector3 relVel;  // velocity of b relative to a at the first point
    Vector3 impulse; // on a
};
enum : int { kLookUp = -2 };

// Collider pair key -> index into a step's pair list: open addressing, emptied every step by a new
// generation (no clearing, no allocation once it has grown to the working size).
class PairIndex {
public:
    // Empties the index, sized for about `pairs` entries.
    void Reset(size_t pairs);
    // The index stored under `key`, or -1.
    int Find(uint64_t key) const;
    // Stores `index` under `key` unless the key is there; returns the index stored under it.
    int Insert(uint64_t key, int index);

private:
    struct Slot {
        uint64_t key = 0;
        int index = -1;
        uint32_t generation = 0; // the slot is empty unless this is the index's generation
    };
    std::vector<Slot> m_slots;
    size_t m_mask = 0, m_count = 0;
    uint32_t m_generation = 0;
    size_t Home(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> 40) & m_mask; }
    void Grow();
};

// Why a Rigidbody changed (Rigidbody::Changed).
enum : int { kChangeMass = 1, kChangeFlags = 2, kChangeKinematic = 4, kChangeShape = 8 };

// Friend of the components: the world reads and writes their private state through this.
struct Access {
    static ColliderRec*& Rec(Collider& c) { return c.m_rec; }
    static PhysicsWorld*& World(Collider& c) { return c.m_world; }
    static Actor*& ActorOf(Rigidbody& b) { return b.m_actor; }
    static PhysicsWorld*& World(Rigidbody& b) { return b.m_world; }
    static JointRec*& Rec(Joint& j) { return j.m_rec; }
    static PhysicsWorld*& World(Joint& j) { return j.m_world; }
    static Vector3& Velocity(Rigidbody& b) { return b.m_velocity; }
    static Vector3& AngularVelocity(Rigidbody& b) { return b.m_angularVelocity; }
    static PhysicsWorld::Impl& Impl(PhysicsWorld& w) { return *w.m_impl; }
    static bool& HasPending(Rigidbody& b) { return b.m_hasPending; }
    static Vector3& PendingLinear(Rigidbody& b) { return b.m_pendingLinear; }
    static Vector3& PendingAngular(Rigidbody& b) { return b.m_pendingAngular; }
    static Vector3& PendingTorque(Rigidbody& b) { return b.m_pendingTorque; }
    static bool& HasMovePosition(Rigidbody& b) { return b.m_hasMovePosition; }
    static bool& HasMoveRotation(Rigidbody& b) { return b.m_hasMoveRotation; }
    static Vector3& MovePositionTarget(Rigidbody& b) { return b.m_movePosition; }
    static Quaternion& MoveRotationTarget(Rigidbody& b) { return b.m_moveRotation; }
    static bool CustomCenterOfMass(const Rigidbody& b) { return b.m_customCenterOfMass; }
    static Vector3 CenterOfMassSetting(const Rigidbody& b) { return b.m_centerOfMass; }
};

// What the pair filter needs of an actor, kept on its Bullet object so that the filter reads no more
// memory than Bullet's own objects: user index = layer | kind << 5 | trigger << 7 | dynamic << 8,
// user index 3 = the id of the body it belongs to (0 for none). User index 2 marks listening actors.
inline int FilterBits(const Actor& a) {
    return a.layer | int(a.kind) << 5 | (a.trigger ? 1 << 7 : 0) | (a.isDynamic() ? 1 << 8 : 0);
}

// Broadphase pair filter: the collision matrix and the rules of who interacts with whom.
class PairFilter : public btOverlapFilterCallback {
public:
    const uint32_t* matrix = nullptr;
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
};

// Combines the materials of two colliders at each new contact point (objects flagged for it only).
bool CombineMaterials(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int part0, int index0,
                      const btCollisionObjectWrapper* w1, int part1, int index1);

} // namespace propyard::physics_detail

namespace propyard {

struct PhysicsWorld::Impl {
    explicit Impl(PhysicsWorld& self);
    ~Impl();

    PhysicsWorld& self;
    Engine& engine;

    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    physics_detail::PairFilter filter;
    btEmptyShape emptyShape;
    btRigidBody fixedBody; // the world side of joints without a connected body

    // Settings.
    Vector3 gravity{0, -9.81f, 0};
    Vector3 projectGravity{0, -9.81f, 0};
    uint32_t matrix[32];
    bool queriesHitTriggers = true;
    float contactOffset = 0.01f;
    float stepLength = 0.02f;

    // Records.
    physics_detail::RecordPool<physics_detail::Actor> actorPool;
    physics_detail::RecordPool<physics_detail::ColliderRec> recPool;
    std::vector<physics_detail::ColliderRec*> slots; // by id & 0xffffff
    std::vector<uint8_t> generations;
    std::vector<uint32_t> freeSlots;
    std::vector<physics_detail::Actor*> bodies;       // Body actors
    std::vector<physics_detail::Actor*> solos;        // Static, Attached, Character actors
    std::vector<physics_detail::ColliderRec*> homeless;
    std::vector<physics_detail::Actor*> dirtyActors;
    std::vector<physics_detail::JointRec*> joints;
    std::vector<physics_detail::Actor*> interpolating; // bodies with interpolation that moved in the last step
    std::vector<Rigidbody*> pending;                  // bodies with collected forces or moves
    std::unordered_map<const Mesh*, std::unique_ptr<physics_detail::MeshData>> meshes;
    // Boxes, spheres and capsules of one size share one Bullet shape: a world of many equal props then
    // keeps one shape in the caches instead of one per prop.
    std::unordered_map<physics_detail::ShapeKey, physics_detail::SharedShape, physics_detail::ShapeKeyHash> sharedShapes;
    std::vector<std::unique_ptr<physics_detail::MeshData>> retiredMeshes; // older versions still in use
    bool needsFlush = false;
    bool jointsDirty = false;
    std::vector<unsigned char> jointScratch; // a joint's settings, compared with what it was built with
    int colliderCount = 0;
    int listeningActors = 0; // actors with listens set: none means no contact bookkeeping at all
    uint64_t seenObjectStamp = 0; // Scene::objectStamp when Sync last compared layers and components
    // Counts actors entering and leaving the world (an actor's layers change only on the way in).
    // Queries on layers few actors are on test those instead of walking the broadphase: an enemy's
    // look for the player among a thousand props.
    uint64_t membership = 0;
    struct FewOnLayers {
        uint32_t mask = 0;
        uint64_t membership = ~0ull;
        bool many = false;
        std::vector<physics_detail::Actor*> actors;
    };
    FewOnLayers fewOnLayers[4];
    int nextFewOnLayers = 0;
    int nextBodyId = 1;

    // Contact pairs of the last two steps in the order the manifolds gave them, and the reports built
    // from them. A manifold of two colliders without compounds remembers its pair's place in the step's
    // list (m_companionIdA: the step, m_companionIdB: the index), so the next step finds the pair there;
    // the index of the last step's pairs by key is built only when a pair is not found that way, and
    // the index of this step's pairs holds those of compounds only (several manifolds can share a pair).
    std::vector<physics_detail::PairRec> prevPairs, curPairs;
    physics_detail::PairIndex prevIndex, curIndex;
    bool prevIndexBuilt = false;
    int reportSerial = 0, prevReportSerial = 0; // never 0, which new manifolds carry
    std::vector<uint8_t> prevSeen;       // last step's pairs found again
    std::vector<uint32_t> deferred;      // this step's pairs reported after the manifold walk
    Contact contact;                     // the record handed to callbacks, refilled for each
    bool reporting = false, gatheredAll = false;
    int manifoldCount = 0, nextManifold = 0;
    uint64_t reportStamp = 0;            // Scene::objectStamp when reporting began
    enum { kEnter, kStay, kExit };

    // --- records (PhysicsWorld.cpp)
    void AddCollider(Collider& c);
    void RemoveCollider(Collider& c);
    void ColliderChanged(Collider& c);
    void AddBody(Rigidbody& b);
    void RemoveBody(Rigidbody& b);
    void BodyChanged(Rigidbody& b, int what);
    void AddJoint(Joint& j);
    void RemoveJoint(Joint& j);
    void AddPending(Rigidbody& b);
    physics_detail::ColliderRec* Resolve(uint32_t id) const;

    void Flush();
    void Home(physics_detail::ColliderRec* rec);
    void Unplace(physics_detail::ColliderRec* rec);
    void MarkDirty(physics_detail::Actor* a);
    void RemoveFromWorld(physics_detail::Actor* a, bool wake);
    void DestroyActor(physics_detail::Actor* a);
    void Rebuild(physics_detail::Actor* a);
    void RebuildBody(physics_detail::Actor* a);
    void RebuildSolo(physics_detail::Actor* a);
    void AddToWorld(physics_detail::Actor* a);
    void WakeAround(const btVector3& min, const btVector3& max);
    physics_detail::Actor* FindOwnerBody(const Transform& t) const;
    bool HasBodyAbove(const Transform& t) const;
    void RefreshListening(physics_detail::Actor* a);
    void SetListens(physics_detail::Actor* a, bool on);
    void UpdateInterpolatedList(physics_detail::Actor* a);
    void ApplyDamping(physics_detail::Actor* a);
    void ApplyAllLayers();

    // --- joints
    void RebuildJoint(physics_detail::JointRec* j);
    void DropConstraint(physics_detail::JointRec* j);
    void CheckJoints();

    // --- step
    void Step(float dt);
    void ApplyPending();
    void Sync(bool capture);
    void WriteBack();
    void Interpolate();

    // --- contacts (PhysicsContacts.cpp)
    void Report();                        // after the step: every pair's enter, stay or exit
    bool Gather(btPersistentManifold* m); // this step's pairs from a manifold; false for compounds
    void GatherRemaining();               // while reporting, before a body leaves the world
    void ReportPair(size_t index);
    int FindPrevious(uint64_t key);       // last step's index of a pair, -1 when it was not touching
    void Send(int phase, const physics_detail::PairRec& p, bool aSide);

    // --- shapes (PhysicsShapes.cpp)
    bool BuildShape(physics_detail::ColliderRec* rec, bool asHull);
    // The shared primitive for `key`, made by `make` when nobody uses one yet; `rec` holds one use.
    template <class Make> btCollisionShape* Share(physics_detail::ColliderRec* rec, const physics_detail::ShapeKey& key, Make make);
    void FreeShape(physics_detail::ColliderRec* rec);
    physics_detail::MeshData* AcquireMesh(const AssetRef<Mesh>& mesh);
    void ReleaseMesh(physics_detail::MeshData* m);
    // World pose of a collider's shape (centre applied), upright for characters.
    btTransform ShapePose(const Collider& c) const;
    static float ShapeVolume(const btCollisionShape* s);
    // Signed-distance style test: does the sphere touch the shape placed at `pose`?
    static bool SphereTouches(const btCollisionShape* s, const btTransform& pose, const btVector3& center, float radius);
    btTransform RecWorldPose(const physics_detail::ColliderRec* rec) const;

    // --- queries (PhysicsQueries.cpp)
    // The actors in the world on any of `mask`'s layers while they are few; null when many are.
    const std::vector<physics_detail::Actor*>* ActorsOnFewLayers(uint32_t mask);

    // --- settings
    void ReadSettings(const DataValue& project);
};

} // namespace propyard
