#pragma once
// A list of options with one selected (`value`, an index). A click or a submit opens the list below
// the box (above when there is no room), drawn over everything; a click on an option, or the
// navigation keys and submit, choose it and close the list; a click elsewhere closes it. Choosing an
// option that differs from the current one raises `onValueChanged` with its index.
#include <string>
#include <vector>
#include "platform/engine/core/Event.h"
#include "platform/engine/ui/Selectable.h"

namespace propyard {

class Dropdown : public Selectable {
public:
    std::vector<std::string> options;
    Event<int> onValueChanged;
    float captionFontSize = 32;
    Color boxColor{0.15f, 0.15f, 0.18f, 0.92f};
    Color textColor{1, 1, 1, 1};
    Color listColor{0.1f, 0.1f, 0.12f, 0.97f};
    Color highlightColor{0.3f, 0.6f, 1.0f, 0.9f};

    int value() const;
    // Clamped to the options; raises onValueChanged when it changes.
    void SetValue(int index);
    // Stored as given (data may set it before the options); read back clamped to the options.
    void SetValueWithoutNotify(int index) { m_value = index; }
    void AddOptions(const std::vector<std::string>& more) {
        options.insert(options.end(), more.begin(), more.end());
    }
    void ClearOptions() {
        options.clear();
        m_value = 0;
    }
    const std::string& captionText() const;

    bool isExpanded() const { return m_expanded; }
    void Show();
    void Hide();
    // The rectangle of option `i` of the open list, screen pixels.
    Rect OptionRect(int i) const;
    // The option under a point of the open list, -1 when none.
    int OptionAt(Vector2 screenPoint) const;
    int highlighted() const { return m_highlight; }

    void OnClick() override;
    void OnSubmit() override;
    bool OnMove(Vector2 direction) override;
    void OnDeselect() override { Hide(); }
    void OnDisabled() override;
    void Draw(UiPainter& painter, const DrawContext& context) override;
    // The open list, drawn by the module above every canvas.
    void DrawList(UiPainter& painter, float alpha);

private:
    int m_value = 0;
    int m_highlight = 0;
    bool m_expanded = false;
};

} // namespace propyard
