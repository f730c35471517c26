/*
 * Works out the state of a widget and the colour that goes with it. The event system feeds in
 * presses and hovering, while selection is not stored here but asked of the current event system
 * each time. state() combines these with IsInteractable, and stateColor() maps the result to the
 * colour block.
 */
#include "platform/engine/ui/Selectable.h"
#include "platform/engine/ui/EventSystem.h"
#include "platform/engine/ui/UiModule.h"
#include "platform/engine/core/Reflect.h"

namespace propyard {

void ColorBlock::Describe(TypeBuilder<ColorBlock>& b) {
    b.Field("normalColor", &ColorBlock::normalColor)
        .Field("highlightedColor", &ColorBlock::highlightedColor)
        .Field("pressedColor", &ColorBlock::pressedColor)
        .Field("selectedColor", &ColorBlock::selectedColor)
        .Field("disabledColor", &ColorBlock::disabledColor);
}

bool Selectable::IsInteractable() const {
    return interactable && isActiveAndEnabled() && GroupsAllowInteraction();
}

void Selectable::Select() {
    if (EventSystem* es = EventSystem::Current(engine())) es->SetSelection(&object());
}

bool Selectable::isSelected() const {
    EventSystem* es = EventSystem::Current(engine());
    return es && es->currentSelected() == this;
}

SelectionState Selectable::state() const {
    // The order of the tests is the priority: a widget both selected and hovered reports Selected,
    // and one that is not interactable reports Disabled even while pressed.
    if (!IsInteractable()) return SelectionState::Disabled;
    if (m_pressed > 0) return SelectionState::Pressed;
    if (isSelected()) return SelectionState::Selected;
    if (m_hovered) return SelectionState::Highlighted;
    return SelectionState::Normal;
}

Color Selectable::stateColor() const {
    switch (state()) {
    case SelectionState::Normal:
        return colors.normalColor;
    case SelectionState::Highlighted:
        return colors.highlightedColor;
    case SelectionState::Pressed:
        return colors.pressedColor;
    case SelectionState::Selected:
        return colors.selectedColor;
    case SelectionState::Disabled:
        return colors.disabledColor;
    }
    return colors.normalColor;
}

void Selectable::OnDisabled() {
    // Without this reset, a widget disabled in mid-press would come back pressed. A release that
    // arrives later does no harm, as AddPress stops the count at zero.
    m_pressed = 0;
    m_hovered = false;
}

void Selectable::Draw(UiPainter& painter, const DrawContext& ctx) {
    // The focus ring of the keyboard and gamepad selection; a pointer or a finger shows the pressed
    // tint instead.
    EventSystem* es = EventSystem::Current(engine());
    if (es && es->currentSelected() == this && !es->selectedByPointer() && m_pressed == 0) {
        Color ring{1, 0.85f, 0.2f, 0.9f * ctx.alpha};
        // The ring lies outside the rectangle and is at least 2 pixels thick: scale 0.25 gives 2,
        // scale 1.5 gives 6.
        float t = std::max(2.0f, 4 * ctx.scale);
        painter.StrokeRect({ctx.rect.x - t, ctx.rect.y - t, ctx.rect.width + 2 * t, ctx.rect.height + 2 * t},
                           ring, t, 6 * ctx.scale);
    }
}

} // namespace propyard
