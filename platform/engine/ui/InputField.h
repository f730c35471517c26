#pragma once
// A one-line text box. A click or a submit focuses it; while focused, text from the window's text
// input (UiModule::FeedText) is appended, Backspace removes the last character, Return ends the edit.
// Every change of the text raises `onValueChanged` with the new text; ending the edit (Return, or
// losing the selection) raises `onEndEdit`. `characterLimit` 0 means no limit.
#include <string>
#include "platform/engine/core/Event.h"
#include "platform/engine/ui/Selectable.h"

namespace propyard {

class InputField : public Selectable {
public:
    std::string placeholder;
    int characterLimit = 0;
    bool readOnly = false;
    float fontSize = 32;
    Event<std::string> onValueChanged;
    Event<std::string> onEndEdit;
    Color boxColor{0.1f, 0.1f, 0.12f, 0.92f};
    Color textColor{1, 1, 1, 1};
    Color placeholderColor{0.6f, 0.6f, 0.6f, 1};

    const std::string& text() const { return m_text; }
    // Cut to the character limit; raises onValueChanged when it changes.
    void SetText(std::string t);
    void SetTextWithoutNotify(std::string t);
    bool isFocused() const { return m_focused; }
    void ActivateInputField();
    void DeactivateInputField();

    // Engine side: typed text and editing keys while focused.
    void Type(std::string_view utf8);
    void Backspace();

    void OnClick() override { ActivateInputField(); }
    void OnDeselect() override { DeactivateInputField(); }
    void OnDisabled() override;
    void Draw(UiPainter& painter, const DrawContext& context) override;

private:
    std::string m_text;
    bool m_focused = false;
};

// Number of UTF-8 characters (code points) in `s`.
size_t Utf8Length(std::string_view s);

} // namespace propyard
