#pragma once
// Triangle meshes on the CPU: what the renderer draws and what mesh colliders and the nav-mesh baker
// read. The built-in primitives are assets under "meshes/": box (1 x 1 x 1), sphere (diameter 1),
// capsule (height 2, radius 0.5, along Y), cylinder (height 2, radius 0.5), cone (height 1, base radius
// 0.5), plane (10 x 10 in XZ, facing up) and quad (1 x 1 in XY, facing -Z), all centred on the origin.
#include <cstdint>
#include <memory>
#include <vector>
#include "platform/engine/core/Assets.h"
#include "platform/engine/math/Math.h"

namespace propyard {

class Mesh : public Asset {
public:
    std::vector<Vector3> vertices;
    std::vector<Vector3> normals;
    std::vector<Vector2> uv;
    std::vector<uint32_t> indices; // three per triangle, clockwise seen from the front (left-handed)

    const Bounds& bounds() const { return m_bounds; }
    void RecalculateBounds();
    void RecalculateNormals();
    // Counts changes so the renderer knows when to upload again; call after editing the arrays.
    void MarkChanged() { ++m_version; RecalculateBounds(); }
    uint32_t version() const { return m_version; }
    size_t triangleCount() const { return indices.size() / 3; }

    static std::shared_ptr<Mesh> Box(Vector3 size = {1, 1, 1});
    static std::shared_ptr<Mesh> Sphere(float radius = 0.5f, int segments = 24, int rings = 16);
    static std::shared_ptr<Mesh> Capsule(float radius = 0.5f, float height = 2.0f, int segments = 24, int rings = 8);
    static std::shared_ptr<Mesh> Cylinder(float radius = 0.5f, float height = 2.0f, int segments = 24);
    static std::shared_ptr<Mesh> Cone(float radius = 0.5f, float height = 1.0f, int segments = 24);
    static std::shared_ptr<Mesh> Plane(float size = 10.0f, int subdivisions = 10);
    static std::shared_ptr<Mesh> Quad(float size = 1.0f);

private:
    Bounds m_bounds;
    uint32_t m_version = 1;
};

// Adds the built-in primitives to an engine's assets.
void AddBuiltinMeshes(Assets& assets);

} // namespace propyard
