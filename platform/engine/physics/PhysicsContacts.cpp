// Contact and trigger reports: touching pairs are read from Bullet's manifolds after each step, compared
// with the pairs of the step before (enter, stay, exit) and delivered from records built of collider
// ids, so callbacks may change the world freely. Enter and stay reports go in the order the pairs are
// read, exit reports after them.
#include "platform/engine/physics/detail/BulletWorld.h"

#include <algorithm>

namespace propyard {

using namespace physics_detail;

namespace {

btVector3 PointVelocity(const Actor* a, const btVector3& p, bool preStep) {
    const btRigidBody& bt = *a->bt;
    if (a->kind == ActorKind::Static) return btVector3(0, 0, 0);
    if (a->dynamic) {
        if (!a->wasActive && preStep) return btVector3(0, 0, 0);
        btVector3 v = preStep ? a->preVel : bt.getLinearVelocity();
        btVector3 w = preStep ? a->preAngVel : bt.getAngularVelocity();
        return v + w.cross(p - bt.getCenterOfMassPosition());
    }
    // Kinematic things: the velocity of their move during the step.
    return bt.getLinearVelocity() + bt.getAngularVelocity().cross(p - bt.getCenterOfMassPosition());
}

// A collider has a record only while it is enabled on an active object; one destroyed this frame
// still has its record until the frame ends, marked destroyed. No look at the component.
bool Usable(const ColliderRec* r) { return r && !r->destroyed; }

} // namespace

namespace physics_detail {

void PairIndex::Reset(size_t pairs) {
    size_t want = 64;
    while (want < pairs * 2) want *= 2;
    if (++m_generation == 0 || m_slots.size() < want) {
        m_slots.assign(std::max(want, m_slots.size()), Slot{});
        m_generation = 1;
    }
    m_mask = m_slots.size() - 1;
    m_count = 0;
}

int PairIndex::Find(uint64_t key) const {
    if (m_slots.empty()) return -1;
    for (size_t i = Home(key);; i = (i + 1) & m_mask) {
        const Slot& s = m_slots[i];
        if (s.generation != m_generation) return -1;
        if (s.key == key) return s.index;
    }
}

int PairIndex::Insert(uint64_t key, int index) {
    if ((m_count + 1) * 2 > m_slots.size()) Grow();
    for (size_t i = Home(key);; i = (i + 1) & m_mask) {
        Slot& s = m_slots[i];
        if (s.generation != m_generation) {
            s = {key, index, m_generation};
            ++m_count;
            return index;
        }
        if (s.key == key) return s.index;
    }
}

void PairIndex::Grow() {
    std::vector<Slot> old;
    old.swap(m_slots);
    const uint32_t live = m_generation;
    m_slots.assign(std::max<size_t>(64, old.size() * 2), Slot{});
    m_mask = m_slots.size() - 1;
    m_count = 0;
    m_generation = 1;
    for (const Slot& s : old)
        if (s.generation == live) Insert(s.key, s.index);
}

} // namespace physics_detail

bool PhysicsWorld::Impl::Gather(btPersistentManifold* m) {
    const int count = m->getNumContacts();
    if (count == 0) return true;
    if (!m->getBody0()->getUserIndex2() && !m->getBody1()->getUserIndex2()) return true; // nobody listens
    auto* A = static_cast<Actor*>(m->getBody0()->getUserPointer());
    auto* B = static_cast<Actor*>(m->getBody1()->getUserPointer());
    if (!A || !B) return true;
    const bool trigger = A->trigger || B->trigger;
    // Without compounds every point of the manifold belongs to the same two colliders, and no other
    // manifold has points of theirs.
    const bool simple = !A->compound && !B->compound;
    int at = -1;
    ColliderRec* ra = nullptr;
    ColliderRec* rb = nullptr;
    bool swap = false;
    for (int j = 0; j < count; ++j) {
        const btManifoldPoint& pt = m->getContactPoint(j);
        if (pt.getDistance() > contactOffset) continue;
        if (!simple || at < 0) {
            ra = A->RecAt(pt.m_index0);
            rb = B->RecAt(pt.m_index1);
            if (!ra || !rb || ra == rb) continue;
            swap = rb->id < ra->id;
            ColliderRec* lo = swap ? rb : ra;
            ColliderRec* hi = swap ? ra : rb;
            const uint64_t key = (uint64_t(lo->id) << 32) | hi->id;
            int prev = kLookUp;
            if (simple) {
                at = int(curPairs.size());
                // The place this manifold's pair had in the last step's list, if it is still that pair.
                if (m->m_companionIdA == prevReportSerial) {
                    const int k = m->m_companionIdB;
                    if (k >= 0 && size_t(k) < prevPairs.size() && prevPairs[size_t(k)].key == key) prev = k;
                }
                m->m_companionIdA = reportSerial;
                m->m_companionIdB = at;
            } else {
                // Two manifolds of compounds can report the same collider pair: their points go together.
                at = curIndex.Insert(key, int(curPairs.size()));
            }
            if (at == int(curPairs.size())) {
                PairRec& fresh = curPairs.emplace_back();
                fresh.key = key;
                fresh.a = lo->id;
                fresh.b = hi->id;
                fresh.trigger = trigger;
                fresh.prev = prev;
                // Velocity of b relative to a at the first point, before the step resolved the contact.
                const Actor* al = swap ? B : A;
                const Actor* ah = swap ? A : B;
                const btVector3 first = (pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * btScalar(0.5);
                fresh.relVel = FromBt(PointVelocity(ah, first, true) - PointVelocity(al, first, true));
            }
        }
        PairRec& pair = curPairs[size_t(at)];
        // m_normalWorldOnB points from B towards A; pairs keep normals pointing from b to a.
        const btVector3 normal = swap ? -pt.m_normalWorldOnB : pt.m_normalWorldOnB;
        if (pair.count < 4) {
            PairPoint& pp = pair.points[pair.count++];
            pp.point = FromBt((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * btScalar(0.5));
            pp.normal = FromBt(normal);
            pp.separation = float(pt.getDistance());
        }
        pair.impulse += FromBt(normal * pt.getAppliedImpulse());
    }
    return simple;
}

void PhysicsWorld::Impl::GatherRemaining() {
    if (!reporting || gatheredAll) return;
    gatheredAll = true;
    for (int i = nextManifold; i < manifoldCount; ++i) {
        const size_t before = curPairs.size();
        Gather(dispatcher.getManifoldByIndexInternal(i));
        for (size_t k = before; k < curPairs.size(); ++k) deferred.push_back(uint32_t(k));
    }
}

namespace {

// Asks for the memory a manifold's header, points and bodies will be read from: the header for the
// manifold two ahead, the rest once its header is in.
inline void PrefetchHeader(const btPersistentManifold* m) {
    const char* h = reinterpret_cast<const char*>(&m->m_companionIdA);
    __builtin_prefetch(h - 32);
    __builtin_prefetch(h);
}
inline void PrefetchContents(const btPersistentManifold* m) {
    for (int k = 0, n = m->getNumContacts(); k < n; ++k) {
        const char* p = reinterpret_cast<const char*>(&m->getContactPoint(k));
        __builtin_prefetch(p + 32);  // positions
        __builtin_prefetch(p + 96);  // normal, distance, indexes
        __builtin_prefetch(p + 136); // impulse
    }
    // Every object in the world is an actor's body, which the actor holds right after its own
    // fields; a prefetch of memory that turns out to be something else is harmless.
    for (const btCollisionObject* o : {m->getBody0(), m->getBody1()}) {
        const char* b = reinterpret_cast<const char*>(o);
        __builtin_prefetch(b + 280); // user pointer and indexes
        __builtin_prefetch(b - 32);                                  // the actor's fields before the body
        __builtin_prefetch(b + int(sizeof(btRigidBody)) + 16);       // and after it
        __builtin_prefetch(b + int(sizeof(btRigidBody)) + 48);
    }
}

} // namespace

void PhysicsWorld::Impl::Report() {
    std::swap(prevPairs, curPairs);
    curPairs.clear();
    deferred.clear();
    prevIndexBuilt = false;
    prevReportSerial = reportSerial;
    reportSerial = reportSerial == 0x7fffffff ? 1 : reportSerial + 1;
    const int n = listeningActors == 0 ? 0 : dispatcher.getNumManifolds();
    if (n == 0 && prevPairs.empty()) return;
    if (n > 0) curIndex.Reset(16);
    // Room for twice the pairs of the last step, so that the lists grow only while the number of
    // touching pairs keeps climbing, not as it wavers in play.
    const size_t room = std::max<size_t>(prevPairs.size() * 2, 64);
    if (curPairs.capacity() < room) curPairs.reserve(std::max(room, curPairs.capacity() * 2));
    if (prevSeen.capacity() < room) prevSeen.reserve(std::max(room, prevSeen.capacity() * 2));
    prevSeen.assign(prevPairs.size(), 0);
    reportStamp = engine.scene().objectStamp();
    // Each pair is reported as soon as its manifold is read, while its points are still in the cache.
    // A callback that takes a body out of the world would free manifolds: before it does,
    // GatherRemaining reads the ones not yet read, which are then reported after the others.
    reporting = true;
    gatheredAll = false;
    manifoldCount = n;
    for (nextManifold = 0; nextManifold < n && !gatheredAll;) {
        // Callbacks may run queries that add and remove manifolds of their own: the list is read afresh.
        btPersistentManifold* const* all = dispatcher.getInternalManifoldPointer();
        if (nextManifold + 2 < n) PrefetchHeader(all[nextManifold + 2]);
        if (nextManifold + 1 < n) PrefetchContents(all[nextManifold + 1]);
        const size_t before = curPairs.size();
        const bool simple = Gather(all[nextManifold++]);
        if (curPairs.size() == before) continue;
        if (simple) ReportPair(before);
        else
            for (size_t k = before; k < curPairs.size(); ++k) deferred.push_back(uint32_t(k)); // more points may follow
    }
    for (size_t k = 0; k < deferred.size(); ++k) ReportPair(deferred[k]);
    reporting = false;
    for (size_t j = 0; j < prevPairs.size(); ++j)
        if (!prevSeen[j]) {
            const PairRec p = prevPairs[j];
            Send(kExit, p, true);
            Send(kExit, p, false);
        }
}

int PhysicsWorld::Impl::FindPrevious(uint64_t key) {
    if (prevPairs.empty()) return -1;
    if (!prevIndexBuilt) {
        prevIndexBuilt = true;
        prevIndex.Reset(prevPairs.size());
        for (size_t k = 0; k < prevPairs.size(); ++k) prevIndex.Insert(prevPairs[k].key, int(k));
    }
    return prevIndex.Find(key);
}

void PhysicsWorld::Impl::ReportPair(size_t index) {
    // A copy: callbacks may add pairs (GatherRemaining), which moves the list.
    const PairRec p = curPairs[index];
    const int j = p.prev == kLookUp ? FindPrevious(p.key) : p.prev;
    int phase = kEnter;
    if (j >= 0) {
        prevSeen[size_t(j)] = 1;
        phase = kStay;
    }
    Send(phase, p, true);
    Send(phase, p, false);
}

void PhysicsWorld::Impl::Send(int phase, const PairRec& p, bool aSide) {
    ColliderRec* self = Resolve(aSide ? p.a : p.b);
    if (!self) return;
    // The body this collider moves with, when it sits on another object than the collider.
    const Actor* actor = self->actor;
    const Actor* body = !actor ? nullptr : actor->kind == ActorKind::Body ? actor : actor->owner;
    SceneObject* bodyObject = body && body->transform != self->transform ? &body->transform->object() : nullptr;
    // A side where nobody listens is skipped without a look at its objects, unless components were
    // added or removed since the world last counted them (a callback before this one, say).
    if (!self->listens && !(bodyObject && body->bodyListens)) {
        if (engine.scene().objectStamp() == reportStamp) return;
        if (uint32_t(self->object->components().size()) == self->componentCount &&
            (!bodyObject || uint32_t(bodyObject->components().size()) == body->bodyComponentCount))
            return;
    }
    ColliderRec* other = Resolve(aSide ? p.b : p.a);
    if (!Usable(self) || !Usable(other)) return;
    // The collider's object, then the object of the body it belongs to when that is another one.
    SceneObject* targets[2] = {self->object, bodyObject};
    Collider& me = *self->collider;
    Collider& them = *other->collider;
    if (p.trigger) {
        for (SceneObject* o : targets) {
            if (!o || !o->IsAlive() || !Usable(self) || !Usable(other)) continue;
            if (phase == kEnter) o->SendTriggerEnter(them);
            else if (phase == kStay) o->SendTriggerStay(them);
            else o->SendTriggerExit(them);
        }
        return;
    }
    const Actor* otherBody = !other->actor                             ? nullptr
                             : other->actor->kind == ActorKind::Body ? other->actor
                                                                       : other->actor->owner;
    Contact& c = contact; // one record, refilled for every report
    c.collider = &them;
    c.rigidbody = otherBody && otherBody->bodyLife->alive ? otherBody->body : nullptr;
    c.transform = c.rigidbody ? otherBody->transform : other->transform;
    c.object = other->object;
    c.thisCollider = &me;
    const float sign = aSide ? 1.0f : -1.0f; // pair normals point from b to a
    c.relativeVelocity = p.relVel * sign;
    c.impulse = p.impulse * sign;
    c.points.clear();
    if (phase != kExit)
        for (int k = 0; k < p.count; ++k)
            c.points.push_back({p.points[k].point, p.points[k].normal * sign, p.points[k].separation, &me, &them});
    for (SceneObject* o : targets) {
        if (!o || !o->IsAlive() || !Usable(self) || !Usable(other)) continue;
        if (phase == kEnter) o->SendContactEnter(c);
        else if (phase == kStay) o->SendContactStay(c);
        else o->SendContactExit(c);
    }
}

} // namespace propyard
