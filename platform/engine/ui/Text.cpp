/*
 * Draws a label with its font scaled to pixels, skipping empty or fully transparent text.
 */
#include "platform/engine/ui/Text.h"

namespace propyard {

void Text::Draw(UiPainter& painter, const DrawContext& ctx) {
    if (text.empty()) return;
    Color c = color;
    c.a *= ctx.alpha;
    if (c.a <= 0) return;
    painter.DrawText(ctx.rect, text, fontSize * ctx.scale, c, alignment, fontStyle, wrap);
}

} // namespace propyard
