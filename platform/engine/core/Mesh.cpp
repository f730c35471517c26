/*
 * Computes bounds and normals for triangle meshes and generates the built-in primitives. Each
 * generator fills a Builder with vertices and clockwise triangles, then Done bumps the version and
 * computes the bounds. Round shapes describe a profile of points and normals that Revolve turns
 * about Y, and Disc closes flat ends. Vertices are shared only where the normal and texture
 * coordinate agree, so hard edges and texture seams have duplicates.
 */
#include "platform/engine/core/Mesh.h"

namespace propyard {

void Mesh::RecalculateBounds() {
    if (vertices.empty()) {
        m_bounds = {};
        return;
    }
    // Starting from a real vertex rather than zero keeps the origin out of the box of a mesh that
    // lies away from it.
    Vector3 lo = vertices[0], hi = vertices[0];
    for (const Vector3& v : vertices) {
        lo = Vector3::Min(lo, v);
        hi = Vector3::Max(hi, v);
    }
    m_bounds.center = (lo + hi) * 0.5f;
    m_bounds.extents = (hi - lo) * 0.5f;
}

// Sums the face normals at each vertex and normalizes at the end. The cross product's length is
// twice the triangle's area, so large triangles weigh more. Smoothing happens only across shared
// indices: duplicated vertices keep a hard edge. One or two leftover indices at the end are
// ignored.
void Mesh::RecalculateNormals() {
    normals.assign(vertices.size(), Vector3{});
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        Vector3 a = vertices[indices[i]], b = vertices[indices[i + 1]], c = vertices[indices[i + 2]];
        // Clockwise triangles in a left-handed frame: (b - a) x (c - a) points to the front.
        Vector3 n = Vector3::Cross(b - a, c - a);
        for (int k = 0; k < 3; ++k) normals[indices[i + size_t(k)]] += n;
    }
    for (Vector3& n : normals) n = n.normalized();
}

namespace {

// Collects one mesh. Vertex returns the index that Tri and Quad expect, and pushes to all three
// vertex arrays so that they stay the same length.
struct Builder {
    std::shared_ptr<Mesh> m = std::make_shared<Mesh>();
    uint32_t Vertex(Vector3 p, Vector3 n, Vector2 t) {
        m->vertices.push_back(p);
        m->normals.push_back(n);
        m->uv.push_back(t);
        return uint32_t(m->vertices.size() - 1);
    }
    // a, b, c clockwise seen from the front.
    void Tri(uint32_t a, uint32_t b, uint32_t c) { m->indices.insert(m->indices.end(), {a, b, c}); }
    void Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { Tri(a, b, c); Tri(a, c, d); } // a b c d clockwise
    std::shared_ptr<Mesh> Done() { m->MarkChanged(); return m; }
};

// A ring-based surface of revolution about Y: profile points (radius, y) from bottom to top, with
// normals given per point.
void Revolve(Builder& b, const std::vector<std::pair<Vector2, Vector2>>& profile, int segments) {
    // Indices are offset by what the builder already holds, so several pieces can go into one
    // mesh.
    uint32_t base = uint32_t(b.m->vertices.size());
    for (size_t r = 0; r < profile.size(); ++r) {
        auto [p, n] = profile[r];
        // One vertex more than there are segments: the last lies on the first but has u = 1
        // instead of 0, so the texture doesn't run backwards across the seam.
        for (int s = 0; s <= segments; ++s) {
            float a = 2.0f * Maths::PI * float(s) / float(segments);
            float cx = std::sin(a), cz = std::cos(a);
            // v runs from 0 at the first profile point to 1 at the last, which needs a profile of
            // at least two points.
            b.Vertex({p.x * cx, p.y, p.x * cz}, Vector3{n.x * cx, n.y, n.x * cz}.normalized(),
                     {float(s) / float(segments), float(r) / float(profile.size() - 1)});
        }
    }
    uint32_t row = uint32_t(segments + 1);
    for (size_t r = 0; r + 1 < profile.size(); ++r)
        for (int s = 0; s < segments; ++s) {
            // i is the lower ring and j the upper. With 24 segments a row is 25 vertices, so r =
            // 1, s = 2 from base 0 gives i0 = 27, i1 = 28, j0 = 52, j1 = 53.
            uint32_t i0 = base + uint32_t(r) * row + uint32_t(s), i1 = i0 + 1, j0 = i0 + row, j1 = j0 + 1;
            // Seen from outside, i0 i1 j1 j0 runs clockwise.
            b.Quad(i0, i1, j1, j0);
        }
}

void Disc(Builder& b, float radius, float y, bool up, int segments) {
    Vector3 n = up ? Vector3::up() : Vector3::down();
    uint32_t centre = b.Vertex({0, y, 0}, n, {0.5f, 0.5f});
    // Taken after the centre is added, so it is the index of the first rim vertex.
    uint32_t first = uint32_t(b.m->vertices.size());
    for (int s = 0; s <= segments; ++s) {
        float a = 2.0f * Maths::PI * float(s) / float(segments);
        b.Vertex({radius * std::sin(a), y, radius * std::cos(a)}, n, {0.5f + 0.5f * std::sin(a), 0.5f + 0.5f * std::cos(a)});
    }
    for (int s = 0; s < segments; ++s) {
        uint32_t a = first + uint32_t(s), c = a + 1;
        // The angle grows from +Z towards +X, which is clockwise seen from above; the lower side
        // needs the reverse order to face down.
        if (up) b.Tri(centre, a, c);
        else b.Tri(centre, c, a);
    }
}

} // namespace

std::shared_ptr<Mesh> Mesh::Box(Vector3 size) {
    Builder b;
    Vector3 h = size * 0.5f;
    // Each face: normal, and the two axes that span it so that (u x v) = normal in a left-handed frame.
    struct Face { Vector3 n, u, v; };
    const Face faces[] = {
        {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    for (const Face& f : faces) {
        // c is the middle of the face and u, v reach from there to its edges. Each face has four
        // vertices of its own, 24 in all, so that its normal stays flat.
        Vector3 c = Vector3::Scale(f.n, h), u = Vector3::Scale(f.u, h), v = Vector3::Scale(f.v, h);
        uint32_t a = b.Vertex(c - u - v, f.n, {0, 0});
        uint32_t bb = b.Vertex(c - u + v, f.n, {0, 1});
        uint32_t cc = b.Vertex(c + u + v, f.n, {1, 1});
        uint32_t d = b.Vertex(c + u - v, f.n, {1, 0});
        b.Quad(a, bb, cc, d);
    }
    return b.Done();
}

std::shared_ptr<Mesh> Mesh::Sphere(float radius, int segments, int rings) {
    Builder b;
    std::vector<std::pair<Vector2, Vector2>> profile;
    for (int r = 0; r <= rings; ++r) {
        // With 16 rings, r = 0 is the bottom pole, r = 8 the equator and r = 16 the top pole. A
        // pole is a full ring of vertices at practically one point, each with its own u.
        float phi = Maths::PI * (float(r) / float(rings) - 0.5f); // -90..90 degrees
        Vector2 p{radius * std::cos(phi), radius * std::sin(phi)};
        profile.push_back({p, Vector2{std::cos(phi), std::sin(phi)}});
    }
    Revolve(b, profile, segments);
    return b.Done();
}

std::shared_ptr<Mesh> Mesh::Capsule(float radius, float height, int segments, int rings) {
    Builder b;
    // Half the length of the straight part: height 2 and radius 0.5 give 0.5. A height below the
    // diameter gives 0, which makes a sphere of the radius rather than a shorter capsule.
    float half = std::max(0.0f, height * 0.5f - radius);
    std::vector<std::pair<Vector2, Vector2>> profile;
    for (int r = 0; r <= rings; ++r) { // bottom hemisphere
        float phi = Maths::PI * 0.5f * (float(r) / float(rings) - 1.0f);
        profile.push_back({{radius * std::cos(phi), -half + radius * std::sin(phi)}, {std::cos(phi), std::sin(phi)}});
    }
    // This starts with a second equator ring at +half; the quads Revolve puts between it and the
    // bottom's last ring, at -half, are the straight side.
    for (int r = 0; r <= rings; ++r) { // top hemisphere
        float phi = Maths::PI * 0.5f * float(r) / float(rings);
        profile.push_back({{radius * std::cos(phi), half + radius * std::sin(phi)}, {std::cos(phi), std::sin(phi)}});
    }
    Revolve(b, profile, segments);
    return b.Done();
}

std::shared_ptr<Mesh> Mesh::Cylinder(float radius, float height, int segments) {
    Builder b;
    float h = height * 0.5f;
    // The side's normals are horizontal and the discs add their own rim vertices, which keeps the
    // rim sharp.
    Revolve(b, {{{radius, -h}, {1, 0}}, {{radius, h}, {1, 0}}}, segments);
    Disc(b, radius, h, true, segments);
    Disc(b, radius, -h, false, segments);
    return b.Done();
}

std::shared_ptr<Mesh> Mesh::Cone(float radius, float height, int segments) {
    Builder b;
    float h = height * 0.5f;
    // The side runs along (-radius, height) in the profile, and (height, radius) is perpendicular
    // to that. Radius 0.5 and height 1 give about (0.894, 0.447). The tip is a ring of radius 0,
    // so each segment keeps its own normal there.
    Vector2 n = Vector2{height, radius}.normalized();
    Revolve(b, {{{radius, -h}, n}, {{0.0f, h}, n}}, segments);
    Disc(b, radius, -h, false, segments);
    return b.Done();
}

std::shared_ptr<Mesh> Mesh::Plane(float size, int subdivisions) {
    Builder b;
    // Anything below 1 becomes a single cell, which also keeps the divisions below valid. 10
    // subdivisions make 121 vertices and 200 triangles.
    int n = std::max(1, subdivisions);
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x) {
            float fx = float(x) / float(n), fz = float(z) / float(n);
            b.Vertex({(fx - 0.5f) * size, 0, (fz - 0.5f) * size}, Vector3::up(), {fx, fz});
        }
    uint32_t row = uint32_t(n + 1);
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            uint32_t i = uint32_t(z) * row + uint32_t(x);
            // Goes along +Z first and then +X, clockwise seen from above.
            b.Quad(i, i + row, i + row + 1, i + 1);
        }
    return b.Done();
}

std::shared_ptr<Mesh> Mesh::Quad(float size) {
    Builder b;
    float h = size * 0.5f;
    Vector3 n = Vector3::back();
    uint32_t a = b.Vertex({-h, -h, 0}, n, {0, 0}), bb = b.Vertex({-h, h, 0}, n, {0, 1});
    uint32_t c = b.Vertex({h, h, 0}, n, {1, 1}), d = b.Vertex({h, -h, 0}, n, {1, 0});
    b.Quad(a, bb, c, d);
    return b.Done();
}

// The sizes are the default arguments in the header, so changing a default there changes the
// built-in asset too.
void AddBuiltinMeshes(Assets& assets) {
    assets.Add<Mesh>("meshes/box", Mesh::Box());
    assets.Add<Mesh>("meshes/sphere", Mesh::Sphere());
    assets.Add<Mesh>("meshes/capsule", Mesh::Capsule());
    assets.Add<Mesh>("meshes/cylinder", Mesh::Cylinder());
    assets.Add<Mesh>("meshes/cone", Mesh::Cone());
    assets.Add<Mesh>("meshes/plane", Mesh::Plane());
    assets.Add<Mesh>("meshes/quad", Mesh::Quad());
}

} // namespace propyard
