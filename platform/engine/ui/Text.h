#pragma once
// A text label. `fontSize` is in canvas units; the text wraps at the rectangle's width when `wrap`.
#include <string>
#include "platform/engine/ui/Graphic.h"

namespace propyard {

class Text : public Graphic {
public:
    Text() { raycastTarget = false; }
    std::string text;
    float fontSize = 32;
    UiTextAnchor alignment = UiTextAnchor::UpperLeft;
    FontStyle fontStyle = FontStyle::Normal;
    bool wrap = true;

    void SetText(std::string t) { text = std::move(t); }

    void Draw(UiPainter& painter, const DrawContext& context) override;
};

} // namespace propyard
