// Contact and trigger reports: touching pairs are read from Bullet's manifolds after each step, compared
// with the pairs of the step before (enter, stay, exit) and delivered after the step from records built
// of collider ids, so callbacks may change the world freely.
#include "platform/engine/physics/detail/BulletWorld.h"

#include <algorithm>

namespace propyard {

using namespace physics_detail;

namespace {

btVector3 PointVelocity(const Actor* a, const btVector3& p, bool preStep) {
    const btRigidBody& bt = *a->bt;
    if (a->kind == ActorKind::Static) return btVector3(0, 0, 0);
    if (a->isDynamic()) {
        if (!a->wasActive && preStep) return btVector3(0, 0, 0);
        btVector3 v = preStep ? a->preVel : bt.getLinearVelocity();
        btVector3 w = preStep ? a->preAngVel : bt.getAngularVelocity();
        return v + w.cross(p - bt.getCenterOfMassPosition());
    }
    // Kinematic things: the velocity of their move during the step.
    return bt.getLinearVelocity() + bt.getAngularVelocity().cross(p - bt.getCenterOfMassPosition());
}

// A collider has a record only while it is enabled on an active object; one destroyed this frame
// still has its record until the frame ends. The record's life pointer answers without the component.
bool Usable(const ColliderRec* r) { return r && r->life->alive; }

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

void PhysicsWorld::Impl::CollectPairs() {
    std::swap(prevPairs, curPairs);
    std::swap(prevIndex, curIndex);
    curPairs.clear();
    if (listeningActors == 0) return; // nobody to tell (the index is only read while pairs are listed)
    const int n = dispatcher.getNumManifolds();
    curIndex.Reset(prevPairs.size() + 16);
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        const int count = m->getNumContacts();
        if (count == 0) continue;
        if (!m->getBody0()->getUserIndex2() && !m->getBody1()->getUserIndex2()) continue; // nobody listens
        auto* A = static_cast<Actor*>(m->getBody0()->getUserPointer());
        auto* B = static_cast<Actor*>(m->getBody1()->getUserPointer());
        if (!A || !B) continue;
        const bool trigger = A->trigger || B->trigger;
        for (int j = 0; j < count; ++j) {
            const btManifoldPoint& pt = m->getContactPoint(j);
            if (pt.getDistance() > contactOffset) continue;
            ColliderRec* ra = A->RecAt(pt.m_index0);
            ColliderRec* rb = B->RecAt(pt.m_index1);
            if (!ra || !rb || ra == rb) continue;
            const bool swap = rb->id < ra->id;
            ColliderRec* lo = swap ? rb : ra;
            ColliderRec* hi = swap ? ra : rb;
            const uint64_t key = (uint64_t(lo->id) << 32) | hi->id;
            // Two manifolds can report the same collider pair (compounds): their points go together.
            const int at = curIndex.Insert(key, int(curPairs.size()));
            const btVector3 point = (pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * btScalar(0.5);
            if (at == int(curPairs.size())) {
                PairRec& fresh = curPairs.emplace_back();
                fresh.key = key;
                fresh.a = lo->id;
                fresh.b = hi->id;
                fresh.trigger = trigger;
                // Velocity of b relative to a, before the step resolved the contact.
                const Actor* al = swap ? B : A;
                const Actor* ah = swap ? A : B;
                fresh.relVel = PointVelocity(ah, point, true) - PointVelocity(al, point, true);
            }
            PairRec& pair = curPairs[size_t(at)];
            // m_normalWorldOnB points from B towards A; pairs keep normals pointing from b to a.
            const btVector3 normal = swap ? -pt.m_normalWorldOnB : pt.m_normalWorldOnB;
            if (pair.count < 4) {
                PairPoint& pp = pair.points[pair.count++];
                pp.point = point;
                pp.normal = normal;
                pp.separation = float(pt.getDistance());
            }
            pair.impulse += normal * pt.getAppliedImpulse();
        }
    }
}

void PhysicsWorld::Impl::DeliverReports() {
    enum Phase { Enter, Stay, Exit };
    // The pair lists only change in CollectPairs, at the next step, so events point into them;
    // callbacks may change the world but never reach that. Enter and stay go in the order of this
    // step's pairs, exit in the order of the last step's.
    const std::vector<PairRec>& cur = curPairs;
    const std::vector<PairRec>& prev = prevPairs;
    events.clear();
    stays.clear();
    exits.clear();
    prevSeen.assign(prev.size(), 0);
    for (const PairRec& p : cur) {
        const int j = prev.empty() ? -1 : prevIndex.Find(p.key);
        if (j < 0) {
            events.push_back({Enter, &p});
        } else {
            prevSeen[size_t(j)] = 1;
            stays.push_back({Stay, &p});
        }
    }
    for (size_t j = 0; j < prev.size(); ++j)
        if (!prevSeen[j]) exits.push_back({Exit, &prev[j]});
    if (events.empty() && stays.empty() && exits.empty()) return;

    Contact c; // one record, refilled for every report
    c.points.reserve(4);
    const Scene& scene = engine.scene();
    const uint64_t objectStamp = scene.objectStamp();
    auto send = [&](int phase, const PairRec& p, bool aSide) {
        ColliderRec* self = Resolve(aSide ? p.a : p.b);
        if (!self) return;
        // The body this collider moves with, when it sits on another object than the collider.
        const Actor* actor = self->actor;
        const Actor* body = !actor ? nullptr : actor->kind == ActorKind::Body ? actor : actor->owner;
        SceneObject* bodyObject = body && body->transform != self->transform ? &body->transform->object() : nullptr;
        // A side where nobody listens is skipped without a look at its objects, unless components were
        // added or removed since the world last counted them (a callback before this one, say).
        if (!self->listens && !(bodyObject && body->bodyListens)) {
            if (scene.objectStamp() == objectStamp) return;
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
                if (phase == Enter) o->SendTriggerEnter(them);
                else if (phase == Stay) o->SendTriggerStay(them);
                else o->SendTriggerExit(them);
            }
            return;
        }
        const Actor* otherBody = !other->actor                             ? nullptr
                                 : other->actor->kind == ActorKind::Body ? other->actor
                                                                           : other->actor->owner;
        c.collider = &them;
        c.rigidbody = otherBody && otherBody->bodyLife->alive ? otherBody->body : nullptr;
        c.transform = c.rigidbody ? otherBody->transform : other->transform;
        c.object = other->object;
        c.thisCollider = &me;
        const float sign = aSide ? 1.0f : -1.0f; // pair normals point from b to a
        c.relativeVelocity = FromBt(p.relVel) * sign;
        c.impulse = FromBt(p.impulse) * sign;
        c.points.clear();
        if (phase != Exit)
            for (int k = 0; k < p.count; ++k)
                c.points.push_back({FromBt(p.points[k].point), FromBt(p.points[k].normal) * sign, p.points[k].separation, &me, &them});
        for (SceneObject* o : targets) {
            if (!o || !o->IsAlive() || !Usable(self) || !Usable(other)) continue;
            if (phase == Enter) o->SendContactEnter(c);
            else if (phase == Stay) o->SendContactStay(c);
            else o->SendContactExit(c);
        }
    };
    for (auto* list : {&events, &stays, &exits})
        for (const auto& e : *list) {
            send(e.phase, *e.pair, true);
            send(e.phase, *e.pair, false);
        }
}

} // namespace propyard
