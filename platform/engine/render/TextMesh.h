#pragma once
// A world-space text label: the text as flat glyphs in the object's XY plane, readable from the side
// its -Z axis faces (a camera looking along the object's +Z reads it). `characterSize` is the height of
// a capital letter in metres; lines are separated by "\n". Drawn with "materials/Text", tinted by
// `color`. Only printable ASCII is drawn; other characters show as '?'.
#include <memory>
#include <string>
#include "platform/engine/render/RendererComponent.h"

namespace propyard {

enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };
enum class TextAlignment { Left, Center, Right };

class TextMesh : public RendererComponent {
public:
    TextMesh() : RendererComponent(Kind::Text) { shadowCastingMode = ShadowCastingMode::Off; }

    std::string text;
    float characterSize = 0.25f;
    float lineSpacing = 1;
    TextAnchor anchor = TextAnchor::MiddleCenter;
    TextAlignment alignment = TextAlignment::Center;
    Color color = Color::white();

    // The glyph mesh of the current text, rebuilt when the text or its layout changed.
    const std::shared_ptr<Mesh>& mesh() const;
    Bounds worldBounds() const override;

private:
    mutable std::shared_ptr<Mesh> m_mesh;
    mutable std::string m_builtText;
    mutable float m_builtSize = -1, m_builtSpacing = -1;
    mutable TextAnchor m_builtAnchor = TextAnchor::MiddleCenter;
    mutable TextAlignment m_builtAlignment = TextAlignment::Center;
};

} // namespace propyard
