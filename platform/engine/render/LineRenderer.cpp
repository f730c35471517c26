/*
 * Holds the points of a line and derives from them the world positions, the bounding box, and the
 * width and colour at a fraction of the length. Both EvaluateKeys overloads treat their keys as
 * evenly spaced samples and blend the two on either side of t.
 */
#include "platform/engine/render/LineRenderer.h"
#include "platform/engine/core/Transform.h"

namespace propyard {

float EvaluateKeys(const std::vector<float>& keys, float t, float fallback) {
    if (keys.empty()) return fallback;
    if (keys.size() == 1) return keys.front();
    float x = Maths::Clamp01(t) * float(keys.size() - 1);
    // The cap keeps i + 1 inside the list at t = 1: with 3 keys x is 2, i is held at 1 and the
    // blend factor is 1, which gives the last key.
    size_t i = std::min(size_t(x), keys.size() - 2);
    return Maths::LerpUnclamped(keys[i], keys[i + 1], x - float(i));
}

Color EvaluateKeys(const std::vector<Color>& keys, float t, Color fallback) {
    if (keys.empty()) return fallback;
    if (keys.size() == 1) return keys.front();
    float x = Maths::Clamp01(t) * float(keys.size() - 1);
    size_t i = std::min(size_t(x), keys.size() - 2);
    return Color::Lerp(keys[i], keys[i + 1], x - float(i));
}

void LineRenderer::SetPositionCount(int n) { positions.resize(size_t(std::max(0, n))); }

void LineRenderer::SetPosition(int index, Vector3 p) {
    if (index >= 0 && index < positionCount()) positions[size_t(index)] = p;
}

Vector3 LineRenderer::GetPosition(int index) const {
    return index >= 0 && index < positionCount() ? positions[size_t(index)] : Vector3{};
}

void LineRenderer::SetPositions(const Vector3* points, int count) {
    // The source must not lie inside positions itself, which assign replaces. A count of zero or
    // less empties the line.
    positions.assign(points, points + std::max(0, count));
}

float LineRenderer::WidthAt(float t) const { return EvaluateKeys(widths, t, 0.1f); }
Color LineRenderer::ColorAt(float t) const { return EvaluateKeys(colors, t, Color::white()); }

void LineRenderer::WorldPoints(std::vector<Vector3>& out) const {
    out.clear();
    if (useWorldSpace) {
        out = positions;
        return;
    }
    const Matrix4x4& m = transform().localToWorldMatrix();
    for (auto& p : positions) out.push_back(m.MultiplyPoint3x4(p));
}

Bounds LineRenderer::worldBounds() const {
    // The points one by one, without a list (planned every frame).
    if (positions.empty()) return Bounds{transform().position(), {}};
    const Matrix4x4* m = useWorldSpace ? nullptr : &transform().localToWorldMatrix();
    auto world = [&](Vector3 p) { return m ? m->MultiplyPoint3x4(p) : p; };
    Bounds b{world(positions.front()), {}};
    for (auto& p : positions) b.Encapsulate(world(p));
    float w = 0;
    for (float k : widths) w = std::max(w, std::fabs(k));
    // Extents are half sizes, so half the widest key is added: a width of 0.4 pads each side by
    // 0.2.
    b.extents += Vector3{w, w, w} * 0.5f;
    return b;
}

} // namespace propyard
