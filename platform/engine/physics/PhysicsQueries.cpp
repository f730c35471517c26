// Ray casts, sphere overlaps and collider overlaps.
#include "platform/engine/physics/detail/BulletWorld.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <algorithm>
#include <cmath>

namespace propyard {

using namespace physics_detail;

namespace {

// An explicit Collide wins over the world's setting, UseGlobal defers to queriesHitTriggers, and
// any other value leaves triggers out.
bool HitsTriggers(const PhysicsWorld::Impl& w, QueryTriggerInteraction q) {
    return q == QueryTriggerInteraction::Collide || (q == QueryTriggerInteraction::UseGlobal && w.queriesHitTriggers);
}

// A collider counts for queries while it is alive, enabled and on an active object.
bool Usable(const Collider& c) { return c.IsAlive() && c.isActiveAndEnabled(); }
// The same from its record, which exists only while the collider is enabled on an active object and
// knows when it is destroyed: no look at the component.
bool Usable(const ColliderRec& r) { return !r.destroyed; }

// Ray callback: the layer mask and triggers before the narrow phase, and per collider of a compound
// (children may sit on other layers than their body) after it.
struct RayFilter : btCollisionWorld::RayResultCallback {
    uint32_t mask;
    bool triggers;
    // Picks between two modes: false narrows down to the nearest hit in rec, normal and triangle,
    // true appends each accepted hit to the vector and leaves those three alone.
    bool all = false;
    // Stays null until a hit is accepted, which is how Raycast tells a miss from a hit.
    ColliderRec* rec = nullptr;
    btVector3 normal;
    int triangle = -1;
    struct Hit {
        ColliderRec* rec;
        btScalar fraction;
        btVector3 normal;
        int triangle;
    };
    // Borrowed from the caller and dereferenced without a check, so it must be set before the cast
    // whenever all is true.
    std::vector<Hit>* hits = nullptr;

    // With this flag Bullet skips triangles that face away from the ray, so a ray that starts
    // inside a closed mesh passes out through its surface without a hit.
    RayFilter(uint32_t m, bool t) : mask(m), triggers(t) { m_flags = btTriangleRaycastCallback::kF_FilterBackfaces; }

    // Runs on the proxy alone, before any shape is tested. The group bits can cover several layers
    // of one actor, so passing here is not final and addSingleResult checks the layer again for
    // the collider that was hit. An object without contact response counts as a trigger.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        if (!(uint32_t(proxy->m_collisionFilterGroup) & mask)) return false;
        auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return triggers || o->hasContactResponse();
    }

    // The return value is the fraction that Bullet goes on clipping the ray with. A rejected hit
    // returns the old fraction, so a filtered collider does not hide one behind it. In all mode
    // the fraction is never lowered, so farther hits keep coming in.
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        auto* a = static_cast<Actor*>(r.m_collisionObject->getUserPointer());
        if (!a) return m_closestHitFraction;
        int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        // In a compound the reported index is used as the child number that finds the record;
        // otherwise -1 asks for the actor's single collider and the index is kept as a triangle
        // number.
        ColliderRec* hitRec = a->RecAt(a->compound ? index : -1);
        if (!hitRec || !Usable(*hitRec->collider)) return m_closestHitFraction;
        // The collider's own layer, also for a body's only collider on a child of another layer.
        if (!(mask & (1u << hitRec->object->layer()))) return m_closestHitFraction;
        // Bullet may deliver the normal in the object's space, and then only the rotation applies
        // to it, since a direction must not be moved by the object's position.
        btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        int tri = a->compound ? -1 : index;
        if (all) {
            hits->push_back({hitRec, r.m_hitFraction, n, tri});
            return m_closestHitFraction;
        }
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        rec = hitRec;
        normal = n;
        triangle = tri;
        return r.m_hitFraction;
    }
};

// The fraction is relative to the segment from..to, so length must be that segment's length after
// ClipRay, not the caller's maxDistance. A fraction of 0.25 on a segment of length 40 gives a
// distance of 10.
void FillHit(RaycastHit& hit, ColliderRec* rec, const btVector3& from, const btVector3& to, btScalar fraction,
             const btVector3& normal, int triangle, float length) {
    hit.point = FromBt(from.lerp(to, fraction));
    // A zero normal is passed on as it is, because normalizing it would divide by zero.
    hit.normal = FromBt(normal.length2() > 0 ? normal.normalized() : normal);
    hit.distance = float(fraction) * length;
    hit.collider = rec->collider;
    hit.rigidbody = rec->actor ? rec->actor->rigidbody() : nullptr;
    // A body destroyed earlier in this frame is still in the world until the frame ends: the collider
    // then counts as one without a body.
    if (hit.rigidbody && !hit.rigidbody->IsAlive()) hit.rigidbody = nullptr;
    // With a live body the hit names the body's transform, even when the collider sits on a child;
    // without one it names the collider's own.
    hit.transform = hit.rigidbody ? &hit.rigidbody->transform() : rec->transform;
    hit.triangleIndex = triangle;
}

// Clips a ray to the world's bounds; false when it misses them.
bool ClipRay(PhysicsWorld::Impl& w, const btVector3& o, const btVector3& d, float& length) {
    // Ordinary finite rays go through unclipped. Infinite and very long ones are cut below,
    // because point and distance come from a float fraction times the length and lose precision as
    // the length grows.
    if (std::isfinite(length) && length < 1e5f) return length > 0;
    btVector3 mn, mx;
    w.broadphase.getBroadphaseAabb(mn, mx);
    float t0 = 0, t1 = std::isfinite(length) ? length : 1e30f;
    for (int i = 0; i < 3; ++i) {
        // The ray runs parallel to this pair of planes, so dividing by d[i] would give huge or
        // undefined values. Either the origin lies between the planes and the axis sets no limit,
        // or the ray misses.
        if (std::fabs(d[i]) < 1e-12f) {
            if (o[i] < mn[i] || o[i] > mx[i]) return false;
            continue;
        }
        // Distances at which the ray meets the two planes of this axis; t0 and t1 keep the span
        // common to the axes done so far. With bounds -10 to 10, an origin at -30 and direction
        // +1, a is 20 and b is 40. Bounds wholly behind the origin make t1 negative, which is
        // below the starting t0 of 0, so the ray misses.
        float a = float((mn[i] - o[i]) / d[i]), b = float((mx[i] - o[i]) / d[i]);
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1) return false;
    }
    // Only the far end moves, to just past the point where the ray leaves the bounds. The origin
    // stays put, so distances still count from it. In the example above the length becomes 40.01.
    length = t1 + 0.01f;
    return length > 0;
}

} // namespace

// On a miss or a rejected input it returns false and leaves hit as the caller passed it.
bool PhysicsWorld::Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance, uint32_t layerMask,
                           QueryTriggerInteraction triggers) {
    Impl& w = *m_impl;
    w.Flush();
    Vector3 d = direction.normalized();
    // Written as a negated comparison so that a NaN distance is refused along with zero and
    // negative ones. A direction that normalizes to zero has no ray to cast.
    if (d.sqrMagnitude() == 0 || !(maxDistance > 0)) return false;
    btVector3 from = ToBt(origin), dir = ToBt(d);
    float length = maxDistance;
    if (!ClipRay(w, from, dir, length)) return false;
    btVector3 to = from + dir * length;
    RayFilter cb(layerMask, HitsTriggers(w, triggers));
    w.world.rayTest(from, to, cb);
    if (!cb.rec) return false;
    // The segment ends and the clipped length belong together here: the fraction found by the cast
    // means nothing against another length.
    FillHit(hit, cb.rec, from, to, cb.m_closestHitFraction, cb.normal, cb.triangle, length);
    return true;
}

bool PhysicsWorld::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, uint32_t layerMask,
                           QueryTriggerInteraction triggers) {
    return Raycast(ray.origin, ray.direction, hit, maxDistance, layerMask, triggers);
}

// Takes the same path as the full cast and drops the details, so the two cannot disagree about
// whether something is hit.
bool PhysicsWorld::Raycast(Vector3 origin, Vector3 direction, float maxDistance, uint32_t layerMask,
                           QueryTriggerInteraction triggers) {
    RaycastHit hit;
    return Raycast(origin, direction, hit, maxDistance, layerMask, triggers);
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(Vector3 origin, Vector3 direction, float maxDistance,
                                                 uint32_t layerMask, QueryTriggerInteraction triggers) {
    Impl& w = *m_impl;
    w.Flush();
    std::vector<RaycastHit> out;
    Vector3 d = direction.normalized();
    if (d.sqrMagnitude() == 0 || !(maxDistance > 0)) return out;
    btVector3 from = ToBt(origin), dir = ToBt(d);
    float length = maxDistance;
    if (!ClipRay(w, from, dir, length)) return out;
    btVector3 to = from + dir * length;
    std::vector<RayFilter::Hit> hits;
    RayFilter cb(layerMask, HitsTriggers(w, triggers));
    // Both fields must be in place before rayTest, which calls back into addSingleResult while it
    // runs.
    cb.all = true;
    cb.hits = &hits;
    w.world.rayTest(from, to, cb);
    // Hits arrive in the order in which Bullet visits objects, not by distance. Equal fractions
    // end up in no particular order.
    std::sort(hits.begin(), hits.end(), [](const RayFilter::Hit& a, const RayFilter::Hit& b) { return a.fraction < b.fraction; });
    out.resize(hits.size());
    for (size_t i = 0; i < hits.size(); ++i)
        FillHit(out[i], hits[i].rec, from, to, hits[i].fraction, hits[i].normal, hits[i].triangle, length);
    return out;
}

namespace {

// Exact stage of the sphere queries. The caller supplies proxies whose bounds meet the sphere's
// box, and process tests the shapes behind them. The fields without a default must be filled in
// before the first call.
struct OverlapQuery : btBroadphaseAabbCallback {
    const PhysicsWorld::Impl* world;
    btVector3 center;
    float radius;
    uint32_t mask;
    bool triggers;
    bool firstOnly = false;
    // May stay null when only found matters, as in CheckSphere.
    std::vector<Collider*>* out = nullptr;
    bool found = false;

    // The shape first (Bullet's memory), the collider's own state only for what touches.
    // Layers as the world last saw them (changed layers count from the next step, as for rays).
    bool Test(ColliderRec* rec, bool checkLayer) {
        if (!rec || !rec->shape) return false;
        if (!PhysicsWorld::Impl::SphereTouches(rec->shape, world->RecWorldPose(rec), center, radius)) return false;
        if (checkLayer && !(mask & (1u << rec->layer))) return false;
        return Usable(*rec);
    }

    // Returning true asks for the next proxy, false asks the walk to stop. Once found is set with
    // firstOnly, each later call that gets past the filters returns false too.
    bool process(const btBroadphaseProxy* proxy) override {
        // The proxy carries the layers of all the actor's colliders; each collider is tested below.
        if (!(uint32_t(proxy->m_collisionFilterGroup) & mask)) return true;
        auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (!triggers && !o->hasContactResponse()) return true;
        auto* a = static_cast<Actor*>(o->getUserPointer());
        if (!a) return true;
        if (!a->compound) {
            // One shape: test it where Bullet keeps it, and look at the collider only when it touches.
            if (!PhysicsWorld::Impl::SphereTouches(o->getCollisionShape(), o->getWorldTransform(), center, radius)) return true;
            ColliderRec* rec = a->RecAt(-1);
            // For a solo actor the proxy's group test above is enough; otherwise the collider's
            // recorded layer is checked as well.
            if (rec && rec->shape && (a->solo || (mask & (1u << rec->layer))) && Usable(*rec)) {
                found = true;
                if (out) out->push_back(rec->collider);
            }
        } else {
            // Children are tested one by one, so a single compound can add several colliders to
            // the results, each at most once.
            for (ColliderRec* rec : a->children)
                if (Test(rec, true)) {
                    found = true;
                    if (out) out->push_back(rec->collider);
                    if (firstOnly) break;
                }
        }
        return !(firstOnly && found);
    }
};

} // namespace

// Results are cleared before the radius is checked, so a refused call also leaves the vector
// empty. The capacity stays, which lets a caller reuse one vector without allocating each time.
int PhysicsWorld::OverlapSphere(Vector3 center, float radius, std::vector<Collider*>& results, uint32_t layerMask,
                                QueryTriggerInteraction triggers) {
    Impl& w = *m_impl;
    w.Flush();
    results.clear();
    // Refuses negative and NaN radii. Zero is allowed and tests a single point.
    if (!(radius >= 0)) return 0;
    OverlapQuery q;
    q.world = &w;
    q.center = ToBt(center);
    q.radius = radius;
    q.mask = layerMask;
    q.triggers = HitsTriggers(w, triggers);
    q.out = &results;
    btVector3 e(radius, radius, radius);
    // The walk uses the cube around the sphere, which reaches farther at its corners: for radius 1
    // a corner is about 1.73 from the center. The exact test in process drops what lies only in
    // those corners.
    w.broadphase.aabbTest(q.center - e, q.center + e, q);
    return int(results.size());
}

std::vector<Collider*> PhysicsWorld::OverlapSphere(Vector3 center, float radius, uint32_t layerMask,
                                                   QueryTriggerInteraction triggers) {
    std::vector<Collider*> out;
    OverlapSphere(center, radius, out, layerMask, triggers);
    return out;
}

// Returns the actors in the world on the given layers when there are at most kFew, otherwise null,
// which tells the caller to walk the broadphase. The list belongs to a cache slot and is
// overwritten when that slot is rebuilt or reused, so it must not be kept.
const std::vector<Actor*>* PhysicsWorld::Impl::ActorsOnFewLayers(uint32_t mask) {
    constexpr size_t kFew = 16;
    FewOnLayers* list = nullptr;
    for (FewOnLayers& f : fewOnLayers)
        if (f.mask == mask && f.membership != ~0ull) list = &f;
    if (!list) {
        // No slot holds this mask, so the slots are taken over in turn. The all-ones membership
        // marks the slot as unfilled and forces the rebuild below.
        list = &fewOnLayers[nextFewOnLayers];
        nextFewOnLayers = (nextFewOnLayers + 1) % 4;
        list->mask = mask;
        list->membership = ~0ull;
    }
    // The list is trusted as long as the counter has not moved. Any change to bodies, solos,
    // inWorld or layerBits therefore has to change membership, or CheckSphere would work from an
    // outdated list.
    if (list->membership != membership) {
        list->membership = membership;
        list->actors.clear();
        list->many = false;
        for (const std::vector<Actor*>* kind : {&bodies, &solos})
            for (Actor* a : *kind) {
                if (!a->inWorld || !(a->layerBits & mask)) continue;
                // Sixteen actors still fit; the seventeenth gives up. The many flag remembers
                // this, so later calls with the same mask return null without another scan until
                // membership changes.
                if (list->actors.size() == kFew) {
                    list->many = true;
                    list->actors.clear();
                    return nullptr;
                }
                list->actors.push_back(a);
            }
    }
    return list->many ? nullptr : &list->actors;
}

// Answers yes or no and stops early where it can. A short list of actors is tested directly;
// otherwise the broadphase finds the candidates. Both ways go through OverlapQuery::process, so
// the filtering is the same.
bool PhysicsWorld::CheckSphere(Vector3 center, float radius, uint32_t layerMask, QueryTriggerInteraction triggers) {
    Impl& w = *m_impl;
    w.Flush();
    if (!(radius >= 0)) return false;
    OverlapQuery q;
    q.world = &w;
    q.center = ToBt(center);
    q.radius = radius;
    q.mask = layerMask;
    q.triggers = HitsTriggers(w, triggers);
    q.firstOnly = true;
    btVector3 e(radius, radius, radius);
    const btVector3 lo = q.center - e, hi = q.center + e;
    if (const std::vector<Actor*>* few = w.ActorsOnFewLayers(layerMask)) {
        // The same test of each proxy whose bounds meet the sphere's as the broadphase walk makes.
        for (Actor* a : *few) {
            btBroadphaseProxy* p = a->bt->getBroadphaseHandle();
            // An actor without a broadphase proxy has no bounds to compare and is passed over.
            if (p && TestAabbAgainstAabb2(lo, hi, p->m_aabbMin, p->m_aabbMax) && !q.process(p)) break;
        }
        return q.found;
    }
    w.broadphase.aabbTest(lo, hi, q);
    return q.found;
}

namespace {

// Narrow phase of OverlapCollider: Bullet's contact test of the query shape against everything its
// bounds touch, filtered like the other queries, keeping the colliders that it penetrates.
struct ColliderOverlap : btCollisionWorld::ContactResultCallback {
    const btCollisionObject* query = nullptr;
    // The root actor of the queried collider; it and the actors it owns are left out, so a
    // collider does not report its own body.
    const Actor* own = nullptr;
    uint32_t mask = 0;
    bool triggers = false;
    // Penetration up to this depth is ignored.
    float tolerance = 0;
    std::vector<Collider*>* out = nullptr;

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        if (!(uint32_t(proxy->m_collisionFilterGroup) & mask)) return false;
        auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (o == query) return false;
        auto* a = static_cast<const Actor*>(o->getUserPointer());
        if (!a || a == own || a->owner == own) return false;
        return triggers || o->hasContactResponse();
    }

    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                             const btCollisionObjectWrapper* w1, int, int index1) override {
        // Bullet's distance is negative where shapes penetrate. With a tolerance of 0.01, -0.005
        // is dropped and -0.02 is kept; with 0, shapes that merely touch do not count.
        if (cp.getDistance() >= -tolerance) return 0;
        // Bullet may pass the pair in either order, so the other object is found by comparing with
        // the probe, and its child index is taken from the same side.
        const bool first = w0->getCollisionObject() != query;
        const btCollisionObject* o = first ? w0->getCollisionObject() : w1->getCollisionObject();
        auto* a = static_cast<Actor*>(o->getUserPointer());
        if (!a) return 0;
        ColliderRec* rec = a->RecAt(a->compound ? (first ? index0 : index1) : -1);
        if (!rec || !Usable(*rec->collider)) return 0;
        if (a->compound && !(mask & (1u << rec->object->layer()))) return 0;
        // One pair of shapes can produce several contact points, and the search keeps the collider
        // from being listed more than once.
        if (std::find(out->begin(), out->end(), rec->collider) == out->end()) out->push_back(rec->collider);
        return 0;
    }
};

} // namespace

std::vector<Collider*> PhysicsWorld::OverlapCollider(const Collider& collider, Vector3 offset, uint32_t layerMask,
                                                     QueryTriggerInteraction triggers, float tolerance) {
    Impl& w = *m_impl;
    w.Flush();
    std::vector<Collider*> out;
    const ColliderRec* rec = physics_detail::Access::Rec(const_cast<Collider&>(collider));
    // A collider without a record, actor or shape, or one that is not usable, overlaps nothing and
    // gives an empty result.
    if (!rec || !rec->actor || !rec->shape || !Usable(collider)) return out;
    const Actor* a = rec->actor;
    // A temporary object that is never added to the world. It borrows the collider's shape, so the
    // real body is neither moved nor changed by the query.
    btCollisionObject probe;
    // In a compound only this collider's own shape is tested, at its own pose; taking the body's
    // shape would bring in its siblings too.
    if (a->compound) {
        probe.setCollisionShape(rec->shape);
        probe.setWorldTransform(w.RecWorldPose(rec));
    } else {
        probe.setCollisionShape(a->bt->getCollisionShape());
        probe.setWorldTransform(a->bt->getWorldTransform());
    }
    // The offset is in world space and shifts the position only; the rotation stays.
    probe.getWorldTransform().getOrigin() += ToBt(offset);
    ColliderOverlap cb;
    cb.query = &probe;
    cb.own = a->owner ? a->owner : a;
    cb.mask = layerMask;
    cb.triggers = HitsTriggers(w, triggers);
    // A negative tolerance would turn the depth test around and count shapes that are still apart,
    // so it is raised to 0.
    cb.tolerance = std::max(0.0f, tolerance);
    cb.out = &out;
    w.world.contactTest(&probe, cb);
    return out;
}

} // namespace propyard
