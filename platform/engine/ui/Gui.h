#pragma once
// The immediate-mode overlay: labels drawn by components from their OnOverlay call, on top of every
// canvas, in overlay coordinates (pixels from the top left of the screen). A label lasts for the frame
// in which it was drawn.
//
//   void OnOverlay() override {
//       GuiStyle style;
//       style.fontSize = 72;
//       style.normalTextColor = Color::yellow();
//       Gui::Label(*this, {0, 0, Gui::ScreenWidth(*this), 72}, "16.7 ms (60 fps)", style);
//   }
#include <string_view>
#include "platform/engine/ui/UiTypes.h"

namespace propyard {

class Component;
class Engine;

struct GuiStyle {
    UiTextAnchor alignment = UiTextAnchor::UpperLeft;
    int fontSize = 0; // pixels; 0: 24
    Color normalTextColor = Color::white();
    FontStyle fontStyle = FontStyle::Normal;
    bool wordWrap = false;
};

namespace Gui {
// Draws `text` in `rect` (overlay coordinates) for this frame. Without a UI module it does nothing.
void Label(Engine& engine, const Rect& rect, std::string_view text, const GuiStyle& style = {});
void Label(Component& caller, const Rect& rect, std::string_view text, const GuiStyle& style = {});
// The screen in pixels (the UI module's screen size).
float ScreenWidth(Component& caller);
float ScreenHeight(Component& caller);
} // namespace Gui

} // namespace propyard
