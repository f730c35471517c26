/*
 * Forwards overlay labels and screen size queries to the engine's UI module, with a fallback when
 * none is installed.
 */
#include "platform/engine/ui/Gui.h"
#include "platform/engine/ui/UiModule.h"
#include "platform/engine/core/Component.h"

namespace propyard::Gui {

void Label(Engine& engine, const Rect& rect, std::string_view text, const GuiStyle& style) {
    if (UiModule* ui = FindUi(engine)) ui->QueueLabel(rect, std::string(text), style);
}

void Label(Component& caller, const Rect& rect, std::string_view text, const GuiStyle& style) {
    Label(caller.engine(), rect, text, style);
}

float ScreenWidth(Component& caller) {
    UiModule* ui = FindUi(caller.engine());
    // Without a module the size reads as 1280 by 720, so a caller's layout arithmetic still gets
    // non-zero numbers.
    return ui ? ui->screenSize().x : 1280;
}

float ScreenHeight(Component& caller) {
    UiModule* ui = FindUi(caller.engine());
    return ui ? ui->screenSize().y : 720;
}

} // namespace propyard::Gui
