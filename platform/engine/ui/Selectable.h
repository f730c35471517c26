#pragma once
// Base of the widgets that take pointer, touch, keyboard and gamepad input: Button, Toggle, Slider,
// Dropdown, InputField. The event system (EventSystem.h) calls the handlers below; a selectable is
// interactable when its own flag, every canvas group above and its object's active state allow it.
// Its look follows its state: the Graphic on the same object is tinted with the state's colour.
#include "platform/engine/ui/UiElement.h"

namespace propyard {

template <class T> class TypeBuilder;

struct ColorBlock {
    Color normalColor{1, 1, 1, 1};
    Color highlightedColor{0.96f, 0.96f, 0.96f, 1};
    Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    Color selectedColor{0.96f, 0.96f, 0.96f, 1};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    static void Describe(TypeBuilder<ColorBlock>& b);
};

enum class SelectionState { Normal, Highlighted, Pressed, Selected, Disabled };

class Selectable : public UiElement {
public:
    bool interactable = true;
    ColorBlock colors;

    bool IsInteractable() const;
    bool IsControl() const override { return true; }
    bool IsInteractableControl() const override { return IsInteractable(); }
    // Makes this the event system's current selection (keyboard and gamepad focus).
    void Select();
    bool isSelected() const;
    bool isPressed() const { return m_pressed > 0; }
    SelectionState state() const;
    Color stateColor() const;

    // Event system side. Positions are screen pixels from the bottom left.
    virtual void OnPointerDown(Vector2 position) {}
    virtual void OnDrag(Vector2 position) {}
    virtual void OnPointerUp(Vector2 position) {}
    // A press and release on the widget.
    virtual void OnClick() {}
    // The submit key or gamepad button while selected.
    virtual void OnSubmit() { OnClick(); }
    // A navigation step while selected; true when the widget used it (a slider moves its value).
    virtual bool OnMove(Vector2 direction) { return false; }
    virtual void OnSelect() {}
    virtual void OnDeselect() {}

    void OnDisabled() override;
    void Draw(UiPainter& painter, const DrawContext& context) override;

    // Engine side.
    void AddPress(int d) { m_pressed = m_pressed + d < 0 ? 0 : m_pressed + d; }
    void SetHovered(bool h) { m_hovered = h; }

private:
    int m_pressed = 0;
    bool m_hovered = false;
};

} // namespace propyard
