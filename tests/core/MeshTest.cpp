/*
 * Checks the built-in primitive meshes, one table row per shape, for winding, normals and bounds.
 */
#include <gtest/gtest.h>
#include "platform/engine/core/Mesh.h"

using namespace propyard;

// Every triangle of every primitive faces the way its vertex normals say (clockwise front faces in
// the left-handed frame), and the bounds match the documented sizes.
TEST(Mesh, PrimitivesFaceOutwardWithDocumentedSizes) {
    struct Case { const char* name; std::shared_ptr<Mesh> mesh; Vector3 size; };
    const Case cases[] = {
        {"box", Mesh::Box(), {1, 1, 1}},          {"sphere", Mesh::Sphere(), {1, 1, 1}},
        {"capsule", Mesh::Capsule(), {1, 2, 1}},  {"cylinder", Mesh::Cylinder(), {1, 2, 1}},
        {"cone", Mesh::Cone(), {1, 1, 1}},        {"plane", Mesh::Plane(), {10, 0, 10}},
        {"quad", Mesh::Quad(), {1, 1, 0}},
    };
    for (const Case& c : cases) {
        const Mesh& m = *c.mesh;
        // Without triangles the winding loop below would pass with nothing checked.
        ASSERT_GT(m.triangleCount(), 0u) << c.name;
        EXPECT_EQ(m.normals.size(), m.vertices.size()) << c.name;
        int wrong = 0;
        for (size_t i = 0; i < m.indices.size(); i += 3) {
            Vector3 a = m.vertices[m.indices[i]], b = m.vertices[m.indices[i + 1]], d = m.vertices[m.indices[i + 2]];
            Vector3 n = Vector3::Cross(b - a, d - a);
            // The cross product's length is twice the area, so this skips triangles smaller than
            // 5e-7, whose direction is mostly rounding noise.
            if (n.sqrMagnitude() < 1e-12f) continue; // degenerate pole triangles
            Vector3 vn = m.normals[m.indices[i]] + m.normals[m.indices[i + 1]] + m.normals[m.indices[i + 2]];
            // The summed vertex normals stand for the triangle's outward side; a right angle, dot
            // 0, also counts as wrong. Counting gives one failure per shape instead of one per
            // triangle.
            if (Vector3::Dot(n, vn) <= 0) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << c.name;
        Vector3 s = m.bounds().size();
        EXPECT_NEAR(s.x, c.size.x, 1e-3f) << c.name;
        EXPECT_NEAR(s.y, c.size.y, 1e-3f) << c.name;
        EXPECT_NEAR(s.z, c.size.z, 1e-3f) << c.name;
    }
}
