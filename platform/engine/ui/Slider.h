#pragma once
// A value between `minValue` and `maxValue`, dragged with a pointer or a finger along the rectangle,
// or stepped with the navigation keys while selected; `wholeNumbers` rounds to integers. Every change
// of the value raises `onValueChanged` with the new value.
#include "platform/engine/core/Event.h"
#include "platform/engine/ui/Selectable.h"

namespace propyard {

enum class SliderDirection { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

class Slider : public Selectable {
public:
    float minValue = 0;
    float maxValue = 1;
    bool wholeNumbers = false;
    SliderDirection direction = SliderDirection::LeftToRight;
    Event<float> onValueChanged;
    Color trackColor{0.15f, 0.15f, 0.18f, 0.9f};
    Color fillColor{0.3f, 0.6f, 1.0f, 1};
    Color handleColor{1, 1, 1, 1};

    float value() const { return Constrain(m_value); }
    // Clamped to the range (and rounded for whole numbers); raises onValueChanged when it changes.
    void SetValue(float v);
    // Stored as given (data may set the value before the range); read back constrained.
    void SetValueWithoutNotify(float v) { m_value = v; }
    float normalizedValue() const;
    void SetNormalizedValue(float t) { SetValue(minValue + (maxValue - minValue) * t); }
    float Constrain(float v) const;

    void OnPointerDown(Vector2 position) override { OnDrag(position); }
    void OnDrag(Vector2 position) override;
    bool OnMove(Vector2 direction) override;
    void Draw(UiPainter& painter, const DrawContext& context) override;

private:
    bool horizontal() const {
        return direction == SliderDirection::LeftToRight || direction == SliderDirection::RightToLeft;
    }
    bool reversed() const {
        return direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom;
    }
    float m_value = 0;
};

} // namespace propyard
