/*
 * Keeps a chosen index and, while the list is open, a separate highlight that becomes the value
 * only on submit. Show() and Hide() also tell the UI module which dropdown is open, so that
 * opening one closes another. OptionRect() places the rows for both hit testing and drawing, which
 * keeps the two in agreement.
 */
#include "platform/engine/ui/Dropdown.h"
#include "platform/engine/ui/UiModule.h"

namespace propyard {

namespace {
const std::string kEmpty;
Color Faded(Color c, float a) {
    c.a *= a;
    return c;
}
} // namespace

int Dropdown::value() const {
    int n = int(options.size());
    // Clamped on every read because `options` can shrink after the value was set: a stored 4 with
    // three options reads as 2.
    return n == 0 ? 0 : Maths::Clamp(m_value, 0, n - 1);
}

void Dropdown::SetValue(int index) {
    int before = value();
    int n = int(options.size());
    m_value = n == 0 ? 0 : Maths::Clamp(index, 0, n - 1);
    // Compares clamped values, so choosing the current option again raises no event.
    if (m_value != before) onValueChanged.Invoke(m_value);
}

const std::string& Dropdown::captionText() const {
    return options.empty() ? kEmpty : options[size_t(value())];
}

void Dropdown::Show() {
    if (m_expanded || !IsInteractable() || options.empty()) return;
    m_expanded = true;
    m_highlight = value();
    if (UiModule* u = ui()) {
        // The other list is hidden first, because its Hide() clears the module's entry, which is
        // then set to this one.
        if (Dropdown* other = u->openDropdown(); other && other != this) other->Hide();
        u->SetOpenDropdown(this);
    }
}

void Dropdown::Hide() {
    if (!m_expanded) return;
    m_expanded = false;
    // Clears the entry only if it is still ours, so another open list is left alone.
    if (UiModule* u = ui(); u && u->openDropdown() == this) u->SetOpenDropdown(nullptr);
}

Rect Dropdown::OptionRect(int i) const {
    Rect box = screenRect();
    const float h = box.height;
    const float listHeight = h * float(options.size());
    // Below the box when the list fits, otherwise above it.
    bool below = box.y - listHeight >= 0;
    if (below) return {box.x, box.y - h * float(i + 1), box.width, h};
    // Keeps option 0 on top here too: with a box at y 100, height 40 and three options, the rows
    // start at 220, 180 and 140.
    return {box.x, box.y + box.height + h * float(int(options.size()) - 1 - i), box.width, h};
}

int Dropdown::OptionAt(Vector2 p) const {
    if (!m_expanded) return -1;
    for (int i = 0; i < int(options.size()); ++i)
        if (OptionRect(i).Contains(p)) return i;
    return -1;
}

void Dropdown::OnClick() {
    if (!IsInteractable()) return;
    if (m_expanded)
        Hide();
    else
        Show();
}

void Dropdown::OnSubmit() {
    if (!IsInteractable()) return;
    if (m_expanded) {
        int chosen = m_highlight;
        // Closes before setting the value, so listeners of onValueChanged find the list already
        // shut.
        Hide();
        SetValue(chosen);
    } else {
        Show();
    }
}

bool Dropdown::OnMove(Vector2 d) {
    if (!m_expanded) return false;
    if (d.y == 0) return true; // the open list keeps the selection
    int n = int(options.size());
    // Up is positive y while indices grow downwards, so a downward move adds one; the ends do not
    // wrap.
    m_highlight = Maths::Clamp(m_highlight + (d.y < 0 ? 1 : -1), 0, n - 1);
    return true;
}

void Dropdown::OnDisabled() {
    Hide();
    Selectable::OnDisabled();
}

void Dropdown::Draw(UiPainter& painter, const DrawContext& ctx) {
    const Rect& r = ctx.rect;
    Color tint = stateColor();
    painter.FillRect(r, Faded(boxColor * tint, ctx.alpha), 8 * ctx.scale);
    const float pad = 16 * ctx.scale;
    Rect textRect{r.x + pad, r.y, r.width - pad * 2 - r.height * 0.5f, r.height};
    painter.DrawText(textRect, captionText(), captionFontSize * ctx.scale, Faded(textColor, ctx.alpha),
                     UiTextAnchor::MiddleLeft, FontStyle::Normal, false);
    // The arrow: a small downward wedge at the right.
    Vector2 c{r.x + r.width - pad - r.height * 0.2f, r.y + r.height * 0.5f};
    painter.FillPie(c, r.height * 0.22f, 150, 210, Faded(textColor, ctx.alpha));
    Selectable::Draw(painter, ctx);
}

void Dropdown::DrawList(UiPainter& painter, float alpha) {
    const float scale = canvasScale();
    for (int i = 0; i < int(options.size()); ++i) {
        Rect o = OptionRect(i);
        painter.FillRect(o, Faded(i == m_highlight ? highlightColor : listColor, alpha));
        Rect textRect{o.x + 16 * scale, o.y, o.width - 32 * scale, o.height};
        painter.DrawText(textRect, options[size_t(i)], captionFontSize * scale, Faded(textColor, alpha),
                         UiTextAnchor::MiddleLeft, i == value() ? FontStyle::Bold : FontStyle::Normal, false);
    }
}

} // namespace propyard
