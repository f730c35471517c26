/*
 * Keeps a slot list and a current index, and writes that slot's name and icon to the widgets.
 * Button clicks and the kit's slot steps both end in Step, where a listener of the change event
 * must agree before the index moves.
 */
#include "platform/touch.h"
#include "platform/engine/ui/Ui.h"

namespace propyard {

void WeaponSlotSwitcher::SetSlots(std::vector<WeaponSlot> slots) {
    m_slots = std::move(slots);
    Show();
}

void WeaponSlotSwitcher::AddSlot(WeaponSlot slot) {
    m_slots.push_back(std::move(slot));
    // Redraws just when the new entry is the current one: with index 0, the first slot added
    // appears at once and later ones change nothing.
    if (m_current == int(m_slots.size()) - 1) Show();
}

void WeaponSlotSwitcher::ShowSlot(int index) {
    m_current = index;
    Show();
}

void WeaponSlotSwitcher::Show() {
    const bool listed = m_current >= 0 && m_current < int(m_slots.size());
    if (Text* t = nameText.get()) t->text = listed ? m_slots[size_t(m_current)].name : std::string();
    if (UiImage* i = iconImage.get()) {
        i->sprite = listed ? m_slots[size_t(m_current)].icon : nullptr;
        i->SetEnabled(i->sprite != nullptr);
    }
}

void WeaponSlotSwitcher::Step(bool forward) {
    TouchKit& kit = TouchKit::Of(*this);
    if (!kit.controlsInteractable()) return;
    WeaponChangeEventArgs args{forward, false};
    kit.weaponChanged.Invoke(this, args);
    if (!args.done) return;
    if (args.slot >= 0) {
        ShowSlot(args.slot);
        return;
    }
    const int n = std::max(1, slotCount);
    // The remainder of a negative number is negative in C++, hence the second wrap: from slot 0
    // back with 4 slots, -1 becomes 3.
    m_current = ((m_current + (forward ? 1 : -1)) % n + n) % n;
    Show();
}

void WeaponSlotSwitcher::OnFrame() {
    if (const int step = TouchKit::Of(*this).TakeSlotStep()) Step(step > 0);
}

void WeaponSlotSwitcher::OnEnabled() {
    TouchKit::Of(*this).AddSlotSwitcher(*this);
    Show(); // an empty switcher shows no name and no icon
    if (Button* b = nextButton.get()) {
        m_listenedNext = b;
        m_nextListener = b->onClick.AddListener(this, [this] { Next(); });
    }
    if (Button* b = previousButton.get()) {
        m_listenedPrevious = b;
        m_previousListener = b->onClick.AddListener(this, [this] { Previous(); });
    }
}

void WeaponSlotSwitcher::OnDisabled() {
    // Uses the buttons remembered on enabling, since the public references may point elsewhere by
    // now.
    if (Button* b = m_listenedNext.get()) b->onClick.RemoveListener(m_nextListener);
    if (Button* b = m_listenedPrevious.get()) b->onClick.RemoveListener(m_previousListener);
    m_listenedNext = m_listenedPrevious = nullptr;
}

} // namespace propyard
