// Collision shapes from collider settings, the shared mesh data, exact sphere tests, material combining
// and the broadphase pair filter.
#include "platform/engine/physics/detail/BulletWorld.h"

#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <algorithm>
#include <cmath>

namespace propyard {

using namespace physics_detail;

namespace {

Vector3 Abs(Vector3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
float MaxOf(float a, float b, float c) { return std::max(a, std::max(b, c)); }

// Ericson, Real-Time Collision Detection 5.1.5.
btVector3 ClosestOnTriangle(const btVector3& p, const btVector3& a, const btVector3& b, const btVector3& c) {
    // Finds the region of the triangle that p projects into: first the corners, then the edges,
    // then the inside. The dot products are reused from step to step, so the order of the tests
    // matters.
    btVector3 ab = b - a, ac = c - a, ap = p - a;
    btScalar d1 = ab.dot(ap), d2 = ac.dot(ap);
    if (d1 <= 0 && d2 <= 0) return a;
    btVector3 bp = p - b;
    btScalar d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3) return b;
    btScalar vc = d1 * d4 - d3 * d2;
    // A vc of zero or less puts p on or beyond edge ab, and d1 and d3 show that it projects
    // between the ends. For a (0,0,0), b (2,0,0), c (0,2,0) and p (1,-1,0), d1 is 2, d3 is -2 and
    // vc is -8, so the result is a + ab * 0.5, or (1,0,0).
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    btVector3 cp = p - c;
    btScalar d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6) return c;
    btScalar vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    btScalar va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // Inside the face the three values are weights whose sum scales them to 1. With the same
    // triangle and p (0.5,0.5,1), va is 8 and vb and vc are 4, which gives (0.5,0.5,0).
    btScalar denom = 1 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

struct SphereTriangleTest : btTriangleCallback {
    btVector3 center;
    btScalar radius2;
    bool hit = false;
    void processTriangle(btVector3* t, int, int) override {
        // Bullet goes on handing over triangles after a hit, so the remaining ones are skipped
        // here cheaply.
        if (hit) return;
        // Compares squared lengths, so radius2 must hold the radius squared. A sphere that just
        // touches counts.
        if ((ClosestOnTriangle(center, t[0], t[1], t[2]) - center).length2() <= radius2) hit = true;
    }
};

float Combine(float a, float b, PhysicMaterialCombine mode) {
    switch (mode) {
    case PhysicMaterialCombine::Average: return (a + b) * 0.5f;
    case PhysicMaterialCombine::Minimum: return std::min(a, b);
    case PhysicMaterialCombine::Multiply: return a * b;
    case PhysicMaterialCombine::Maximum: return std::max(a, b);
    }
    // Reached only by a value outside the enum, which is treated as Average.
    return (a + b) * 0.5f;
}

} // namespace

// Bullet takes one friction value per contact, so the larger of the two settings stands for both,
// and never below 0.
float PhysicMaterial::friction() const { return std::max(0.0f, std::max(dynamicFriction, staticFriction)); }
float PhysicMaterial::restitution() const { return Maths::Clamp01(bounciness); }

// ---------------------------------------------------------------- shapes

MeshData* PhysicsWorld::Impl::AcquireMesh(const AssetRef<Mesh>& mesh) {
    auto it = meshes.find(mesh.get());
    if (it != meshes.end() && it->second->version == mesh->version()) {
        ++it->second->users;
        return it->second.get();
    }
    auto data = std::make_unique<MeshData>();
    data->mesh = mesh.get();
    data->keep = mesh;
    data->version = mesh->version();
    const auto& v = mesh->vertices;
    data->vertices.reserve(v.size() * 3);
    for (const Vector3& p : v) {
        data->vertices.push_back(p.x);
        data->vertices.push_back(p.y);
        data->vertices.push_back(p.z);
    }
    const auto& idx = mesh->indices;
    bool badIndex = false;
    // The bound drops an incomplete triangle at the end: with 7 indices the loop runs for 0 and 3
    // and leaves the last index out.
    for (size_t i = 0; i + 2 < idx.size(); i += 3) {
        // An index past the vertices would make Bullet read outside the array. Such triangles are
        // left out, and one warning after the loop covers them all.
        if (idx[i] >= v.size() || idx[i + 1] >= v.size() || idx[i + 2] >= v.size()) {
            badIndex = true;
            continue;
        }
        data->indices.push_back(int(idx[i]));
        data->indices.push_back(int(idx[i + 1]));
        data->indices.push_back(int(idx[i + 2]));
    }
    if (badIndex) engine.log().Warning("mesh '" + mesh->path() + "': triangles with indices past the vertices were skipped");
    if (!data->indices.empty()) {
        // Bullet keeps pointers into these two arrays and does not copy them. They must not grow
        // or be freed while the shape exists, which is why both are complete before this point.
        data->array = std::make_unique<btTriangleIndexVertexArray>(int(data->indices.size() / 3), data->indices.data(),
                                                                   int(3 * sizeof(int)), int(v.size()),
                                                                   data->vertices.data(), int(3 * sizeof(btScalar)));
        // Without a usable triangle bvh stays null, and BuildShape then falls back to the convex
        // hull.
        data->bvh = std::make_unique<btBvhTriangleMeshShape>(data->array.get(), true);
    }
    if (!v.empty()) {
        // A temporary hull that reduces the vertices to those on the outside; the points are
        // copied out before it goes. Convex colliders can then start from the short list.
        btConvexHullShape hull(data->vertices.data(), int(v.size()), int(3 * sizeof(btScalar)));
        hull.optimizeConvexHull();
        data->hull.assign(hull.getUnscaledPoints(), hull.getUnscaledPoints() + hull.getNumPoints());
    }
    data->users = 1;
    // Taken before the unique_ptr is moved away, since data is empty afterwards.
    MeshData* raw = data.get();
    if (it != meshes.end()) {
        // Colliders still use the old version: keep it under its own key until they let go.
        if (it->second->users > 0) retiredMeshes.push_back(std::move(it->second));
        it->second = std::move(data);
    } else {
        meshes.emplace(mesh.get(), std::move(data));
    }
    return raw;
}

// Accepts null. When the last user leaves, the data is destroyed, so m must not be used after the
// call.
void PhysicsWorld::Impl::ReleaseMesh(MeshData* m) {
    if (!m || --m->users > 0) return;
    auto it = meshes.find(m->mesh);
    // The map may already hold a newer version under the same mesh, so the entry is erased only if
    // it is this very data. Otherwise m is among the retired ones.
    if (it != meshes.end() && it->second.get() == m) {
        meshes.erase(it);
        return;
    }
    std::erase_if(retiredMeshes, [m](const std::unique_ptr<MeshData>& r) { return r.get() == m; });
}

// Gives colliders with equal keys one common shape, which is made on first use. The key has to
// contain each value that make depends on, or different shapes would be mixed up. The shape
// belongs to the entry, so changing it later changes it for all its users.
template <class Make>
btCollisionShape* PhysicsWorld::Impl::Share(ColliderRec* rec, const ShapeKey& key, Make make) {
    SharedShape& entry = sharedShapes[key];
    if (!entry.shape) {
        entry.key = key;
        entry.shape.reset(make());
    }
    ++entry.users;
    // The record points straight at the map entry, so sharedShapes must be a container that keeps
    // its elements in place when others are added.
    rec->shared = &entry;
    return entry.shape.get();
}

// Gives back what the record holds: a shared shape loses one user and goes with the last, an
// unshared one is deleted. The mesh data is released last because a mesh shape refers to its
// triangle tree. The pointers are cleared, so a second call does nothing.
void PhysicsWorld::Impl::FreeShape(ColliderRec* rec) {
    if (SharedShape* shared = rec->shared) {
        rec->shared = nullptr;
        if (--shared->users == 0) sharedShapes.erase(shared->key);
    } else {
        delete rec->shape;
    }
    rec->shape = nullptr;
    delete rec->inner;
    rec->inner = nullptr;
    ReleaseMesh(rec->mesh);
    rec->mesh = nullptr;
}

// Replaces the record's shape with one for the current settings and scale. The old shape may be
// gone after the first step, so pointers to it must not be used any more. Returns false when there
// is nothing to collide with, and shape is then null.
bool PhysicsWorld::Impl::BuildShape(ColliderRec* rec, bool asHull) {
    FreeShape(rec);
    rec->shapeDirty = false;
    rec->hull = asHull;
    Collider& c = *rec->collider;
    const Vector3 scale = c.transform().lossyScale();
    rec->scale = scale;
    const Vector3 s = Abs(scale);
    // Smallest size a shape may get, so that a zero size or scale does not produce a degenerate
    // shape.
    constexpr float kTiny = 1e-4f;
    switch (c.kind()) {
    case ColliderKind::Box: {
        Vector3 he = Abs(Vector3::Scale(static_cast<BoxCollider&>(c).size(), s)) * 0.5f;
        he = Vector3::Max(he, {kTiny, kTiny, kTiny});
        // The margin must stay below the thinnest half extent. Size (2, 1, 0.1) with scale (1, 2,
        // 1) gives half extents (1, 1, 0.05), so the margin is 0.025 instead of 0.04.
        const float margin = std::min(0.04f, std::min(he.x, std::min(he.y, he.z)) * 0.5f);
        rec->shape = Share(rec, {BOX_SHAPE_PROXYTYPE, he.x, he.y, he.z, margin}, [&] {
            auto* box = new btBoxShape(ToBt(he));
            box->setMargin(btScalar(margin));
            return box;
        });
        break;
    }
    case ColliderKind::Sphere: {
        // A sphere cannot be stretched, so the largest axis scale applies: radius 0.5 with scale
        // (1, 3, 2) becomes 1.5.
        float r = std::max(kTiny, std::fabs(static_cast<SphereCollider&>(c).radius()) * MaxOf(s.x, s.y, s.z));
        rec->shape = Share(rec, {SPHERE_SHAPE_PROXYTYPE, r}, [&] { return new btSphereShape(r); });
        break;
    }
    case ColliderKind::Capsule: {
        auto& cap = static_cast<CapsuleCollider&>(c);
        int axis = int(cap.direction());
        // The radius follows the larger scale of the two axes across the capsule, the height the
        // scale along it.
        float radial = axis == 0 ? std::max(s.y, s.z) : (axis == 1 ? std::max(s.x, s.z) : std::max(s.x, s.y));
        float r = std::max(kTiny, std::fabs(cap.radius()) * radial);
        float h = std::fabs(cap.height()) * s[axis];
        // The collider's height includes the round ends, while Bullet wants only the straight part
        // between them: height 2 with radius 0.5 leaves 1.
        float cyl = std::max(0.0f, h - 2 * r);
        // No straight part is left, so the capsule becomes a sphere. It uses the same key form as
        // a sphere collider and can share its shape.
        if (cyl <= 0) {
            rec->shape = Share(rec, {SPHERE_SHAPE_PROXYTYPE, r}, [&] { return new btSphereShape(r); });
            break;
        }
        rec->shape = Share(rec, {CAPSULE_SHAPE_PROXYTYPE, r, cyl, float(axis)}, [&]() -> btCollisionShape* {
            if (axis == 0) return new btCapsuleShapeX(r, cyl);
            if (axis == 1) return new btCapsuleShape(r, cyl);
            return new btCapsuleShapeZ(r, cyl);
        });
        break;
    }
    case ColliderKind::Character: {
        auto& cc = static_cast<CharacterController&>(c);
        float r = std::max(kTiny, cc.radius() * std::max(s.x, s.z));
        float cyl = std::max(0.0f, cc.height() * s.y - 2 * r);
        // Made outside the shared table, so the record owns it and FreeShape deletes it. The
        // capsule stands along y.
        rec->shape = cyl > 0 ? static_cast<btCollisionShape*>(new btCapsuleShape(r, cyl)) : new btSphereShape(r);
        break;
    }
    case ColliderKind::Mesh: {
        auto& mc = static_cast<MeshCollider&>(c);
        const AssetRef<Mesh>& mesh = mc.mesh();
        if (!mesh || mesh->vertices.empty()) {
            // Warns once per record, since the shape may be built again many times while the mesh
            // is still missing.
            if (!rec->warnedMesh) {
                rec->warnedMesh = true;
                engine.log().Warning("MeshCollider has no mesh (or an empty one): it collides with nothing", &c);
            }
            return false;
        }
        rec->mesh = AcquireMesh(mesh);
        // A hull is used when the collider or the caller asks for one, or when there are no
        // triangles to build a tree from. The hull points are not empty here, because a mesh
        // without vertices has already returned.
        if (mc.convex() || asHull || !rec->mesh->bvh) {
            auto* hull = new btConvexHullShape(&rec->mesh->hull[0].x(), int(rec->mesh->hull.size()), int(sizeof(btVector3)));
            hull->setLocalScaling(ToBt(Vector3::Max(s, {kTiny, kTiny, kTiny})));
            hull->setMargin(btScalar(0.01));
            rec->shape = hull;
            // Also set when the caller did not ask for a hull, so the flag tells what was really
            // built.
            rec->hull = true;
        } else {
            // Only a thin scaled wrapper is made per collider; the triangle tree in the mesh data
            // serves colliders of different scales.
            rec->shape = new btScaledBvhTriangleMeshShape(rec->mesh->bvh.get(), ToBt(Vector3::Max(s, {kTiny, kTiny, kTiny})));
        }
        break;
    }
    }
    return rec->shape != nullptr;
}

float PhysicsWorld::Impl::ShapeVolume(const btCollisionShape* shape) {
    switch (shape->getShapeType()) {
    case BOX_SHAPE_PROXYTYPE: {
        btVector3 he = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
        return float(8 * he.x() * he.y() * he.z());
    }
    case SPHERE_SHAPE_PROXYTYPE: {
        btScalar r = static_cast<const btSphereShape*>(shape)->getRadius();
        return float(4.0 / 3.0 * SIMD_PI * r * r * r);
    }
    case CAPSULE_SHAPE_PROXYTYPE: {
        auto* c = static_cast<const btCapsuleShape*>(shape);
        // Bullet stores half the straight part. Radius 0.5 and h 1 give about 0.785 for the
        // cylinder plus 0.524 for the two ends.
        btScalar r = c->getRadius(), h = 2 * c->getHalfHeight();
        return float(SIMD_PI * r * r * h + 4.0 / 3.0 * SIMD_PI * r * r * r);
    }
    case EMPTY_SHAPE_PROXYTYPE: return 0;
    // An estimate for hulls and other shapes: half the volume of the bounding box, so bounds of 2
    // by 1 by 1 count as 1.
    default: {
        btVector3 mn, mx;
        shape->getAabb(btTransform::getIdentity(), mn, mx);
        btVector3 e = mx - mn;
        return float(e.x() * e.y() * e.z()) * 0.5f;
    }
    }
}

// The center is brought into the shape's space first, so boxes and capsules can be tested along
// their own axes. Exact contact counts as touching.
bool PhysicsWorld::Impl::SphereTouches(const btCollisionShape* shape, const btTransform& pose, const btVector3& center,
                                       float radius) {
    const btVector3 lc = pose.invXform(center);
    const btScalar r = radius;
    switch (shape->getShapeType()) {
    case BOX_SHAPE_PROXYTYPE: {
        btVector3 he = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
        // Clamping gives the point of the box nearest to the center. A center inside the box is
        // its own nearest point, so the distance is 0 and it touches.
        btVector3 q(btClamped(lc.x(), -he.x(), he.x()), btClamped(lc.y(), -he.y(), he.y()), btClamped(lc.z(), -he.z(), he.z()));
        return (lc - q).length2() <= r * r;
    }
    case SPHERE_SHAPE_PROXYTYPE: {
        btScalar sr = static_cast<const btSphereShape*>(shape)->getRadius() + r;
        return lc.length2() <= sr * sr;
    }
    case CAPSULE_SHAPE_PROXYTYPE: {
        auto* c = static_cast<const btCapsuleShape*>(shape);
        int up = c->getUpAxis();
        btVector3 q(0, 0, 0);
        // The nearest point on the capsule's inner segment; the rest is a sphere test with both
        // radii added.
        q[up] = btClamped(lc[up], -c->getHalfHeight(), c->getHalfHeight());
        btScalar sr = c->getRadius() + r;
        return (lc - q).length2() <= sr * sr;
    }
    case EMPTY_SHAPE_PROXYTYPE: return false;
    case TRIANGLE_MESH_SHAPE_PROXYTYPE:
    case SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE: {
        SphereTriangleTest test;
        test.center = lc;
        test.radius2 = r * r;
        btVector3 ext(r, r, r);
        auto* concave = static_cast<const btConcaveShape*>(shape);
        // Tests the surface only: a sphere that lies wholly inside a closed mesh and reaches no
        // triangle does not touch.
        concave->processAllTriangles(&test, lc - ext, lc + ext);
        return test.hit;
    }
    default:
        if (shape->isConvex()) {
            btGjkEpaSolver2::sResults res;
            // This call applies the pose itself, so it takes the center in world space and not lc.
            btScalar d = btGjkEpaSolver2::SignedDistance(center, r, static_cast<const btConvexShape*>(shape), pose, res);
            return d <= 0 || res.status == btGjkEpaSolver2::sResults::Penetrating;
        }
        return false;
    }
}

// In a compound the record's local pose is applied on top of the body's; otherwise the body's
// transform is already the shape's pose. A record without an actor gets the identity.
btTransform PhysicsWorld::Impl::RecWorldPose(const ColliderRec* rec) const {
    const Actor* a = rec->actor;
    if (!a) return btTransform::getIdentity();
    if (a->compound) return a->bt->getWorldTransform() * rec->local;
    return a->bt->getWorldTransform();
}

// ---------------------------------------------------------------- filter and materials

namespace physics_detail {

// Decides from the objects' user indices alone. The first packs the layer in bits 0 to 4, the
// actor kind in bits 5 and 6, the trigger flag in bit 7 and the dynamic flag in bit 8; code that
// sets it has to keep this layout.
bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
    auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
    auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
    const int f0 = o0->getUserIndex(), f1 = o1->getUserIndex();
    const int layer0 = f0 & 31, layer1 = f1 & 31;
    // Both rows of the matrix must allow the pair, so a bit cleared on one side is enough to block
    // it.
    if (!(matrix[layer0] & (1u << layer1)) || !(matrix[layer1] & (1u << layer0))) return false;
    const int body0 = o0->getUserIndex3(), body1 = o1->getUserIndex3();
    // Zero means no body, so two such objects are not taken for parts of the same one.
    if (body0 != 0 && body0 == body1) return false; // the colliders of one body
    constexpr int kStatic = int(ActorKind::Static) << 5;
    // Comes before the trigger test, so a static trigger and another static object make no pair.
    if ((f0 & (3 << 5)) == kStatic && (f1 & (3 << 5)) == kStatic) return false;
    if ((f0 | f1) & (1 << 7)) return true; // a trigger
    // Without a trigger, at least one side must be dynamic; two objects that are both moved by
    // other means do not collide.
    return ((f0 | f1) & (1 << 8)) != 0;    // a dynamic body
}

bool CombineMaterials(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                      const btCollisionObjectWrapper* w1, int, int index1) {
    struct Values {
        // These values apply to a collider without a material, and to an object without an actor
        // or record.
        float friction = 0.6f, bounce = 0;
        PhysicMaterialCombine frictionMode = PhysicMaterialCombine::Average, bounceMode = PhysicMaterialCombine::Average;
    };
    auto values = [](const btCollisionObjectWrapper* w, int index) {
        Values v;
        auto* a = static_cast<Actor*>(w->getCollisionObject()->getUserPointer());
        ColliderRec* rec = a ? a->RecAt(index) : nullptr;
        if (rec)
            if (const PhysicMaterial* m = rec->collider->material().get()) {
                v.friction = m->friction();
                v.bounce = m->restitution();
                v.frictionMode = m->frictionCombine;
                v.bounceMode = m->bounceCombine;
            }
        return v;
    };
    Values v0 = values(w0, index0), v1 = values(w1, index1);
    // When the sides disagree, the mode with the larger enum value wins, so the order of the
    // enumerators is part of the behavior and the order of the two objects does not matter.
    // Frictions 0.6 and 0.2 give 0.4 with Average and 0.12 with Multiply.
    cp.m_combinedFriction = Combine(v0.friction, v1.friction, std::max(v0.frictionMode, v1.frictionMode));
    cp.m_combinedRestitution = Combine(v0.bounce, v1.bounce, std::max(v0.bounceMode, v1.bounceMode));
    return true;
}

} // namespace physics_detail

} // namespace propyard
