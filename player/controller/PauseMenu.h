#pragma once
// The pause panel of the overlay. "Pause" shows the panel, frees and shows the cursor and makes the
// touch controls (buttons, joystick, touch pad) not interactable; the world keeps running. While the
// panel is shown the "Pause" button no longer reacts: resuming takes a widget bound to Resume or
// TogglePause. As every menu, it opens with the keys' and the gamepad's focus on `firstSelected` (its
// RESUME), so the first arrow or d-pad press moves from there; it leaves no focus behind when it
// closes, so that the gamepad works the player's controls again.
#include "platform/engine.h"

namespace propyard {

class PauseMenu : public Component {
public:
    Ref<SceneObject> pauseMenuUI;
    Ref<SceneObject> firstSelected; // focused when the panel opens (none: nothing is)
    bool isPaused = false;

    void Pause();
    void Resume();
    void TogglePause();

    void OnStarted() override;
    void OnFrame() override;

private:
    void SetCursor(bool locked);
};

} // namespace propyard
