#pragma once
// An on/off switch drawn as a box with a check at the left of its rectangle (its label is a child Text).
// Changing the state by a click, a submit or SetIsOn raises `onValueChanged` with the new state.
#include "platform/engine/core/Event.h"
#include "platform/engine/ui/Selectable.h"

namespace propyard {

class Toggle : public Selectable {
public:
    Event<bool> onValueChanged;
    Color boxColor{0.15f, 0.15f, 0.18f, 0.9f};
    Color checkColor{0.3f, 0.8f, 0.4f, 1};

    bool isOn() const { return m_isOn; }
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on) { m_isOn = on; }

    void OnClick() override;
    void Draw(UiPainter& painter, const DrawContext& context) override;

private:
    bool m_isOn = false;
};

} // namespace propyard
