#pragma once
// An on-screen virtual button. It registers under `buttonName` with the kit when it is created or
// enabled (a second button of a name already registered is refused, with a warning) and unregisters
// when destroyed. A finger that comes down on it holds it until the finger lifts, wherever the finger
// goes meanwhile. `blocksTouchPad` false lets the same finger look around (a fire button you can drag
// to aim). Drawn as a round or rounded button with its label.
#include <memory>
#include <string>
#include "platform/engine/ui/UiElement.h"

namespace propyard {

class Sprite;

class TouchButton : public UiElement {
public:
    std::string buttonName;
    bool blocksTouchPad = true;
    std::string label;
    std::shared_ptr<Sprite> icon;
    bool round = true;
    float fontSize = 36;
    Color color{1, 1, 1, 0.28f};
    Color pressedColor{1, 1, 1, 0.6f};
    Color labelColor{1, 1, 1, 0.95f};

    bool registered() const { return m_registered; }
    bool IsControl() const override { return true; }
    bool IsInteractableControl() const override;

    void OnCreated() override;
    void OnEnabled() override;
    void OnDestroyed() override;
    void Draw(UiPainter& painter, const DrawContext& ctx) override;

    // Engine side.
    void SetRegistered(bool on) { m_registered = on; }

private:
    void Register();
    bool m_registered = false;
};

} // namespace propyard
