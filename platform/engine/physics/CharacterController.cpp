// The character mover: collide-and-slide with capsule sweeps in three phases (up by the step offset
// and any upward motion, across, down by what was climbed plus any downward motion).
#include "platform/engine/physics/CharacterController.h"
#include "platform/engine/physics/detail/BulletWorld.h"

#include <cmath>

namespace propyard {

using namespace physics_detail;

namespace {

bool Usable(const Collider& c) { return c.IsAlive() && c.isActiveAndEnabled(); }

// What the capsule may touch: solids on layers its layer collides with, not itself, not the colliders
// of its own object tree. Dynamic bodies block it when sweeping; they are never pushed out of.
struct MoverFilter {
    const btCollisionObject* self;
    const Transform* root;
    int layer;
    uint32_t mask;
    bool includeDynamic;

    bool Accept(const btCollisionObject* o) const {
        if (o == self || !o->hasContactResponse()) return false;
        auto* a = static_cast<const Actor*>(o->getUserPointer());
        if (!a) return false;
        if (!(mask & (1u << a->layer)) || !(a->collideMask & (1u << layer))) return false;
        if (!includeDynamic && a->isDynamic()) return false;
        if (a->transform && a->transform->IsChildOf(*root)) return false;
        return true;
    }
};

struct SweepResult : btCollisionWorld::ClosestConvexResultCallback {
    MoverFilter filter;
    btVector3 dir;
    SweepResult(const btVector3& from, const btVector3& to, MoverFilter f)
        : ClosestConvexResultCallback(from, to), filter(f), dir((to - from).normalized()) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return filter.Accept(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        auto* a = static_cast<const Actor*>(r.m_hitCollisionObject->getUserPointer());
        int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        ColliderRec* rec = a ? a->RecAt(a->compound ? index : -1) : nullptr;
        if (!rec || !Usable(*rec->collider)) return m_closestHitFraction;
        btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                         : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        // Moving away from it or along it (a body resting against the side while moving down).
        if (n.dot(dir) > btScalar(-0.05)) return m_closestHitFraction;
        return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
    }
};

struct PenetrationResult : btCollisionWorld::ContactResultCallback {
    MoverFilter filter;
    btScalar deepest = 0;
    btVector3 normal{0, 0, 0};
    explicit PenetrationResult(MoverFilter f) : filter(f) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return filter.Accept(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        btScalar d = cp.getDistance();
        if (d < deepest) {
            deepest = d;
            // m_normalWorldOnB points from the second object towards the first.
            normal = w0->getCollisionObject() == filter.self ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
        }
        return 0;
    }
};

} // namespace

void CharacterController::SetHeight(float h) {
    h = std::max(0.0f, h);
    if (h == m_height) return;
    m_height = h;
    m_stepOffset = std::min(m_stepOffset, m_height);
    ShapeChanged();
}

void CharacterController::SetRadius(float r) {
    r = std::max(0.0f, r);
    if (r == m_radius) return;
    m_radius = r;
    ShapeChanged();
}

void CharacterController::SetCenter(Vector3 c) {
    if (c == m_center) return;
    m_center = c;
    ShapeChanged();
}

void CharacterController::SetSlopeLimit(float degrees) { m_slopeLimit = Maths::Clamp(degrees, 0.0f, 180.0f); }
void CharacterController::SetStepOffset(float h) { m_stepOffset = Maths::Clamp(h, 0.0f, m_height); }
void CharacterController::SetSkinWidth(float w) { m_skinWidth = std::max(0.0001f, w); }
void CharacterController::SetMinMoveDistance(float d) { m_minMoveDistance = std::max(0.0f, d); }

void CharacterController::AppendWorldTriangles(std::vector<Vector3>&, std::vector<uint32_t>&) const {}

CollisionFlags CharacterController::Move(Vector3 motion) {
    Transform& t = transform();
    PhysicsWorld* world = Access::World(*this);
    if (!world || !Access::Rec(*this)) {
        log().Warning("CharacterController.Move called on a controller that is not active", this);
        return CollisionFlags::None;
    }
    PhysicsWorld::Impl& w = Access::Impl(*world);
    w.Flush();
    ColliderRec* rec = Access::Rec(*this);
    Actor* actor = rec ? rec->actor : nullptr;
    if (!actor || !rec->shape || !rec->shape->isConvex()) return CollisionFlags::None;
    const auto* shape = static_cast<const btConvexShape*>(rec->shape);
    btRigidBody& self = *actor->bt;

    const Vector3 oldPos = t.position();
    const Vector3 offset = t.TransformPoint(m_center) - oldPos;
    btVector3 pos = ToBt(oldPos + offset);
    const int layer = object().layer();
    MoverFilter solid{&self, &t, layer, w.matrix[layer], true};
    MoverFilter fixed{&self, &t, layer, w.matrix[layer], false};
    const float scaleY = std::fabs(t.lossyScale().y);
    const float skin = std::max(m_skinWidth, 0.0001f);
    const float cosSlope = std::cos(m_slopeLimit * Maths::Deg2Rad);
    const btVector3 up(0, 1, 0);

    // Something kinematic or static moved into the capsule: step out of it first.
    for (int i = 0; i < 4; ++i) {
        self.setWorldTransform(btTransform::getIdentity());
        self.getWorldTransform().setOrigin(pos);
        PenetrationResult pen(fixed);
        w.world.contactTest(&self, pen);
        if (pen.deepest > -1e-4f) break;
        pos += pen.normal * (-pen.deepest + btScalar(1e-4));
    }

    struct Hit {
        float distance;
        btVector3 normal;
        btVector3 point;
        bool dynamic;
    };
    // Sweeps `dist` plus the skin ahead along the unit direction `dir`.
    auto sweep = [&](const btVector3& from, const btVector3& dir, float dist, Hit& hit) {
        btScalar length = dist + skin;
        btTransform a(btQuaternion::getIdentity(), from), b(btQuaternion::getIdentity(), from + dir * length);
        SweepResult cb(a.getOrigin(), b.getOrigin(), solid);
        w.world.convexSweepTest(shape, a, b, cb, 0);
        if (!cb.hasHit()) return false;
        hit.distance = float(cb.m_closestHitFraction * length);
        hit.normal = cb.m_hitNormalWorld.length2() > 0 ? cb.m_hitNormalWorld.normalized() : -dir;
        hit.point = cb.m_hitPointWorld;
        auto* other = static_cast<const Actor*>(cb.m_hitCollisionObject->getUserPointer());
        hit.dynamic = other && other->isDynamic();
        return true;
    };
    // A capsule resting on an edge touches it with a slanted normal; what counts for walking is the
    // surface under the contact: a short ray down just inside the edge finds it.
    auto surfaceWalkable = [&](const Hit& h) {
        btVector3 inward(-h.normal.x(), 0, -h.normal.z());
        if (inward.length2() > 1e-8f) inward.normalize();
        btVector3 from = h.point + up * btScalar(0.05) + inward * btScalar(0.01);
        btVector3 to = from - up * btScalar(0.1);
        struct Probe : btCollisionWorld::ClosestRayResultCallback {
            MoverFilter filter;
            Probe(const btVector3& a, const btVector3& b, MoverFilter f) : ClosestRayResultCallback(a, b), filter(f) {}
            bool needsCollision(btBroadphaseProxy* proxy) const override {
                return filter.Accept(static_cast<const btCollisionObject*>(proxy->m_clientObject));
            }
        } probe(from, to, solid);
        w.world.rayTest(from, to, probe);
        return probe.hasHit() && probe.m_hitNormalWorld.normalized().y() >= cosSlope;
    };

    const float radius = std::max(1e-4f, m_radius * std::max(std::fabs(t.lossyScale().x), std::fabs(t.lossyScale().z)));
    const float halfExtent = std::max(m_height * scaleY, 2 * radius) * 0.5f;
    const float feetY = float(pos.y()) - halfExtent; // the capsule's lowest point before this move

    // One attempt of the three phases from `start`, climbing by `stepUp`; returns the end position.
    auto attempt = [&](btVector3 p, float vertical, Vector3 horizontal, float stepUp, CollisionFlags& flags) {
        // Up: the upward part of the motion, and the step offset when walking.
        float raised = 0;
        const float upDist = std::max(vertical, 0.0f) + stepUp;
        if (upDist > 0) {
            Hit h;
            if (sweep(p, up, upDist, h)) {
                raised = Maths::Clamp(h.distance - skin, 0.0f, upDist);
                if (vertical > 0 && h.distance <= vertical + skin) flags |= CollisionFlags::Above;
            } else {
                raised = upDist;
            }
            p += up * raised;
        }
        const float stepRaised = std::max(0.0f, raised - std::max(vertical, 0.0f));

        // Across: slide along what is in the way; walkable slopes are climbed, walls are not.
        Vector3 remaining = horizontal;
        for (int i = 0; i < 4 && remaining.sqrMagnitude() > 1e-10f; ++i) {
            float dist = remaining.magnitude();
            btVector3 dir = ToBt(remaining / dist);
            Hit h;
            if (!sweep(p, dir, dist, h)) {
                p += dir * dist;
                break;
            }
            // Keep the skin measured along the surface normal, also when the capsule meets it at an angle.
            float facing = std::max(float(-dir.dot(h.normal)), 0.1f);
            float travel = Maths::Clamp(h.distance - skin / facing, 0.0f, dist);
            p += dir * travel;
            Vector3 n = FromBt(h.normal);
            Vector3 rest = FromBt(dir) * (dist - travel);
            // Walkable slopes are climbed; an edge higher than the step offset is a wall however
            // the round bottom of the capsule meets it.
            const bool climbable = float(h.point.y()) - feetY <= m_stepOffset * scaleY + skin;
            if (n.y >= cosSlope && climbable) {
                remaining = Vector3::ProjectOnPlane(rest, n);
            } else {
                flags |= n.y < -0.7f ? CollisionFlags::Above : CollisionFlags::Sides;
                Vector3 wall = Vector3(n.x, 0, n.z).normalized();
                if (wall.sqrMagnitude() == 0) wall = n;
                remaining = Vector3::ProjectOnPlane(rest, wall);
                if (Vector3::Dot(remaining, horizontal) <= 0) break; // pushed back: stop in the corner
            }
        }

        // Down: back down what the step climbed, plus the downward motion; steep ground is slid down.
        const float downDist = stepRaised + std::max(-vertical, 0.0f);
        if (downDist > 0) {
            Vector3 remainingDown = Vector3::down() * downDist;
            for (int i = 0; i < 4 && remainingDown.sqrMagnitude() > 1e-10f; ++i) {
                float dist = remainingDown.magnitude();
                btVector3 dir = ToBt(remainingDown / dist);
                Hit h;
                if (!sweep(p, dir, dist, h)) {
                    p += dir * dist;
                    break;
                }
                float travel = Maths::Clamp(h.distance - skin, 0.0f, dist);
                p += dir * travel;
                Vector3 n = FromBt(h.normal);
                const bool withinStep = float(h.point.y()) - feetY <= m_stepOffset * scaleY + skin;
                if (n.y >= cosSlope || (n.y > 0 && withinStep && surfaceWalkable(h))) {
                    flags |= CollisionFlags::Below;
                    break;
                }
                flags |= CollisionFlags::Sides;
                if (h.dynamic) break; // a body pressing on the capsule does not shove it aside
                remainingDown = Vector3::ProjectOnPlane(FromBt(dir) * (dist - travel), n);
                if (remainingDown.y >= 0) break;
            }
        }
        return p;
    };

    CollisionFlags flags = CollisionFlags::None;
    if (motion.magnitude() >= m_minMoveDistance) {
        const Vector3 horizontal(motion.x, 0, motion.z);
        const bool moveAcross = horizontal.sqrMagnitude() > 1e-12f;
        const float stepUp = moveAcross && isGrounded() ? m_stepOffset * scaleY : 0.0f;
        btVector3 end = attempt(pos, motion.y, horizontal, stepUp, flags);
        if (stepUp > 0 && !HasFlag(flags, CollisionFlags::Below)) {
            // The step found no ground to stand on: walk on without climbing.
            flags = CollisionFlags::None;
            end = attempt(pos, motion.y, horizontal, 0, flags);
        }
        pos = end;
    } else {
        flags = m_flags; // too short to move: nothing changed
    }

    Vector3 newPos = FromBt(pos) - offset;
    float dt = time().deltaTime();
    m_velocity = dt > 0 ? (newPos - oldPos) / dt : Vector3();
    m_flags = flags;
    t.SetPosition(newPos);
    self.setWorldTransform(btTransform(btQuaternion::getIdentity(), pos));
    if (actor->inWorld) w.world.updateSingleAabb(&self);
    self.activate(true);
    actor->version = t.version();
    rec->version = actor->version;
    actor->moveTarget = true;
    return flags;
}

} // namespace propyard
