#pragma once
// The weapon slot switcher: shows the current weapon's name and icon and its ammo text, with next and
// previous controls. The controls raise the kit's change event with a forward flag; when a listener
// sets the done flag, the switcher shows the slot the listener names (WeaponChangeEventArgs::slot),
// or else moves its own current slot one step, wrapping at `slotCount` (not at the number of listed
// slots: a listener that names no slot may list more entries than it carries).
#include <memory>
#include <string>
#include <vector>
#include "platform/engine/core/Component.h"
#include "platform/engine/core/Ref.h"

namespace propyard {

class Sprite;
class Text;
class UiImage;
class Button;

struct WeaponSlot {
    std::string name;
    std::shared_ptr<Sprite> icon;
};

class WeaponSlotSwitcher : public Component {
public:
    int slotCount = 4;
    Ref<Text> nameText;
    Ref<UiImage> iconImage;
    Ref<Text> ammoText;
    // Widgets whose clicks step the switcher (Next and Previous can also be bound in data).
    Ref<Button> nextButton;
    Ref<Button> previousButton;

    // Replaces the slot list and shows the current slot.
    void SetSlots(std::vector<WeaponSlot> slots);
    void AddSlot(WeaponSlot slot);
    // Makes `index` the current slot and shows its name and icon.
    void ShowSlot(int index);
    Text* AmmoText() const { return ammoText.get(); }
    int currentSlot() const { return m_current; }
    const std::vector<WeaponSlot>& slots() const { return m_slots; }

    // The next and previous controls: raise the change event, step when a listener is done.
    void Next() { Step(true); }
    void Previous() { Step(false); }

    void OnEnabled() override;
    void OnDisabled() override;
    // Steps when the key map's slot keys (the gamepad's bumpers) ask.
    void OnFrame() override;

private:
    void Step(bool forward);
    void Show();
    std::vector<WeaponSlot> m_slots;
    int m_current = 0;
    int m_nextListener = 0, m_previousListener = 0;
    Ref<Button> m_listenedNext, m_listenedPrevious;
};

} // namespace propyard
