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

bool Usable(const Collider& c) { return c.IsAlive() && c.isActiveAndEnabled(); }

} // namespace

void PhysicsWorld::Impl::CollectPairs() {
    std::swap(prevPairs, curPairs);
    curPairs.clear();
    if (listeningActors == 0) return; // nobody to tell
    const int n = dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        const int count = m->getNumContacts();
        if (count == 0) continue;
        if (!m->getBody0()->getUserIndex2() && !m->getBody1()->getUserIndex2()) continue; // nobody listens
        auto* A = static_cast<Actor*>(m->getBody0()->getUserPointer());
        auto* B = static_cast<Actor*>(m->getBody1()->getUserPointer());
        if (!A || !B) continue;
        const bool trigger = A->trigger || B->trigger;
        const size_t first = curPairs.size();
        for (int j = 0; j < count; ++j) {
            const btManifoldPoint& pt = m->getContactPoint(j);
            if (pt.getDistance() > contactOffset) continue;
            ColliderRec* ra = A->RecAt(pt.m_index0);
            ColliderRec* rb = B->RecAt(pt.m_index1);
            if (!ra || !rb || ra == rb) continue;
            const bool swap = rb->id < ra->id;
            ColliderRec* lo = swap ? rb : ra;
            ColliderRec* hi = swap ? ra : rb;
            uint64_t key = (uint64_t(lo->id) << 32) | hi->id;
            PairRec* pair = nullptr;
            for (size_t k = first; k < curPairs.size(); ++k)
                if (curPairs[k].key == key) pair = &curPairs[k];
            if (!pair) {
                curPairs.emplace_back();
                pair = &curPairs.back();
                pair->key = key;
                pair->a = lo->id;
                pair->b = hi->id;
                pair->trigger = trigger;
                // Velocity of b relative to a, before the step resolved the contact.
                const Actor* al = swap ? B : A;
                const Actor* ah = swap ? A : B;
                btVector3 p = (pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * btScalar(0.5);
                pair->relVel = PointVelocity(ah, p, true) - PointVelocity(al, p, true);
            }
            // m_normalWorldOnB points from B towards A; pairs keep normals pointing from b to a.
            btVector3 normal = swap ? -pt.m_normalWorldOnB : pt.m_normalWorldOnB;
            if (pair->count < 4) {
                PairPoint& pp = pair->points[pair->count++];
                pp.point = (pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * btScalar(0.5);
                pp.normal = normal;
                pp.separation = float(pt.getDistance());
            }
            pair->impulse += normal * pt.getAppliedImpulse();
        }
    }
    std::sort(curPairs.begin(), curPairs.end(), [](const PairRec& x, const PairRec& y) { return x.key < y.key; });
    // Two manifolds can report the same collider pair (compounds): merge them.
    size_t w = 0;
    for (size_t r = 0; r < curPairs.size(); ++r) {
        if (w > 0 && curPairs[w - 1].key == curPairs[r].key) {
            PairRec& dst = curPairs[w - 1];
            for (int k = 0; k < curPairs[r].count && dst.count < 4; ++k) dst.points[dst.count++] = curPairs[r].points[k];
            dst.impulse += curPairs[r].impulse;
            continue;
        }
        if (w != r) curPairs[w] = curPairs[r];
        ++w;
    }
    curPairs.resize(w);
}

void PhysicsWorld::Impl::DeliverReports() {
    enum Phase { Enter, Stay, Exit };
    // The pair lists only change in CollectPairs, at the next step, so events point into them;
    // callbacks may change the world but never reach that.
    const std::vector<PairRec>& cur = curPairs;
    const std::vector<PairRec>& prev = prevPairs;
    events.clear();
    stays.clear();
    exits.clear();
    size_t i = 0, j = 0;
    while (i < cur.size() || j < prev.size()) {
        if (j >= prev.size() || (i < cur.size() && cur[i].key < prev[j].key)) events.push_back({Enter, &cur[i++]});
        else if (i >= cur.size() || prev[j].key < cur[i].key) exits.push_back({Exit, &prev[j++]});
        else {
            stays.push_back({Stay, &cur[i++]});
            ++j;
        }
    }
    if (events.empty() && stays.empty() && exits.empty()) return;

    Contact c; // one record, refilled for every report
    auto send = [&](int phase, const PairRec& p, bool aSide) {
        ColliderRec* self = Resolve(aSide ? p.a : p.b);
        ColliderRec* other = Resolve(aSide ? p.b : p.a);
        if (!self || !other || !Usable(*self->collider) || !Usable(*other->collider)) return;
        Collider& me = *self->collider;
        Collider& them = *other->collider;
        // The collider's object, then the object of the body it belongs to when that is another one.
        SceneObject* targets[2] = {self->object, nullptr};
        Rigidbody* myBody = self->actor ? self->actor->rigidbody() : nullptr;
        if (myBody && &myBody->object() != self->object) targets[1] = &myBody->object();
        if (p.trigger) {
            for (SceneObject* o : targets) {
                if (!o || !o->IsAlive() || !Usable(me) || !Usable(them)) continue;
                if (phase == Enter) o->SendTriggerEnter(them);
                else if (phase == Stay) o->SendTriggerStay(them);
                else o->SendTriggerExit(them);
            }
            return;
        }
        c.collider = &them;
        c.rigidbody = other->actor ? other->actor->rigidbody() : nullptr;
        if (c.rigidbody && !c.rigidbody->IsAlive()) c.rigidbody = nullptr;
        c.transform = c.rigidbody ? &c.rigidbody->transform() : other->transform;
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
            if (!o || !o->IsAlive() || !Usable(me) || !Usable(them)) continue;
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
