#pragma once
// A line through N points, drawn as a strip that faces the camera. Widths and colours are keys spread
// evenly along the line's length (one key: the same all along; two: start and end). The texture's u
// coordinate runs along the line: 0..1 over the whole line (Stretch) or one texture width per line
// width (Tile), so scrolling "_MainTex" offset moves the texture along the line. Positions are world
// points with useWorldSpace, else points of the object's own space. Lines with the same material are
// drawn in one call. Default material: "materials/Line".
#include <vector>
#include "platform/engine/render/RendererComponent.h"

namespace propyard {

enum class LineTextureMode { Stretch, Tile };

class LineRenderer : public RendererComponent {
public:
    LineRenderer() : RendererComponent(Kind::Line) { shadowCastingMode = ShadowCastingMode::Off; }

    std::vector<Vector3> positions;
    std::vector<float> widths{0.1f};
    std::vector<Color> colors{Color::white()};
    bool useWorldSpace = true;
    bool loop = false;
    LineTextureMode textureMode = LineTextureMode::Stretch;

    int positionCount() const { return int(positions.size()); }
    // New points are placed at the origin; surplus ones are dropped.
    void SetPositionCount(int n);
    // Out-of-range indices are ignored (reading gives the origin).
    void SetPosition(int index, Vector3 p);
    Vector3 GetPosition(int index) const;
    void SetPositions(const std::vector<Vector3>& points) { positions = points; }
    void SetPositions(const Vector3* points, int count);

    float startWidth() const { return widths.empty() ? 0 : widths.front(); }
    float endWidth() const { return widths.empty() ? 0 : widths.back(); }
    void SetWidth(float start, float end) { widths = {start, end}; }
    Color startColor() const { return colors.empty() ? Color::white() : colors.front(); }
    Color endColor() const { return colors.empty() ? Color::white() : colors.back(); }
    void SetColors(Color start, Color end) { colors = {start, end}; }
    // Width and colour at a fraction 0..1 of the line's length.
    float WidthAt(float t) const;
    Color ColorAt(float t) const;
    // The points in world space.
    void WorldPoints(std::vector<Vector3>& out) const;

    Bounds worldBounds() const override;
};

// A value from keys spread evenly over 0..1.
float EvaluateKeys(const std::vector<float>& keys, float t, float fallback);
Color EvaluateKeys(const std::vector<Color>& keys, float t, Color fallback);

} // namespace propyard
