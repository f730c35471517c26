/*
 * Edits one line of UTF-8 text while the field holds the keyboard focus. Typing and Backspace both
 * build a new string and pass it through SetText, which applies the character limit and raises the
 * change event. The focus is recorded twice, in the field's own flag and in the UI module, and
 * activation and deactivation keep the two in step.
 */
#include "platform/engine/ui/InputField.h"
#include "platform/engine/ui/UiModule.h"
#include "platform/engine/core/Time.h"

#include <cmath>

namespace propyard {

size_t Utf8Length(std::string_view s) {
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx, so counting the other bytes counts code points:
    // C3 A9 adds one.
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

namespace {
// The longest prefix of `s` with at most `limit` characters.
std::string CutToCharacters(std::string s, size_t limit) {
    size_t count = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (count == limit) {
                // Byte i starts the character after the last allowed one, so the cut never splits
                // a sequence.
                s.resize(i);
                break;
            }
            ++count;
        }
    }
    return s;
}
Color Faded(Color c, float a) {
    c.a *= a;
    return c;
}
} // namespace

void InputField::SetTextWithoutNotify(std::string t) {
    if (characterLimit > 0) t = CutToCharacters(std::move(t), size_t(characterLimit));
    m_text = std::move(t);
}

void InputField::SetText(std::string t) {
    std::string before = m_text;
    SetTextWithoutNotify(std::move(t));
    // Compared after the cut: with a limit of 5, typing "x" after "hello" leaves "hello" and
    // raises nothing.
    if (m_text != before) onValueChanged.Invoke(m_text);
}

void InputField::ActivateInputField() {
    if (m_focused || readOnly || !IsInteractable()) return;
    m_focused = true;
    if (UiModule* u = ui()) {
        // The previous field ends its edit first, so its onEndEdit runs before this field is
        // registered with the module.
        if (InputField* other = u->focusedField(); other && other != this) other->DeactivateInputField();
        u->SetFocusedField(this);
        u->TakeTypedText(); // what was typed before the focus is not ours
    }
}

void InputField::DeactivateInputField() {
    if (!m_focused) return;
    // Cleared before onEndEdit, so a handler that deactivates the field again returns at once.
    m_focused = false;
    if (UiModule* u = ui(); u && u->focusedField() == this) u->SetFocusedField(nullptr);
    onEndEdit.Invoke(m_text);
}

void InputField::Type(std::string_view utf8) {
    if (!m_focused || utf8.empty()) return;
    std::string add;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) add += c; // one line: no control characters
    if (!add.empty()) SetText(m_text + add);
}

void InputField::Backspace() {
    if (!m_focused || m_text.empty()) return;
    std::string t = m_text;
    size_t i = t.size();
    // Steps back over continuation bytes to the lead byte, which the resize then drops too: for C3
    // A9, i goes from 2 to 1 and the text becomes empty.
    while (i > 0 && (static_cast<unsigned char>(t[i - 1]) & 0xC0) == 0x80)
        --i;
    t.resize(i > 0 ? i - 1 : 0);
    SetText(std::move(t));
}

void InputField::OnDisabled() {
    DeactivateInputField();
    Selectable::OnDisabled();
}

void InputField::Draw(UiPainter& painter, const DrawContext& ctx) {
    const Rect& r = ctx.rect;
    painter.FillRect(r, Faded(boxColor * stateColor(), ctx.alpha), 8 * ctx.scale);
    const float pad = 16 * ctx.scale;
    Rect inner{r.x + pad, r.y, r.width - 2 * pad, r.height};
    const float size = fontSize * ctx.scale;
    if (m_text.empty() && !m_focused)
        painter.DrawText(inner, placeholder, size, Faded(placeholderColor, ctx.alpha),
                         UiTextAnchor::MiddleLeft, FontStyle::Italic, false);
    else
        painter.DrawText(inner, m_text, size, Faded(textColor, ctx.alpha), UiTextAnchor::MiddleLeft,
                         FontStyle::Normal, false);
    // The caret shows for the first half of each second of unscaled time.
    if (m_focused && std::fmod(time().unscaledTime(), 1.0f) < 0.5f) {
        float w = painter.MeasureText(m_text, size, FontStyle::Normal).x;
        painter.FillRect(
            {inner.x + w + 2, r.y + r.height * 0.2f, std::max(2.0f, 2 * ctx.scale), r.height * 0.6f},
            Faded(textColor, ctx.alpha));
    }
    Selectable::Draw(painter, ctx);
}

} // namespace propyard
