// The physics world: records of colliders, bodies and joints, the lazy rebuild of Bullet objects, the
// physics step (sync from transforms, simulate, write back) and the interpolated poses.
#include "platform/engine/physics/detail/BulletWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "platform/engine/core/Reflect.h"
#include "platform/engine/core/Scene.h"

namespace propyard {

using namespace physics_detail;

namespace {

// Bullet multiplies the friction of two objects; objects without a material of their own carry the
// square root of the default friction so that two of them meet with exactly the default.
const btScalar kObjectFriction = btSqrt(btScalar(0.6));

// A missing material counts as default too. Objects for which this holds go without the custom
// material flag, so Bullet's plain product applies: 0.7746 times 0.7746 gives friction 0.6, and
// restitution stays 0. The comparison is exact, so a friction of 0.61 already needs the callback,
// and so does another combine mode with default numbers.
bool IsDefaultMaterial(const AssetRef<PhysicMaterial>& m) {
    if (!m) return true;
    return m->friction() == 0.6f && m->restitution() == 0.0f &&
           m->frictionCombine == PhysicMaterialCombine::Average && m->bounceCombine == PhysicMaterialCombine::Average;
}

// Whether contact or trigger reports of this object reach anyone: a component whose type overrides a
// contact or trigger callback (ReportsOf). Renderers, sounds and the physics components do not.
bool ObjectListens(const SceneObject& o) { return o.TakesReports(); }

bool Near(Vector3 a, Vector3 b, float eps = 1e-5f) { return (a - b).sqrMagnitude() <= eps * eps; }
// The absolute value makes q and -q equal, since both stand for the same rotation. For unit
// quaternions the default eps accepts a dot product from 0.99999 up, which is a difference of
// roughly half a degree.
bool Near(Quaternion a, Quaternion b, float eps = 1e-5f) { return std::fabs(Quaternion::Dot(a, b)) >= 1.0f - eps; }

// Removes the elements equal to x and keeps the order of the rest; an absent value is no error. It
// walks the whole list, unlike the swap DestroyActor uses for bodies and solos.
template <class T> void EraseValue(std::vector<T>& v, const T& x) { v.erase(std::remove(v.begin(), v.end(), x), v.end()); }

} // namespace

// ---------------------------------------------------------------- Impl

PhysicsWorld::Impl::Impl(PhysicsWorld& s)
    : self(s), engine(s.engine()), dispatcher(&config), world(&dispatcher, &broadphase, &solver, &config),
      fixedBody(0, nullptr, nullptr) {
    // With all 32 bits set, a layer meets every layer, itself included. This has to come before
    // ReadSettings, which replaces the table only if the project supplies a valid one.
    for (auto& m : matrix) m = ~0u;
    // The filter gets a pointer to the table, not a copy, so later writes by ReadSettings and
    // IgnoreLayerCollision reach it without another assignment.
    filter.matrix = matrix;
    world.getPairCache()->setOverlapFilterCallback(&filter);
    // Bullet calls this for objects flagged with a material of their own; it holds no state, so every
    // engine in the process may set it.
    gContactAddedCallback = &CombineMaterials;
    ReadSettings(engine.project());
    // Taken after ReadSettings, which may have replaced projectGravity. The two are kept apart
    // because SetGravity changes the live value and SceneLoaded goes back to the project's.
    gravity = projectGravity;
    world.setGravity(ToBt(gravity));
    // Mass zero makes this a static body for Bullet. RebuildJoint uses it as the second partner of
    // joints that are tied to the world.
    fixedBody.setMassProps(0, btVector3(0, 0, 0));
}

// Tears down in dependency order: constraints refer to bodies and leave first, then the bodies
// leave the Bullet world, and shapes are freed last. The back pointers in the components are
// cleared on the way, so a component that outlives the world has no record left, and
// RemoveCollider, RemoveBody and RemoveJoint return at once for it.
PhysicsWorld::Impl::~Impl() {
    // Normally every component has left already; any that remain forget the world.
    for (JointRec* j : joints) {
        if (j->constraint && j->inWorld) world.removeConstraint(j->constraint.get());
        Access::Rec(*j->joint) = nullptr;
        Access::World(*j->joint) = nullptr;
        delete j;
    }
    joints.clear();
    for (auto* list : {&bodies, &solos})
        for (Actor* a : *list) {
            if (a->inWorld) world.removeRigidBody(a->bt.get());
            // Solo actors have no Rigidbody; their colliders are released through slots below.
            if (a->body) {
                Access::ActorOf(*a->body) = nullptr;
                Access::World(*a->body) = nullptr;
            }
            actorPool.Delete(a);
        }
    for (ColliderRec* r : slots)
        if (r) {
            Access::Rec(*r->collider) = nullptr;
            Access::World(*r->collider) = nullptr;
            FreeShape(r);
            recPool.Delete(r);
        }
}

// Applies the physics member of the project key by key. A bad value is reported with its file and
// member, and that setting keeps what it had while the others still take effect. A project without
// the member is no error.
void PhysicsWorld::Impl::ReadSettings(const DataValue& project) {
    const DataValue* p = project.Find("physics");
    if (!p) return;
    const std::string file = engine.assets().FilePath("project", "json");
    auto fail = [&](const std::string& member, const std::string& reason) {
        engine.log().Error(file + ": physics." + member + ": " + reason);
    };
    if (!p->isObject()) {
        engine.log().Error(file + ": physics: expected an object, got " + p->kindName());
        return;
    }
    // Accepts a layer as a whole number from 0 to 31 or as a name the engine knows. For an unknown
    // name, out has already been overwritten with a negative number, so callers must check the
    // result before they use it as an index.
    auto layerOf = [&](const DataValue& v, int& out) {
        if (v.isInteger() && v.AsNumber() >= 0 && v.AsNumber() < 32) {
            out = int(v.AsNumber());
            return true;
        }
        if (v.isString()) {
            out = engine.layers().FromName(v.AsString());
            return out >= 0;
        }
        return false;
    };
    auto layerText = [](const DataValue& v) { return v.isString() ? "'" + v.AsString() + "'" : std::string(v.kindName()); };
    for (auto& [key, v] : p->AsObject()) {
        if (key == "gravity") {
            if (!v.isArray() || v.size() != 3 || !v[0].isFloat() || !v[1].isFloat() || !v[2].isFloat()) {
                fail(key, "expected [x, y, z]");
                continue;
            }
            projectGravity = {float(v[0].AsNumber()), float(v[1].AsNumber()), float(v[2].AsNumber())};
        } else if (key == "queriesHitTriggers") {
            if (!v.isBool()) fail(key, "expected true or false");
            else queriesHitTriggers = v.AsBool();
        } else if (key == "solverIterations") {
            if (!v.isInteger() || v.AsNumber() < 1 || v.AsNumber() > 255) fail(key, "expected a whole number 1..255");
            else world.getSolverInfo().m_numIterations = int(v.AsNumber());
        } else if (key == "contactOffset") {
            if (!v.isNumber() || v.AsNumber() < 0 || v.AsNumber() > 1) fail(key, "expected metres 0..1");
            else contactOffset = float(v.AsNumber());
        } else if (key == "collisionMatrix") {
            if (!v.isObject()) {
                fail(key, "expected an object with \"only\" and \"ignore\"");
                continue;
            }
            // The new table is built aside and copied over at the end only if nothing in it was
            // wrong. One bad entry therefore leaves the former matrix in force, not a half-applied
            // one.
            uint32_t m[32];
            for (auto& x : m) x = ~0u;
            bool ok = true;
            if (const DataValue* only = v.Find("only")) {
                if (!only->isObject()) {
                    fail("collisionMatrix.only", "expected {\"Layer\": [layers...]}");
                    ok = false;
                } else {
                    for (auto& [name, list] : only->AsObject()) {
                        int l = -1;
                        // Object keys are text, so a layer given by number arrives as a string
                        // such as '7'. A key made up of digits alone is read as an index and not
                        // looked up as a name.
                        bool numeric = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
                        if (!layerOf(numeric ? DataValue(std::atof(name.c_str())) : DataValue(name), l)) {
                            fail("collisionMatrix.only", "unknown layer '" + name + "'");
                            ok = false;
                            continue;
                        }
                        if (!list.isArray()) {
                            fail("collisionMatrix.only." + name, "expected a list of layers");
                            ok = false;
                            continue;
                        }
                        // One bit per layer: the list [0, 3] gives 1 + 8 = 9. An empty list is
                        // valid and leaves 0, so the named layer then meets nothing.
                        uint32_t allowed = 0;
                        for (size_t i = 0; i < list.size(); ++i) {
                            int o = -1;
                            if (!layerOf(list[i], o)) {
                                fail("collisionMatrix.only." + name, "unknown layer " + layerText(list[i]));
                                ok = false;
                                continue;
                            }
                            allowed |= 1u << o;
                        }
                        // Clears the pair in both rows, which keeps the table symmetric. With
                        // layer 3 given [5], row 3 keeps bit 5 alone and the rows other than 5
                        // lose bit 3; layer 3 no longer meets itself either. Bits are removed here
                        // and not set, so if two layers both have a list, their pair survives only
                        // if each names the other.
                        for (int o = 0; o < 32; ++o)
                            if (!(allowed & (1u << o))) {
                                m[l] &= ~(1u << o);
                                m[o] &= ~(1u << l);
                            }
                    }
                }
            }
            if (const DataValue* ignore = v.Find("ignore")) {
                if (!ignore->isArray()) {
                    fail("collisionMatrix.ignore", "expected a list of layer pairs");
                    ok = false;
                } else {
                    for (size_t i = 0; i < ignore->size(); ++i) {
                        const DataValue& pair = (*ignore)[i];
                        int a = -1, b = -1;
                        if (!pair.isArray() || pair.size() != 2 || !layerOf(pair[0], a) || !layerOf(pair[1], b)) {
                            fail("collisionMatrix.ignore[" + std::to_string(i) + "]", "expected a pair of known layers");
                            ok = false;
                            continue;
                        }
                        // Comes on top of the rules from "only". A pair of the same layer, such as
                        // [4, 4], is allowed and stops that layer from meeting itself.
                        m[a] &= ~(1u << b);
                        m[b] &= ~(1u << a);
                    }
                }
            }
            for (auto& [k, x] : v.AsObject())
                if (k != "only" && k != "ignore") {
                    fail("collisionMatrix." + k, "unknown member (expected \"only\" or \"ignore\")");
                    ok = false;
                }
            if (ok) std::memcpy(matrix, m, sizeof m);
        } else {
            fail(key, "unknown member");
        }
    }
}

// ---------------------------------------------------------------- records

ColliderRec* PhysicsWorld::Impl::Resolve(uint32_t id) const {
    // The low 24 bits are the slot and the high 8 bits its generation: 0x02000005 is slot 5 in
    // generation 2. Comparing the full id rejects one that was handed out to an earlier owner of
    // the slot, so the caller gets null and not another collider's record.
    uint32_t slot = id & 0xffffffu;
    if (slot >= slots.size()) return nullptr;
    ColliderRec* r = slots[slot];
    return r && r->id == id ? r : nullptr;
}

// Gives the collider a record and an id but builds nothing yet: the record goes on the homeless
// list, and the next Flush finds or creates an actor for it. A second call for the same collider
// is ignored.
void PhysicsWorld::Impl::AddCollider(Collider& c) {
    if (Access::Rec(c)) return;
    auto* rec = recPool.New();
    rec->collider = &c;
    rec->destroyed = !c.IsAlive();
    rec->transform = &c.transform();
    rec->object = &c.object();
    uint32_t slot;
    // A returned slot is reused before the table grows. slots and generations grow together, so
    // that one index serves both.
    if (!freeSlots.empty()) {
        slot = freeSlots.back();
        freeSlots.pop_back();
    } else {
        slot = uint32_t(slots.size());
        slots.push_back(nullptr);
        generations.push_back(0);
    }
    slots[slot] = rec;
    rec->id = slot | (uint32_t(generations[slot]) << 24);
    Access::Rec(c) = rec;
    rec->homeless = true;
    homeless.push_back(rec);
    needsFlush = true;
    ++colliderCount;
}

// Unplace comes first, because it takes the actor that uses the shape out of the Bullet world
// before FreeShape runs. The homeless list must be purged as well, or Flush would visit a deleted
// record.
void PhysicsWorld::Impl::RemoveCollider(Collider& c) {
    ColliderRec* rec = Access::Rec(c);
    if (!rec) return;
    Unplace(rec);
    if (rec->homeless) EraseValue(homeless, rec);
    FreeShape(rec);
    uint32_t slot = rec->id & 0xffffffu;
    slots[slot] = nullptr;
    // Makes ids of the old owner fail in Resolve once the slot is in use again.
    ++generations[slot];
    freeSlots.push_back(slot);
    recPool.Delete(rec);
    Access::Rec(c) = nullptr;
    --colliderCount;
}

void PhysicsWorld::Impl::ColliderChanged(Collider& c) {
    ColliderRec* rec = Access::Rec(c);
    if (!rec) return;
    rec->shapeDirty = true;
    // The trigger flag or the mesh's convexity may move it to another kind of actor: place it again.
    if (!rec->homeless) {
        rec->homeless = true;
        homeless.push_back(rec);
    }
    // Needed here because Home returns early if the collider stays with the same actor, and then
    // nothing else would ask for the rebuild that reads shapeDirty.
    if (rec->actor) MarkDirty(rec->actor);
    needsFlush = true;
}

// Climbs from the transform itself to the root and takes the first Rigidbody that has an actor, so
// the nearest body wins. A Rigidbody without an actor is passed over and the search goes on above
// it.
Actor* PhysicsWorld::Impl::FindOwnerBody(const Transform& t) const {
    for (const Transform* p = &t; p; p = p->parent())
        for (auto& c : p->object().components())
            if (auto* rb = dynamic_cast<Rigidbody*>(c.get()); rb && Access::ActorOf(*rb)) return Access::ActorOf(*rb);
    return nullptr;
}

// Starts at the parent, since a search from the transform itself would find the body that is
// asking.
bool PhysicsWorld::Impl::HasBodyAbove(const Transform& t) const {
    return t.parent() && FindOwnerBody(*t.parent()) != nullptr;
}

// Creates the actor with an empty shape and provisional inertia. RebuildBody supplies shape, flags
// and pose in the next Flush and adds it to the Bullet world. A second call for a registered body
// does nothing.
void PhysicsWorld::Impl::AddBody(Rigidbody& b) {
    if (Access::ActorOf(b)) return;
    auto* a = actorPool.New();
    a->kind = ActorKind::Body;
    a->body = &b;
    a->bodyLife = b.Life();
    a->bodyId = nextBodyId++;
    a->transform = &b.transform();
    a->bt.Emplace(btScalar(b.mass()), nullptr, &emptyShape, btVector3(1, 1, 1));
    a->bt->setUserPointer(a);
    a->bt->setUserIndex2(0); // not listening (Bullet starts it at -1)
    // RemoveBody stores both velocities in the component, so a body that leaves and comes back
    // goes on with the motion it had.
    a->bt->setLinearVelocity(ToBt(Access::Velocity(b)));
    a->bt->setAngularVelocity(ToBt(Access::AngularVelocity(b)));
    a->listIndex = int(bodies.size());
    bodies.push_back(a);
    a->dirty = true;
    dirtyActors.push_back(a);
    Access::ActorOf(b) = a;
    // Colliders below that now belong to this body (and the triggers that follow it) are placed again.
    std::vector<Transform*> stack{&b.transform()};
    while (!stack.empty()) {
        Transform* t = stack.back();
        stack.pop_back();
        bool otherBody = false;
        for (auto& c : t->object().components()) {
            if (auto* rb = dynamic_cast<Rigidbody*>(c.get()); rb && rb != &b && Access::ActorOf(*rb)) otherBody = true;
            if (auto* col = dynamic_cast<Collider*>(c.get()); col && Access::Rec(*col) && !Access::Rec(*col)->homeless) {
                Access::Rec(*col)->homeless = true;
                homeless.push_back(Access::Rec(*col));
            }
        }
        if (otherBody && t != &b.transform()) continue; // still homed again: their nearest body is unchanged
        for (Transform* k : t->children()) stack.push_back(k);
    }
    // Bodies below are now nested.
    if (b.transform().childCount() > 0)
        for (Actor* o : bodies)
            if (o != a && o->transform->IsChildOf(b.transform())) o->nested = true;
    // Forces and moves requested while the body had no actor are still stored in the component;
    // queueing it lets ApplyPending find them.
    if (Access::HasPending(b) || Access::HasMovePosition(b) || Access::HasMoveRotation(b)) AddPending(b);
    needsFlush = true;
}

// Hands the colliders back to the homeless list, so that the next Flush gives them to a body
// further up or makes them static. ActorOf is cleared before the nested flags are worked out
// again, because HasBodyAbove would otherwise still find this body.
void PhysicsWorld::Impl::RemoveBody(Rigidbody& b) {
    Actor* a = Access::ActorOf(b);
    if (!a) return;
    Access::Velocity(b) = FromBt(a->bt->getLinearVelocity());
    Access::AngularVelocity(b) = FromBt(a->bt->getAngularVelocity());
    for (ColliderRec* rec : a->children) {
        rec->actor = nullptr;
        if (!rec->homeless) {
            rec->homeless = true;
            homeless.push_back(rec);
        }
    }
    a->children.clear();
    a->single = nullptr;
    for (Actor* s : solos)
        if (s->owner == a) {
            // A solo actor must not keep a pointer to the body that is about to be deleted. Being
            // Attached without an owner, it matches nothing Home can ask for, so Home is bound to
            // replace it.
            s->owner = nullptr;
            s->bodyId = 0;
            if (!s->solo->homeless) {
                s->solo->homeless = true;
                homeless.push_back(s->solo);
            }
        }
    // pending holds plain pointers to components, so the entry has to go along with the body.
    EraseValue(pending, &b);
    Access::ActorOf(b) = nullptr;
    DestroyActor(a);
    for (Actor* o : bodies)
        if (o->nested && o->transform->IsChildOf(b.transform())) o->nested = HasBodyAbove(*o->transform);
    needsFlush = true;
}

// Takes the cheapest route that fits the change: kinematic and shape changes rebuild the actor,
// while mass and flags are written straight to the Bullet body. The bits in what may be combined;
// if a rebuild is due, the others need no handling of their own.
void PhysicsWorld::Impl::BodyChanged(Rigidbody& b, int what) {
    Actor* a = Access::ActorOf(b);
    if (!a) return;
    if (what & (kChangeKinematic | kChangeShape)) {
        if (what & kChangeKinematic) {
            // Non-convex meshes change sides between compound and attached object: place them again.
            for (ColliderRec* rec : a->children)
                if (rec->collider->kind() == ColliderKind::Mesh && !rec->homeless) {
                    rec->homeless = true;
                    homeless.push_back(rec);
                }
            for (Actor* s : solos)
                if (s->owner == a && !s->solo->homeless) {
                    s->solo->homeless = true;
                    homeless.push_back(s->solo);
                }
        }
        MarkDirty(a);
        return;
    }
    if (a->dirty) return; // the rebuild reads everything
    btRigidBody& bt = *a->bt;
    if (what & kChangeMass) {
        if (!b.isKinematic()) {
            btVector3 inertia(0, 0, 0);
            // The empty shape has no extent to derive inertia from, so a body without colliders
            // gets a tenth of its mass on each axis: mass 5 gives 0.5.
            if (a->top == &emptyShape) inertia = btVector3(1, 1, 1) * btScalar(0.1f * b.mass());
            else a->top->calculateLocalInertia(btScalar(b.mass()), inertia);
            bt.setMassProps(btScalar(b.mass()), inertia);
            bt.updateInertiaTensor();
        }
    }
    if (what & kChangeFlags) {
        bt.setAngularFactor(b.freezeRotation() ? 0 : 1);
        if (b.freezeRotation()) bt.setAngularVelocity(btVector3(0, 0, 0));
        ApplyDamping(a);
        if (b.useGravity() && !b.isKinematic()) {
            bt.setFlags(bt.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
            bt.setGravity(ToBt(gravity));
        } else {
            // Bullet hands its world gravity to bodies that lack this flag, both when they are
            // added and when the world's gravity is set. The zero vector alone would not last.
            bt.setFlags(bt.getFlags() | BT_DISABLE_WORLD_GRAVITY);
            bt.setGravity(btVector3(0, 0, 0));
        }
        if (b.collisionDetectionMode() != CollisionDetectionMode::Discrete && a->top) {
            btVector3 mn, mx;
            a->top->getAabb(btTransform::getIdentity(), mn, mx);
            btVector3 e = mx - mn;
            // The thresholds follow the thinnest side of the bounds, but at least 0.01. With sides
            // of 2, 0.5 and 1, ext is 0.5: the swept test sets in at 0.25 of motion in a step and
            // uses a sphere of radius 0.2.
            btScalar ext = std::max(btScalar(0.01), std::min(e.x(), std::min(e.y(), e.z())));
            bt.setCcdMotionThreshold(ext * btScalar(0.5));
            bt.setCcdSweptSphereRadius(ext * btScalar(0.4));
        } else {
            bt.setCcdMotionThreshold(0);
            bt.setCcdSweptSphereRadius(0);
        }
        UpdateInterpolatedList(a);
        // A sleeping body would not react to the new settings until something else woke it.
        bt.activate(true);
    }
}

// Just records the joint. The constraint is made in Flush, after the actors, so joints and bodies
// may arrive in either order.
void PhysicsWorld::Impl::AddJoint(Joint& j) {
    if (Access::Rec(j)) return;
    auto* r = new JointRec;
    r->joint = &j;
    Access::Rec(j) = r;
    joints.push_back(r);
    jointsDirty = true;
    needsFlush = true;
}

// Both actors hold the raw pointer that is deleted here, so their lists are cleared of it first.
void PhysicsWorld::Impl::RemoveJoint(Joint& j) {
    JointRec* r = Access::Rec(j);
    if (!r) return;
    DropConstraint(r);
    if (r->a) EraseValue(r->a->joints, r);
    if (r->b) EraseValue(r->b->joints, r);
    EraseValue(joints, r);
    delete r;
    Access::Rec(j) = nullptr;
}

void PhysicsWorld::Impl::AddPending(Rigidbody& b) {
    // Several requests between two steps would otherwise queue the same body more than once.
    if (std::find(pending.begin(), pending.end(), &b) == pending.end()) pending.push_back(&b);
}

// ---------------------------------------------------------------- placement and rebuild

void PhysicsWorld::Impl::MarkDirty(Actor* a) {
    // The actor leaves the Bullet world at once and stays out until Flush rebuilds it. Its
    // neighbours are woken, because what they rested on may be gone. The dirty flag keeps it from
    // entering the list twice.
    if (a->inWorld) RemoveFromWorld(a, true);
    if (!a->dirty) {
        a->dirty = true;
        dirtyActors.push_back(a);
    }
    needsFlush = true;
}

// Takes the Bullet body out but keeps the actor and its place in the lists. Constraints go before
// the body they refer to; DropConstraint marks them dirty, so that they are made again once the
// actor is back.
void PhysicsWorld::Impl::RemoveFromWorld(Actor* a, bool wake) {
    if (!a->inWorld) return;
    GatherRemaining(); // reports still to come read the manifolds this frees
    for (JointRec* j : a->joints) DropConstraint(j);
    // The bounds are read from the broadphase proxy, which removeRigidBody gives up, so the waking
    // has to come before it.
    if (wake && a->kind != ActorKind::Character && a->bt->getBroadphaseHandle()) {
        btBroadphaseProxy* p = a->bt->getBroadphaseHandle();
        WakeAround(p->m_aabbMin, p->m_aabbMax);
    }
    world.removeRigidBody(a->bt.get());
    a->inWorld = false;
    ++membership;
}

// Takes the actor out of the world and out of the lists that hold it, and unlinks it from
// colliders and joints, before the pool takes it back. Its joints stay registered with this side
// set to null and are marked dirty, to be built again when a body turns up.
void PhysicsWorld::Impl::DestroyActor(Actor* a) {
    RemoveFromWorld(a, true);
    SetListens(a, false);
    for (JointRec* j : a->joints) {
        DropConstraint(j);
        if (j->a == a) j->a = nullptr;
        if (j->b == a) j->b = nullptr;
        j->dirty = true;
        jointsDirty = true;
    }
    std::vector<Actor*>& list = a->kind == ActorKind::Body ? bodies : solos;
    // Swap removal: the last actor takes the freed place and its listIndex is corrected. With five
    // entries and index 1 to remove, entry 4 moves to 1 and four remain. If a is itself the last,
    // it is copied onto itself and popped. The order of bodies and solos is therefore not stable.
    if (a->listIndex >= 0 && size_t(a->listIndex) < list.size() && list[size_t(a->listIndex)] == a) {
        Actor* last = list.back();
        list[size_t(a->listIndex)] = last;
        last->listIndex = a->listIndex;
        list.pop_back();
    }
    if (a->dirty) EraseValue(dirtyActors, a);
    if (a->interpolates) EraseValue(interpolating, a);
    for (ColliderRec* rec : a->children) rec->actor = nullptr;
    if (a->solo) a->solo->actor = nullptr;
    actorPool.Delete(a);
}

// A solo actor exists for one collider and is destroyed with it. A body merely loses the child and
// is rebuilt, because its compound, centre of mass and inertia depend on the children.
void PhysicsWorld::Impl::Unplace(ColliderRec* rec) {
    Actor* a = rec->actor;
    if (!a) return;
    rec->actor = nullptr;
    if (a->solo == rec) {
        a->solo = nullptr;
        a->single = nullptr;
        DestroyActor(a);
    } else {
        EraseValue(a->children, rec);
        a->single = nullptr;
        MarkDirty(a);
    }
}

// Decides what carries a collider. A character gets an actor of its own. A trigger follows the
// body above it as Attached, or is Static without one. A solid collider becomes part of the body's
// shape, or Static if there is no body. The exception is a non-convex mesh: on a kinematic body it
// is Attached and built without a hull, on a dynamic body it joins the others as its hull.
void PhysicsWorld::Impl::Home(ColliderRec* rec) {
    rec->homeless = false;
    Collider& c = *rec->collider;
    const bool character = c.kind() == ColliderKind::Character;
    Actor* owner = character ? nullptr : FindOwnerBody(c.transform());
    bool solo = true;
    ActorKind kind = ActorKind::Static;
    if (character) {
        kind = ActorKind::Character;
    } else if (c.isTrigger()) {
        kind = owner ? ActorKind::Attached : ActorKind::Static;
    } else if (owner) {
        bool concave = c.kind() == ColliderKind::Mesh && !static_cast<MeshCollider&>(c).convex();
        if (concave && owner->body->isKinematic()) kind = ActorKind::Attached;
        else solo = false;
    }
    if (!solo) {
        // Already in the right place. If its settings changed, ColliderChanged has marked the
        // actor dirty, so the rebuild happens without further help.
        if (rec->actor == owner) return;
        Unplace(rec);
        owner->children.push_back(rec);
        owner->single = nullptr;
        rec->actor = owner;
        MarkDirty(owner);
        return;
    }
    Actor* cur = rec->actor;
    // Kind and owner still fit, so the actor and its Bullet body are reused.
    if (cur && cur->solo == rec && cur->kind == kind && cur->owner == (kind == ActorKind::Attached ? owner : nullptr)) return;
    Unplace(rec);
    auto* a = actorPool.New();
    a->kind = kind;
    a->solo = rec;
    a->owner = kind == ActorKind::Attached ? owner : nullptr;
    a->bodyId = a->owner ? a->owner->bodyId : 0;
    a->transform = &c.transform();
    // Starts with mass zero and the empty shape; RebuildSolo puts in the real shape, pose and
    // flags before the body enters the world.
    a->bt.Emplace(btScalar(0), nullptr, &emptyShape, btVector3(0, 0, 0));
    a->bt->setUserPointer(a);
    a->bt->setUserIndex2(0); // not listening (Bullet starts it at -1)
    a->listIndex = int(solos.size());
    solos.push_back(a);
    a->dirty = true;
    dirtyActors.push_back(a);
    rec->actor = a;
    needsFlush = true;
}

// Brings the Bullet objects in line with the records, in an order that matters: colliders find
// their actors, then dirty actors are rebuilt, and joints come last because they need their bodies
// in the world. Homing may destroy actors, and DestroyActor takes those off dirtyActors, so that
// list must not be moved away until homing is done.
void PhysicsWorld::Impl::Flush() {
    if (!needsFlush) return;
    needsFlush = false;
    // Placing a collider may dirty others' actors; loop until nothing is left.
    for (int round = 0; round < 8 && !homeless.empty(); ++round) {
        auto list = std::move(homeless);
        // The content of a moved-from vector is not specified in general, so it is emptied before
        // Home runs.
        homeless.clear();
        for (ColliderRec* rec : list)
            if (rec->homeless) Home(rec);
    }
    auto list = std::move(dirtyActors);
    dirtyActors.clear();
    for (Actor* a : list) {
        if (!a->dirty) continue;
        a->dirty = false;
        Rebuild(a);
    }
    if (jointsDirty) {
        jointsDirty = false;
        for (JointRec* j : joints)
            if (j->dirty && !j->broken) RebuildJoint(j);
    }
    // Overrides the flag that DropConstraint raises inside RebuildJoint. A joint still waiting for
    // its body needs no further pass, as AddToWorld marks it when an actor enters.
    needsFlush = !homeless.empty() || !dirtyActors.empty();
}

// Gives the world pose of a collider's shape. TransformPoint applies the scale to the centre,
// while the pose itself carries none; a change of scale makes the shape be built again instead.
// For an unrotated transform at (10, 0, 0) with scale 2, a centre of (0, 1, 0) gives (10, 2, 0). A
// mesh has no centre here and sits at the transform's origin.
btTransform PhysicsWorld::Impl::ShapePose(const Collider& c) const {
    const Transform& t = c.transform();
    Vector3 center;
    switch (c.kind()) {
    case ColliderKind::Box: center = static_cast<const BoxCollider&>(c).center(); break;
    case ColliderKind::Sphere: center = static_cast<const SphereCollider&>(c).center(); break;
    case ColliderKind::Capsule: center = static_cast<const CapsuleCollider&>(c).center(); break;
    case ColliderKind::Character: center = static_cast<const CharacterController&>(c).center(); break;
    case ColliderKind::Mesh: break;
    }
    Vector3 p = t.TransformPoint(center);
    if (c.kind() == ColliderKind::Character) return Pose(p, Quaternion::identity()); // always upright
    return Pose(p, t.rotation());
}

void PhysicsWorld::Impl::Rebuild(Actor* a) {
    if (a->kind == ActorKind::Body) RebuildBody(a);
    else RebuildSolo(a);
}

// Builds the Bullet state of a body from its component, colliders and transform. The steps depend
// on one another: shapes give volumes, volumes the centre of mass, this the offsets in the
// compound, and the final shape the inertia. The actor is outside the Bullet world meanwhile,
// because it is new or MarkDirty took it out.
void PhysicsWorld::Impl::RebuildBody(Actor* a) {
    Rigidbody& rb = *a->body;
    Transform& t = rb.transform();
    a->transform = &t;
    const Vector3 bp = t.position();
    const Quaternion bq = t.rotation();
    const Quaternion inv = Quaternion::Inverse(bq);
    bool customMaterial = false;
    for (ColliderRec* rec : a->children) {
        Collider& c = *rec->collider;
        bool asHull = c.kind() == ColliderKind::Mesh && !static_cast<MeshCollider&>(c).convex();
        if (asHull && !rec->warnedConvex) {
            rec->warnedConvex = true;
            engine.log().Warning("MeshCollider: a non-convex mesh on a dynamic Rigidbody is simulated as its convex hull", &c);
        }
        // The shape is reused unless it was marked dirty, switches between hull and exact form, or
        // its scale changed by more than the tolerance.
        if (rec->shapeDirty || rec->hull != asHull || !Near(c.transform().lossyScale(), rec->scale)) BuildShape(rec, asHull);
        btTransform sp = ShapePose(c);
        // Relative to the body's position and rotation but not its scale, since a Bullet body has
        // none. Sync compares later poses with these two values.
        rec->relPos = inv * (FromBt(sp.getOrigin()) - bp);
        rec->relRot = Quaternion::Normalize(inv * FromBt(sp.getRotation()));
        rec->version = c.transform().version();
        rec->layer = c.object().layer();
        if (!IsDefaultMaterial(c.material())) customMaterial = true;
    }
    // Centre of mass: volume-weighted centre of the shapes unless set.
    Vector3 com;
    if (Access::CustomCenterOfMass(rb)) {
        com = Access::CenterOfMassSetting(rb);
    } else {
        float total = 0;
        Vector3 sum;
        for (ColliderRec* rec : a->children) {
            // Volumes of 1 at x = 0 and 3 at x = 2 give (0 + 6) / 4 = 1.5. A collider without a
            // shape weighs nothing, and if the total is 0 the centre stays at the body's origin.
            float v = rec->shape ? ShapeVolume(rec->shape) : 0.0f;
            sum += rec->relPos * v;
            total += v;
        }
        if (total > 0) com = sum / total;
    }
    a->com = com;
    btCollisionShape* top = &emptyShape;
    std::unique_ptr<btCompoundShape> compound;
    // A single unrotated collider that is centred on the centre of mass can be used as it is. If
    // the centre of mass was set to another point, the compound is needed to supply the offset.
    if (a->children.size() == 1 && Near(a->children[0]->relPos, com) && Near(a->children[0]->relRot, Quaternion::identity()) &&
        a->children[0]->shape) {
        top = a->children[0]->shape;
    } else if (!a->children.empty()) {
        // From nine children on, the compound gets a bounding tree of its own. Children are added
        // in list order, and one without a shape still takes an entry: Sync relies on child k of
        // the compound being children[k].
        compound = std::make_unique<btCompoundShape>(a->children.size() > 8, int(a->children.size()));
        for (ColliderRec* rec : a->children) {
            rec->local = Pose(rec->relPos - com, rec->relRot);
            compound->addChildShape(rec->local, rec->shape ? rec->shape : &emptyShape);
        }
        top = compound.get();
    }
    btRigidBody& bt = *a->bt;
    bt.setCollisionShape(top);
    a->top = top;
    // Comes after setCollisionShape, so that the former compound is destroyed when the Bullet body
    // no longer points to it.
    a->compound = std::move(compound);
    int flags = bt.getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT |
                                           btCollisionObject::CF_NO_CONTACT_RESPONSE |
                                           btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    if (rb.isKinematic()) {
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        // Bullet also flags a body as static when its mass is set to zero. The setCollisionFlags
        // call further down writes the flags prepared here and so leaves the body kinematic alone.
        bt.setMassProps(0, btVector3(0, 0, 0));
        bt.setLinearVelocity(btVector3(0, 0, 0));
        bt.setAngularVelocity(btVector3(0, 0, 0));
    } else {
        btVector3 inertia(0, 0, 0);
        if (top == &emptyShape) inertia = btVector3(1, 1, 1) * btScalar(0.1f * rb.mass());
        else top->calculateLocalInertia(btScalar(rb.mass()), inertia);
        bt.setMassProps(btScalar(rb.mass()), inertia);
    }
    if (customMaterial) flags |= btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    bt.setCollisionFlags(flags);
    bt.updateInertiaTensor();
    bt.setFriction(kObjectFriction);
    bt.setRestitution(0);
    bt.setAngularFactor(rb.freezeRotation() ? 0 : 1);
    if (rb.freezeRotation()) bt.setAngularVelocity(btVector3(0, 0, 0));
    ApplyDamping(a);
    // Has to follow setMassProps, because Bullet turns the acceleration into a force with the mass
    // it holds at that moment.
    if (rb.useGravity() && !rb.isKinematic()) {
        bt.setFlags(bt.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        bt.setGravity(ToBt(gravity));
    } else {
        bt.setFlags(bt.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        bt.setGravity(btVector3(0, 0, 0));
    }
    if (rb.collisionDetectionMode() != CollisionDetectionMode::Discrete) {
        btVector3 mn, mx;
        top->getAabb(btTransform::getIdentity(), mn, mx);
        btVector3 e = mx - mn;
        btScalar ext = std::max(btScalar(0.01), std::min(e.x(), std::min(e.y(), e.z())));
        bt.setCcdMotionThreshold(ext * btScalar(0.5));
        bt.setCcdSweptSphereRadius(ext * btScalar(0.4));
    } else {
        bt.setCcdMotionThreshold(0);
        bt.setCcdSweptSphereRadius(0);
    }
    // Bullet places a body by its centre of mass, not by the transform's origin, so com is added
    // here and taken off again in WriteBack.
    btTransform pose = Pose(bp + bq * com, bq);
    bt.setWorldTransform(pose);
    bt.setInterpolationWorldTransform(pose);
    bt.setInterpolationLinearVelocity(bt.getLinearVelocity());
    bt.setInterpolationAngularVelocity(bt.getAngularVelocity());
    // Interpolation starts at the new pose, so that a rebuilt body does not glide in from where it
    // was before.
    a->prevPose = pose;
    a->version = t.version();
    a->layer = t.object().layer();
    a->nested = HasBodyAbove(t);
    a->trigger = false;
    a->single = a->compound || a->children.empty() ? nullptr : a->children[0];
    RefreshListening(a);
    UpdateInterpolatedList(a);
    AddToWorld(a);
    if (!rb.isKinematic()) bt.activate(true);
}

// The counterpart for an actor with one collider: mass zero, no compound, and the shape's own pose
// without a centre of mass offset. The kind decides between static and kinematic, and a trigger
// loses its contact response, so that it pushes nothing.
void PhysicsWorld::Impl::RebuildSolo(Actor* a) {
    ColliderRec* rec = a->solo;
    Collider& c = *rec->collider;
    // hull is tested because the collider may come from a dynamic body, where a non-convex mesh
    // was built as its hull.
    if (rec->shapeDirty || rec->hull || !Near(c.transform().lossyScale(), rec->scale)) BuildShape(rec, false);
    btRigidBody& bt = *a->bt;
    btCollisionShape* top = rec->shape ? rec->shape : &emptyShape;
    bt.setCollisionShape(top);
    a->top = top;
    a->compound.reset();
    int flags = bt.getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT |
                                           btCollisionObject::CF_NO_CONTACT_RESPONSE |
                                           btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    flags |= a->kind == ActorKind::Static ? btCollisionObject::CF_STATIC_OBJECT : btCollisionObject::CF_KINEMATIC_OBJECT;
    // A character is not treated as a trigger, whatever its flag says.
    a->trigger = c.kind() != ColliderKind::Character && c.isTrigger();
    if (a->trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    if (!IsDefaultMaterial(c.material())) flags |= btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    bt.setCollisionFlags(flags);
    bt.setMassProps(0, btVector3(0, 0, 0));
    bt.updateInertiaTensor();
    bt.setLinearVelocity(btVector3(0, 0, 0));
    bt.setAngularVelocity(btVector3(0, 0, 0));
    bt.setFriction(kObjectFriction);
    bt.setRestitution(0);
    btTransform pose = ShapePose(c);
    bt.setWorldTransform(pose);
    bt.setInterpolationWorldTransform(pose);
    a->transform = &c.transform();
    a->version = c.transform().version();
    rec->version = a->version;
    a->layer = c.object().layer();
    rec->layer = a->layer;
    a->single = rec;
    RefreshListening(a);
    AddToWorld(a);
    // AddToWorld puts static actors to sleep; the kinematic kinds are forced awake instead.
    if (a->kind != ActorKind::Static) bt.forceActivationState(ACTIVE_TAG);
}

// The group holds the layers of the actor and the mask is left open at -1: the decision about a
// pair belongs to the filter set in the constructor, which Bullet asks in place of its own group
// and mask test. collideMask is a copy of a matrix row, so a change of the matrix reaches it only
// when the actor is added again.
void PhysicsWorld::Impl::AddToWorld(Actor* a) {
    if (a->inWorld) return;
    a->collideMask = matrix[a->layer];
    a->layerBits = 1u << a->layer;
    // A body on layer 0 with a collider on layer 3 gets 1 + 8 = 9.
    for (ColliderRec* rec : a->children) a->layerBits |= 1u << rec->layer;
    a->dynamic = a->isDynamic();
    // FilterBits is given the actor, so the mask, the layer bits and the dynamic flag are filled
    // in before.
    a->bt->setUserIndex(FilterBits(*a));
    a->bt->setUserIndex3(a->bodyId);
    world.addRigidBody(a->bt.get(), int(a->layerBits), -1);
    a->inWorld = true;
    ++membership;
    // Joints of this actor, and those still waiting for a body, are built (again) with it.
    for (JointRec* j : joints)
        if (!j->broken && (!j->constraint || j->a == a || j->b == a)) {
            j->dirty = true;
            jointsDirty = true;
        }
    if (a->kind == ActorKind::Static) a->bt->setActivationState(ISLAND_SLEEPING);
}

// Wakes the dynamic bodies whose bounds meet the given box, grown by 0.05 on each side so that
// bodies merely resting against it are reached too. Bullet leaves a sleeping body where it is even
// if its support has gone, so a crate could otherwise hang in the air after the floor moved.
void PhysicsWorld::Impl::WakeAround(const btVector3& min, const btVector3& max) {
    struct Waker : btBroadphaseAabbCallback {
        bool process(const btBroadphaseProxy* p) override {
            auto* o = static_cast<btCollisionObject*>(p->m_clientObject);
            if (!o->isStaticOrKinematicObject()) o->activate(true);
            return true;
        }
    } waker;
    btVector3 pad(0.05f, 0.05f, 0.05f);
    broadphase.aabbTest(min - pad, max + pad, waker);
}

// Returns early if the value is unchanged, so that listeningActors counts an actor once however
// often this is called.
void PhysicsWorld::Impl::SetListens(Actor* a, bool on) {
    if (on == a->listens) return;
    a->listens = on;
    listeningActors += on ? 1 : -1;
    a->bt->setUserIndex2(on ? 1 : 0);
}

// Works out anew whether anyone would receive this actor's reports. For a body it is enough that
// its own object or one collider's object listens. The component counts are stored so that Sync
// can tell from the numbers when to ask again.
void PhysicsWorld::Impl::RefreshListening(Actor* a) {
    if (a->kind == ActorKind::Body) {
        const SceneObject& o = a->transform->object();
        a->bodyComponentCount = uint32_t(o.components().size());
        bool body = ObjectListens(o);
        bool any = body;
        for (ColliderRec* rec : a->children) {
            rec->componentCount = uint32_t(rec->object->components().size());
            rec->listens = rec->object == &o ? body : ObjectListens(*rec->object);
            any = any || rec->listens;
        }
        SetListens(a, any);
        if (body != a->bodyListens) {
            a->bodyListens = body;
            // Triggers that follow this body report to its object too.
            for (Actor* s : solos)
                if (s->owner == a) SetListens(s, s->solo->listens || body);
        }
    } else {
        a->solo->componentCount = uint32_t(a->solo->object->components().size());
        a->solo->listens = ObjectListens(*a->solo->object);
        // An actor that follows a body also listens on behalf of the body's object, even if its
        // own object does not.
        SetListens(a, a->solo->listens || (a->owner && a->owner->bodyListens));
    }
}

// Switching on merely sets the flag, and WriteBack lists the body after a step in which it was
// awake. Switching off removes it from the list now, so that Interpolate no longer writes its
// transform.
void PhysicsWorld::Impl::UpdateInterpolatedList(Actor* a) {
    const bool want = a->kind == ActorKind::Body && a->body->interpolation() != RigidbodyInterpolation::None;
    if (want == a->interpolates) return;
    a->interpolates = want;
    if (!want) EraseValue(interpolating, a);
}

void PhysicsWorld::Impl::ApplyDamping(Actor* a) {
    // Velocity scales by 1 / (1 + drag * step) per step; Bullet damps by (1 - d)^step.
    Rigidbody& rb = *a->body;
    // Solving (1 - d)^step = keep for d gives d = 1 - keep^(1 / step). With drag 1 and a step of
    // 0.02, keep is 1 / 1.02 = 0.9804 and its 50th power about 0.37, so d is about 0.63. The
    // result depends on the step length, so Step maps the drags again when that changes. Zero or
    // negative drag means no damping.
    auto map = [&](float drag) {
        if (drag <= 0) return btScalar(0);
        double keep = 1.0 / (1.0 + double(drag) * stepLength);
        return btScalar(std::clamp(1.0 - std::pow(keep, 1.0 / stepLength), 0.0, 1.0));
    };
    a->bt->setDamping(map(rb.drag()), map(rb.angularDrag()));
}

// Costly: the actors in both lists leave the world and are rebuilt in the next Flush, which renews
// the masks that AddToWorld copies from the matrix.
void PhysicsWorld::Impl::ApplyAllLayers() {
    for (auto* list : {&bodies, &solos})
        for (Actor* a : *list) MarkDirty(a);
}

// ---------------------------------------------------------------- joints

void PhysicsWorld::Impl::DropConstraint(JointRec* j) {
    // Bullet keeps a raw pointer to the constraint, so it leaves the world before it is freed. The
    // joint is marked for a rebuild; a caller that wants none, such as CheckJoints, has to clear
    // dirty afterwards.
    if (j->constraint && j->inWorld) world.removeConstraint(j->constraint.get());
    j->inWorld = false;
    j->constraint.reset();
    j->dirty = true;
    jointsDirty = true;
    needsFlush = true;
}

namespace {

void AppendBytes(std::vector<unsigned char>& out, const void* p, size_t n) {
    auto* b = static_cast<const unsigned char*>(p);
    out.insert(out.end(), b, b + n);
}

// The joint's fields as bytes, into `s` (kept by the caller, so comparing them every step allocates
// nothing once it has grown).
void JointSettings(const Joint& j, std::vector<unsigned char>& s) {
    s.clear();
    // Appending the joint's members one by one keeps padding bytes between them, whose content is
    // undefined, out of the comparison.
    AppendBytes(s, &j.anchor, sizeof(Vector3));
    // An automatic connected anchor is written by RebuildJoint itself. It is left out so that this
    // result does not look like a change from outside.
    if (!j.autoConfigureConnectedAnchor) AppendBytes(s, &j.connectedAnchor, sizeof(Vector3));
    AppendBytes(s, &j.autoConfigureConnectedAnchor, sizeof(bool));
    AppendBytes(s, &j.axis, sizeof(Vector3));
    AppendBytes(s, &j.secondaryAxis, sizeof(Vector3));
    AppendBytes(s, &j.enableCollision, sizeof(bool));
    AppendBytes(s, &j.breakForce, sizeof(float));
    AppendBytes(s, &j.breakTorque, sizeof(float));
    if (auto* c = dynamic_cast<const ConfigurableJoint*>(&j)) {
        for (auto m : {c->xMotion, c->yMotion, c->zMotion, c->angularXMotion, c->angularYMotion, c->angularZMotion})
            AppendBytes(s, &m, sizeof m);
        for (const SoftJointLimit* l :
             {&c->linearLimit, &c->lowAngularXLimit, &c->highAngularXLimit, &c->angularYLimit, &c->angularZLimit})
            AppendBytes(s, l, sizeof(SoftJointLimit));
    }
}

btTransform TransformPose(const Transform& t) { return Pose(t.position(), t.rotation()); }

} // namespace

// Makes the constraint anew from the component. It ends without one if the joint is going away,
// its object has no registered body, an actor is not in the world yet, or both ends are the same
// body. AddToWorld marks a joint without a constraint again when an actor enters.
void PhysicsWorld::Impl::RebuildJoint(JointRec* j) {
    Joint& jc = *j->joint;
    DropConstraint(j);
    j->dirty = false;
    // The joint may connect other bodies than before, so the old links go first. The actors' lists
    // decide which constraints RemoveFromWorld drops.
    if (j->a) EraseValue(j->a->joints, j);
    if (j->b) EraseValue(j->b->joints, j);
    j->a = j->b = nullptr;
    // A joint destroyed with its object this frame (its body went at the same moment) goes at the
    // frame's end; there is nothing to build or to warn about until then.
    if (!jc.IsAlive()) return;
    Rigidbody* rb = jc.body();
    Actor* a = rb ? Access::ActorOf(*rb) : nullptr;
    if (!a) {
        // Warned once per joint, and only if the Rigidbody is missing altogether; one that merely
        // has no actor yet may still get it.
        if (!j->warned && !rb) {
            j->warned = true;
            engine.log().Warning(std::string(jc.typeName()) + " needs a Rigidbody on its object", &jc);
        }
        return; // built when the body arrives
    }
    j->a = a;
    a->joints.push_back(j);
    if (!a->inWorld) {
        j->dirty = true;
        return;
    }
    Rigidbody* cb = jc.connectedBody.get();
    if (cb == rb) {
        if (!j->warned) {
            j->warned = true;
            engine.log().Warning(std::string(jc.typeName()) + ": the connected body is the joint's own body", &jc);
        }
        return;
    }
    Actor* b = cb ? Access::ActorOf(*cb) : nullptr;
    if (b) {
        j->b = b;
        b->joints.push_back(j);
        if (!b->inWorld) {
            j->dirty = true;
            return;
        }
    }
    std::vector<unsigned char> settings;
    JointSettings(jc, settings);
    const void* identity = jc.connectedBody.identity();
    // The frames record how the two ends stood to each other when the joint was set up. They are
    // kept if the rebuild has another cause, such as a new shape, because measuring again would
    // turn the drift up to that moment into the rest pose.
    if (!j->framesSet || j->connectedIdentity != identity || settings != j->settings) {
        const Transform& ta = rb->transform();
        Vector3 anchorWorld = ta.TransformPoint(jc.anchor);
        Vector3 x = (ta.rotation() * jc.axis).normalized();
        Vector3 y0 = ta.rotation() * jc.secondaryAxis;
        // A usable axis has length 1 after normalizing, so 0.5 separates it clearly from a zero
        // one, for which the body's right is taken.
        if (x.sqrMagnitude() < 0.5f) x = ta.rotation() * Vector3::right();
        Vector3 z = Vector3::Cross(x, y0).normalized();
        // Reached if the secondary axis is zero or parallel to the axis. World up takes its place
        // unless the axis is itself nearly vertical, where that cross product could vanish too.
        if (z.sqrMagnitude() < 0.5f) z = Vector3::Cross(x, std::fabs(x.y) < 0.9f ? Vector3::up() : Vector3::right()).normalized();
        // Deriving y from z and x makes the axes perpendicular even if the given two are not: axis
        // (1, 0, 0) with secondary (0.5, 1, 0) gives z = (0, 0, 1) and y = (0, 1, 0).
        Vector3 y = Vector3::Cross(z, x);
        // btMatrix3x3 takes its numbers row by row, so the three axes become the columns.
        btMatrix3x3 basis(x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z);
        btTransform worldFrame(basis, ToBt(anchorWorld));
        j->frameA = TransformPose(ta).inverse() * worldFrame;
        btTransform frameBWorld = worldFrame;
        if (!jc.autoConfigureConnectedAnchor) {
            // Without a connected body, the connected anchor is a point in world space.
            Vector3 ca = cb ? cb->transform().TransformPoint(jc.connectedAnchor) : jc.connectedAnchor;
            frameBWorld.setOrigin(ToBt(ca));
        } else {
            jc.connectedAnchor = cb ? cb->transform().InverseTransformPoint(anchorWorld) : anchorWorld;
            JointSettings(jc, settings);
        }
        j->frameB = b ? TransformPose(cb->transform()).inverse() * frameBWorld : frameBWorld;
        j->framesSet = true;
        j->connectedIdentity = identity;
    }
    j->settings = std::move(settings);
    // Bullet's body frames are centred on the centre of mass.
    btTransform fa(j->frameA.getBasis(), j->frameA.getOrigin() - ToBt(a->com));
    // The stored frames stay free of com, and the offset is taken off in each build, since com can
    // change with the colliders while the frames are kept.
    btTransform fb = b ? btTransform(j->frameB.getBasis(), j->frameB.getOrigin() - ToBt(b->com)) : j->frameB;
    btRigidBody& ba = *a->bt;
    // With no second body, the static fixedBody takes its place and frame B is in world space.
    btRigidBody& bb = b ? *b->bt : fixedBody;
    if (auto* cj = dynamic_cast<ConfigurableJoint*>(&jc)) {
        auto c = std::make_unique<btGeneric6DofSpring2Constraint>(ba, bb, fa, fb, RO_XYZ);
        // Bullet locks an axis whose two limits are equal, limits it if low is below high, and
        // leaves it free if low is above high, as with 1 and -1. A limit of 2 allows -2 to 2, and
        // a negative one counts as 0.
        auto linear = [&](int axisIndex, ConfigurableJointMotion m) {
            float l = std::max(0.0f, cj->linearLimit.limit);
            if (m == ConfigurableJointMotion::Locked) { c->setLimit(axisIndex, 0, 0); }
            else if (m == ConfigurableJointMotion::Limited) { c->setLimit(axisIndex, -l, l); c->setBounce(axisIndex, cj->linearLimit.bounciness); }
            else c->setLimit(axisIndex, 1, -1);
        };
        linear(0, cj->xMotion);
        linear(1, cj->yMotion);
        linear(2, cj->zMotion);
        // Degrees become radians here, and min and max put swapped limits in order: low 30 and
        // high -20 give -20 to 30 degrees, about -0.35 to 0.52 radians.
        auto angular = [&](int axisIndex, ConfigurableJointMotion m, float lo, float hi, float bounce) {
            if (m == ConfigurableJointMotion::Locked) c->setLimit(axisIndex, 0, 0);
            else if (m == ConfigurableJointMotion::Limited) {
                c->setLimit(axisIndex, btScalar(std::min(lo, hi) * Maths::Deg2Rad), btScalar(std::max(lo, hi) * Maths::Deg2Rad));
                c->setBounce(axisIndex, bounce);
            } else c->setLimit(axisIndex, 1, -1);
        };
        // The bounciness of the low limit serves both ends of the x range.
        angular(3, cj->angularXMotion, cj->lowAngularXLimit.limit, cj->highAngularXLimit.limit, cj->lowAngularXLimit.bounciness);
        // The middle angle of an XYZ order becomes ambiguous at 90 degrees, so the limit stops at
        // 89. The sign of the setting is ignored: -30 and 30 both allow -30 to 30.
        float ylim = std::min(std::fabs(cj->angularYLimit.limit), 89.0f);
        angular(4, cj->angularYMotion, -ylim, ylim, cj->angularYLimit.bounciness);
        float zlim = std::min(std::fabs(cj->angularZLimit.limit), 180.0f);
        angular(5, cj->angularZMotion, -zlim, zlim, cj->angularZLimit.bounciness);
        j->constraint = std::move(c);
    } else {
        j->constraint = std::make_unique<btFixedConstraint>(ba, bb, fa, fb);
    }
    // Bullet has one threshold per constraint and measures it as an impulse. The smaller of the
    // two settings is used and multiplied by the step: 100 at a step of 0.02 becomes 2. If both
    // are infinite, no threshold is set.
    float breakAt = std::min(jc.breakForce, jc.breakTorque);
    if (std::isfinite(breakAt)) j->constraint->setBreakingImpulseThreshold(btScalar(std::max(0.0f, breakAt) * stepLength));
    // The second argument asks whether to disable collisions between the linked bodies, hence the
    // negation.
    world.addConstraint(j->constraint.get(), !jc.enableCollision);
    j->inWorld = true;
    ba.activate(true);
    if (b) bb.activate(true);
}

// Bullet disables a constraint whose impulse passed the threshold but leaves it in the world, so
// broken joints are found here after the step. dirty is cleared because DropConstraint has just
// set it, and broken keeps Step and Flush from building the joint again while its component waits
// to be destroyed.
void PhysicsWorld::Impl::CheckJoints() {
    for (JointRec* j : joints) {
        if (j->constraint && j->inWorld && !j->constraint->isEnabled()) {
            DropConstraint(j);
            j->dirty = false;
            j->broken = true; // its component goes at the end of the frame
            Joint& jc = *j->joint;
            if (jc.IsAlive()) jc.scene().Destroy(jc);
        }
    }
}

// ---------------------------------------------------------------- step

void PhysicsWorld::Impl::ApplyPending() {
    if (pending.empty()) return;
    // The queue is moved out first, since bodies that are not in the world yet go back into
    // pending during the loop.
    auto list = std::move(pending);
    pending.clear();
    for (Rigidbody* rbp : list) {
        Rigidbody& rb = *rbp;
        Actor* a = Access::ActorOf(rb);
        if (!a || !a->inWorld) {
            pending.push_back(rbp); // applied once the body is in the world
            continue;
        }
        btRigidBody& bt = *a->bt;
        const bool move = Access::HasMovePosition(rb) || Access::HasMoveRotation(rb);
        if (move) {
            const btTransform& cur = bt.getWorldTransform();
            Quaternion q = Access::HasMoveRotation(rb) ? Quaternion::Normalize(Access::MoveRotationTarget(rb)) : FromBt(cur.getRotation());
            // The half of the pose that was not requested comes from Bullet, since the transform
            // may be showing an interpolated pose. com is taken off with the old rotation and
            // added again with the new one, so that a turn alone pivots about the transform's
            // origin and not about the centre of mass.
            Vector3 p = Access::HasMovePosition(rb) ? Access::MovePositionTarget(rb) : FromBt(cur.getOrigin()) - FromBt(cur.getRotation()) * a->com;
            btTransform target = Pose(p + q * a->com, q);
            bt.setWorldTransform(target);
            // For a kinematic body the interpolation pose stays behind: Bullet derives the
            // velocity from the difference, so the body pushes what it meets. A dynamic body is
            // put in place without such a travel.
            if (!rb.isKinematic()) bt.setInterpolationWorldTransform(target);
            bt.activate(true);
            // Tells WriteBack to write this pose, and Sync to take attached actors along.
            a->moveTarget = true;
            Access::HasMovePosition(rb) = Access::HasMoveRotation(rb) = false;
        }
        if (Access::HasPending(rb)) {
            // A kinematic body does not use what was accumulated; it is cleared below all the
            // same, so it cannot take effect later.
            if (!rb.isKinematic()) {
                bt.setLinearVelocity(bt.getLinearVelocity() + ToBt(Access::PendingLinear(rb)));
                if (!rb.freezeRotation()) {
                    bt.setAngularVelocity(bt.getAngularVelocity() + ToBt(Access::PendingAngular(rb)));
                    bt.applyTorque(ToBt(Access::PendingTorque(rb)));
                }
                bt.activate(true);
            }
            Access::PendingLinear(rb) = Access::PendingAngular(rb) = Access::PendingTorque(rb) = Vector3();
            Access::HasPending(rb) = false;
        }
    }
}

// Carries changes made outside physics over to the Bullet objects. A transform counts as moved if
// its version differs from the stored one. Bodies come before solo actors, which may need their
// owner's new pose. Step passes true for capture, to note poses and velocities from before the
// simulation; SyncTransforms passes false, so that syncing between steps leaves them as they are.
void PhysicsWorld::Impl::Sync(bool capture) {
    // Layers and components of the objects are compared only after some changed anywhere.
    const uint64_t objectStamp = engine.scene().objectStamp();
    const bool objectsChanged = objectStamp != seenObjectStamp;
    seenObjectStamp = objectStamp;
    for (size_t i = 0; i < bodies.size(); ++i) {
        Actor* a = bodies[i];
        if (!a->inWorld) continue;
        btRigidBody& bt = *a->bt;
        Transform& t = *a->transform;
        if (t.version() != a->version) {
            a->version = t.version();
            bool rebuild = false;
            for (ColliderRec* rec : a->children)
                if (rec->transform == &t && !Near(t.lossyScale(), rec->scale)) rebuild = true;
            if (rebuild) {
                MarkDirty(a); // the rebuild takes the new pose and sizes
                continue;
            }
            a->nested = HasBodyAbove(t);
            btTransform pose = Pose(t.position() + t.rotation() * a->com, t.rotation());
            bt.setWorldTransform(pose);
            if (a->body->isKinematic()) {
                a->moveTarget = true;
            } else {
                bt.setInterpolationWorldTransform(pose);
            }
            bt.activate(true);
        }
        for (ColliderRec* rec : a->children) {
            Transform& ct = *rec->transform;
            // A collider on the body's own object moves along with it, so its relative pose cannot
            // differ.
            if (&ct == &t || ct.version() == rec->version) continue;
            rec->version = ct.version();
            // The collider may have come under another body. In that case Home has to place it,
            // and its pose relative to this one no longer matters.
            if (FindOwnerBody(ct) != a) {
                if (!rec->homeless) {
                    rec->homeless = true;
                    homeless.push_back(rec);
                    needsFlush = true;
                }
                continue;
            }
            btTransform sp = ShapePose(*rec->collider);
            Quaternion inv = Quaternion::Inverse(t.rotation());
            Vector3 relPos = inv * (FromBt(sp.getOrigin()) - t.position());
            Quaternion relRot = Quaternion::Normalize(inv * FromBt(sp.getRotation()));
            if (!Near(ct.lossyScale(), rec->scale)) {
                MarkDirty(a);
            } else if (!Near(relPos, rec->relPos, 1e-4f) || !Near(relRot, rec->relRot)) {
                if (a->compound && !a->dirty) {
                    // A part moved on its body (an animated door, say): move it in the compound; the
                    // centre of mass stays where it was.
                    rec->relPos = relPos;
                    rec->relRot = relRot;
                    rec->local = Pose(relPos - a->com, relRot);
                    for (size_t k = 0; k < a->children.size(); ++k)
                        if (a->children[k] == rec) a->compound->updateChildTransform(int(k), rec->local, true);
                    // The bounds changed although the body itself did not move, so the broadphase
                    // is told directly.
                    world.updateSingleAabb(a->bt.get());
                    bt.activate(true);
                } else {
                    MarkDirty(a);
                }
            }
        }
        if (objectsChanged) {
            SceneObject& o = t.object();
            if (o.layer() != a->layer) MarkDirty(a);
            if (uint32_t(o.components().size()) != a->bodyComponentCount) RefreshListening(a);
            for (ColliderRec* rec : a->children) {
                const SceneObject& co = *rec->object;
                if (&co == &o) continue;
                if (co.layer() != rec->layer) MarkDirty(a);
                if (uint32_t(co.components().size()) != rec->componentCount) RefreshListening(a);
            }
        }
        // A shape made from a mesh remembers the version it was built from; if the mesh has
        // changed since, both shape and actor are rebuilt.
        for (ColliderRec* rec : a->children)
            if (rec->mesh && rec->mesh->version != rec->mesh->mesh->version()) {
                rec->shapeDirty = true;
                MarkDirty(a);
            }
        if (capture) {
            const bool active = bt.isActive();
            // The pose interpolation starts from: bodies asleep since the last capture are where it
            // left them.
            if (a->interpolates && (active || a->wasActive)) a->prevPose = bt.getWorldTransform();
            a->wasActive = active;
            if (a->wasActive) {
                // The simulation overwrites the velocities, so the ones from before the step are
                // kept here.
                a->preVel = bt.getLinearVelocity();
                a->preAngVel = bt.getAngularVelocity();
            }
        }
    }
    for (size_t i = 0; i < solos.size(); ++i) {
        Actor* a = solos[i];
        if (!a->inWorld) continue;
        ColliderRec* rec = a->solo;
        Transform& t = *rec->transform;
        if (a->owner && a->owner->inWorld && a->owner->moveTarget && t.version() == a->version) {
            // The body it follows is about to travel to a new pose in this step: go along with it.
            Actor& o = *a->owner;
            btTransform ownerNow = Pose(o.transform->position(), o.transform->rotation());
            btTransform ownerNext = o.bt->getWorldTransform() * btTransform(btQuaternion::getIdentity(), -ToBt(o.com));
            // Applies the owner's travel to the shape's pose: an owner that goes from x = 1 to x =
            // 3 takes a trigger at 1.5 to 3.5. The transforms still hold the old pose at this
            // point; WriteBack changes them after the step.
            a->bt->setWorldTransform(ownerNext * ownerNow.inverse() * ShapePose(*rec->collider));
            a->bt->activate(true);
        }
        if (t.version() != a->version) {
            a->version = t.version();
            rec->version = a->version;
            if (a->kind != ActorKind::Character) {
                Actor* owner = FindOwnerBody(t);
                if (owner != a->owner) {
                    if (!rec->homeless) {
                        rec->homeless = true;
                        homeless.push_back(rec);
                        needsFlush = true;
                    }
                    continue;
                }
            }
            if (!Near(t.lossyScale(), rec->scale)) {
                rec->shapeDirty = true;
                MarkDirty(a);
                continue;
            }
            btTransform pose = ShapePose(*rec->collider);
            btRigidBody& bt = *a->bt;
            if (a->kind == ActorKind::Static) {
                btBroadphaseProxy* p = bt.getBroadphaseHandle();
                // Copied, because updateSingleAabb overwrites the proxy's bounds. Both areas are
                // woken: bodies that rested on the object at its old place and bodies that it
                // touches at the new one.
                btVector3 oldMin = p->m_aabbMin, oldMax = p->m_aabbMax;
                bt.setWorldTransform(pose);
                bt.setInterpolationWorldTransform(pose);
                world.updateSingleAabb(&bt);
                WakeAround(oldMin, oldMax);
                WakeAround(p->m_aabbMin, p->m_aabbMax);
            } else {
                bt.setWorldTransform(pose);
                bt.activate(true);
                a->moveTarget = true;
            }
        }
        if (objectsChanged) {
            SceneObject& o = t.object();
            if (o.layer() != a->layer) MarkDirty(a);
            if (uint32_t(o.components().size()) != rec->componentCount) RefreshListening(a);
        }
        if (rec->mesh && rec->mesh->version != rec->mesh->mesh->version()) {
            rec->shapeDirty = true;
            MarkDirty(a);
        }
    }
}

// Copies simulated poses to the transforms. A dynamic body is written if it was awake before or
// after the step or was moved, a kinematic one if it had a target. The new versions are stored
// right away for the body and its colliders, or the next Sync would take these writes for changes
// from outside. Attached actors are left out on purpose of that check, so the next Sync moves them
// after their transform.
void PhysicsWorld::Impl::WriteBack() {
    bool anyNested = false;
    // Filled anew in each step, so that a body at rest costs Interpolate nothing.
    interpolating.clear();
    for (size_t i = 0; i < bodies.size(); ++i) {
        Actor* a = bodies[i];
        if (!a->inWorld) continue;
        btRigidBody& bt = *a->bt;
        anyNested = anyNested || a->nested;
        const bool kinematic = a->body->isKinematic();
        if (kinematic ? !a->moveTarget : !(a->wasActive || bt.isActive() || a->moveTarget)) continue;
        if (!kinematic && a->interpolates && (a->wasActive || bt.isActive())) interpolating.push_back(a);
        a->moveTarget = false;
        const btTransform& T = bt.getWorldTransform();
        Quaternion q = FromBt(T.getRotation());
        Vector3 p = FromBt(T.getOrigin()) - q * a->com;
        a->transform->SetPositionAndRotation(p, q);
        a->version = a->transform->version();
        for (ColliderRec* rec : a->children) rec->version = rec->transform->version();
    }
    if (!anyNested) return;
    // A body below another body was carried along when its parent's pose was written; physics owns
    // its pose, so put it back (parents first: shallower bodies before deeper ones).
    std::vector<Actor*> nested;
    // If the version is still the stored one, no parent carried the body along and there is
    // nothing to put back.
    for (Actor* a : bodies)
        if (a->inWorld && a->nested && a->transform->version() != a->version) nested.push_back(a);
    auto depth = [](const Transform* t) { int d = 0; for (; t; t = t->parent()) ++d; return d; };
    std::sort(nested.begin(), nested.end(), [&](Actor* x, Actor* y) { return depth(x->transform) < depth(y->transform); });
    for (Actor* a : nested) {
        const btTransform& T = a->bt->getWorldTransform();
        Quaternion q = FromBt(T.getRotation());
        a->transform->SetPositionAndRotation(FromBt(T.getOrigin()) - q * a->com, q);
        a->version = a->transform->version();
        for (ColliderRec* rec : a->children) rec->version = rec->transform->version();
    }
}

void PhysicsWorld::Impl::Interpolate() {
    // The bodies that moved in the last step (WriteBack lists them), not every interpolated one.
    if (interpolating.empty()) return;
    const Time& time = engine.time();
    // The part of a step that has passed since the last one: time 1.03 with the last step at 1.02
    // and a step of 0.02 gives 0.5. The clamp below keeps extrapolation from running more than one
    // step ahead.
    float alpha = time.fixedDeltaTime > 0 ? (time.time() - time.fixedTime()) / time.fixedDeltaTime : 1.0f;
    alpha = Maths::Clamp01(alpha);
    for (Actor* a : interpolating) {
        if (!a->inWorld || a->body->isKinematic()) continue;
        btRigidBody& bt = *a->bt;
        if (!bt.isActive() && !a->wasActive) continue;
        const btTransform& cur = bt.getWorldTransform();
        btVector3 pos;
        btQuaternion rot;
        if (a->body->interpolation() == RigidbodyInterpolation::Interpolate) {
            // Blends between the poses before and after the last step, so what is shown trails the
            // simulation by up to one step. These are poses of the centre of mass; the transform's
            // position is derived from them below.
            pos = a->prevPose.getOrigin().lerp(cur.getOrigin(), btScalar(alpha));
            rot = a->prevPose.getRotation().slerp(cur.getRotation(), btScalar(alpha));
        } else {
            btTransform predicted;
            // Goes on from the current pose with the current velocities for alpha times the step.
            // Collisions on the way are not considered, so the shown pose may be corrected by the
            // next step.
            btTransformUtil::integrateTransform(cur, bt.getLinearVelocity(), bt.getAngularVelocity(),
                                                btScalar(alpha * time.fixedDeltaTime), predicted);
            pos = predicted.getOrigin();
            rot = predicted.getRotation();
        }
        Quaternion q = FromBt(rot);
        a->transform->SetPositionAndRotation(FromBt(pos) - q * a->com, q);
        // Stored so that Sync does not take the shown pose for a move from outside and feed it
        // back to Bullet, which keeps the simulated one.
        a->version = a->transform->version();
        for (ColliderRec* rec : a->children) rec->version = rec->transform->version();
    }
}

// Runs one fixed step in an order that matters. The first Flush puts new bodies in the world,
// where ApplyPending needs them. Sync then takes over moved transforms, and the second Flush
// rebuilds what it marked, since a dirty actor is outside the world and would miss the step. The
// transforms are written before Report runs, so they already hold the new poses by then.
void PhysicsWorld::Impl::Step(float dt) {
    if (dt <= 0) return;
    if (std::fabs(dt - stepLength) > 1e-7f) {
        stepLength = dt;
        for (Actor* a : bodies) ApplyDamping(a);
    }
    // Joint settings written as plain fields are noticed here.
    for (JointRec* j : joints) {
        if (j->dirty || j->broken) continue;
        JointSettings(*j->joint, jointScratch);
        // Catches three cases: another connected body was assigned, the connected one has gone
        // while its identity is still stored, or one of the compared fields was changed.
        if (j->connectedIdentity != j->joint->connectedBody.identity() ||
            (j->connectedIdentity && !j->joint->connectedBody) || jointScratch != j->settings) {
            j->dirty = true;
            jointsDirty = needsFlush = true;
        }
    }
    Flush();
    ApplyPending();
    Sync(true);
    Flush();
    // With zero substeps Bullet simulates dt as a single step and does not split it into fixed
    // steps of its own.
    world.stepSimulation(btScalar(dt), 0, btScalar(dt));
    WriteBack();
    CheckJoints();
    Report();
}

// ---------------------------------------------------------------- PhysicsWorld

PhysicsWorld::PhysicsWorld(Engine& engine) : m_engine(engine), m_impl(std::make_unique<Impl>(*this)) {}

PhysicsWorld::~PhysicsWorld() = default;

Vector3 PhysicsWorld::gravity() const { return m_impl->gravity; }

// Bullet's setGravity passes the vector on to active bodies alone. The loop reaches sleeping ones
// too and wakes them, or they would ignore the new gravity until something touched them.
void PhysicsWorld::SetGravity(Vector3 g) {
    Impl& w = *m_impl;
    w.gravity = g;
    w.world.setGravity(ToBt(g));
    for (Actor* a : w.bodies)
        if (a->body->useGravity() && !a->body->isKinematic()) {
            a->bt->setGravity(ToBt(g));
            a->bt->activate(true);
        }
}

bool PhysicsWorld::queriesHitTriggers() const { return m_impl->queriesHitTriggers; }
void PhysicsWorld::SetQueriesHitTriggers(bool on) { m_impl->queriesHitTriggers = on; }

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
    // A layer out of range gives false, the same answer as for a pair that does collide.
    if (a < 0 || a > 31 || b < 0 || b > 31) return false;
    return !(m_impl->matrix[a] & (1u << b));
}

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (a < 0 || a > 31 || b < 0 || b > 31) {
        m_engine.log().Error("IgnoreLayerCollision: layers must be 0..31");
        return;
    }
    Impl& w = *m_impl;
    // Spares the rebuild of the whole world if nothing changes. Otherwise both rows are written
    // below, which keeps the matrix symmetric.
    if (GetIgnoreLayerCollision(a, b) == ignore) return;
    if (ignore) {
        w.matrix[a] &= ~(1u << b);
        w.matrix[b] &= ~(1u << a);
    } else {
        w.matrix[a] |= 1u << b;
        w.matrix[b] |= 1u << a;
    }
    w.ApplyAllLayers();
}

// Bit n is set if the layer meets layer n. A layer out of range gets 0 and so meets nothing.
uint32_t PhysicsWorld::CollisionMask(int layer) const { return layer >= 0 && layer < 32 ? m_impl->matrix[layer] : 0; }

// Brings physics up to date without a step. The first Flush puts new objects into the world, where
// Sync looks at them, and the second rebuilds what Sync marked.
void PhysicsWorld::SyncTransforms() {
    Impl& w = *m_impl;
    w.Flush();
    w.Sync(false);
    w.Flush();
    // The broadphase bounds too, or queries would still look for what moved where it was.
    w.world.updateAabbs();
}

// Leaves out a body whose component is no longer alive but whose actor still exists; bodyCount
// does include it.
void PhysicsWorld::Bodies(std::vector<Rigidbody*>& out) const {
    out.clear();
    for (const Actor* a : m_impl->bodies)
        if (a->body && a->bodyLife->alive) out.push_back(a->body);
}

int PhysicsWorld::bodyCount() const { return int(m_impl->bodies.size()); }
int PhysicsWorld::colliderCount() const { return m_impl->colliderCount; }
// Counts constraints at work and not joint components: one that waits for a body or has broken is
// left out.
int PhysicsWorld::jointCount() const {
    int n = 0;
    for (JointRec* j : m_impl->joints) n += j->inWorld ? 1 : 0;
    return n;
}
int PhysicsWorld::awakeBodyCount() const {
    int n = 0;
    for (Actor* a : m_impl->bodies) n += a->inWorld && a->isDynamic() && a->bt->isActive() ? 1 : 0;
    return n;
}

void PhysicsWorld::PhysicsStep(float dt) { m_impl->Step(dt); }
// Changes transforms but not Bullet's poses, so the next step starts from the simulated state
// whatever was shown in between.
void PhysicsWorld::AfterLateCalls() { m_impl->Interpolate(); }

// Starts from the project's gravity, so that a value set during the previous scene does not carry
// over. A malformed scene setting is reported, and the project's value applies.
void PhysicsWorld::SceneLoaded() {
    Impl& w = *m_impl;
    Vector3 g = w.projectGravity;
    if (const DataValue* v = m_engine.scene().settings().Find("gravity")) {
        if (v->isArray() && v->size() == 3 && (*v)[0].isFloat() && (*v)[1].isFloat() && (*v)[2].isFloat())
            g = {float((*v)[0].AsNumber()), float((*v)[1].AsNumber()), float((*v)[2].AsNumber())};
        else
            m_engine.log().Error("scene '" + m_engine.scene().name() + "': settings.gravity: expected [x, y, z]");
    }
    SetGravity(g);
}

// May be called repeatedly: a world that is already installed is returned as it is. The engine
// owns the new module, and the reference refers to that one.
PhysicsWorld& InstallPhysics(Engine& engine) {
    if (PhysicsWorld* w = engine.module<PhysicsWorld>()) return *w;
    RegisterPhysicsTypes(engine.types());
    return engine.AddModule(std::make_unique<PhysicsWorld>(engine));
}

// The error is logged at the first early use; later calls find the module that was installed then.
PhysicsWorld& Physics(Engine& engine) {
    if (PhysicsWorld* w = engine.module<PhysicsWorld>()) return *w;
    engine.log().Error("physics was used before InstallPhysics; installing it now");
    return InstallPhysics(engine);
}

PhysicsWorld& Physics(Component& c) { return Physics(c.engine()); }

} // namespace propyard
