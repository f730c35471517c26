/*
 * Opens and closes the pause panel, moving four things together: panel visibility, UI selection,
 * cursor lock and touch interactability. Pause and Resume each set the whole state outright, so
 * calling either twice ends in the same state.
 */
#include "player/controller/PauseMenu.h"

#include "platform/engine/render/Renderer.h"
#include "platform/engine/ui/EventSystem.h"
#include "platform/touch.h"

namespace propyard {

void PauseMenu::OnStarted() {
    if (SceneObject* ui = pauseMenuUI.get()) ui->SetActive(false);
}

void PauseMenu::OnFrame() {
    if (TouchKit::Of(*this).GetButtonDown("Pause")) Pause();
}

void PauseMenu::SetCursor(bool locked) {
    input().SetCursorLocked(locked);
    // A locked cursor is hidden anyway; shown for good, it reappears whenever it is freed (M).
    if (auto* r = engine().module<Renderer>(); r && !locked) r->screen().SetCursorVisible(true);
}

void PauseMenu::Pause() {
    if (SceneObject* ui = pauseMenuUI.get()) ui->SetActive(true);
    if (SceneObject* first = firstSelected.get())
        if (EventSystem* es = EventSystem::Current(engine())) es->SetSelection(first);
    SetCursor(false);
    isPaused = true;
    TouchKit::Of(*this).SetInteractable(false);
}

void PauseMenu::Resume() {
    if (SceneObject* ui = pauseMenuUI.get()) {
        // Only a selection under this panel is cleared; one held by other UI survives the resume.
        if (EventSystem* es = EventSystem::Current(engine()))
            if (SceneObject* s = es->currentSelection(); s && s->transform().IsChildOf(ui->transform()))
                es->SetSelection(nullptr);
        ui->SetActive(false);
    }
    SetCursor(true);
    isPaused = false;
    TouchKit::Of(*this).SetInteractable(true);
}

void PauseMenu::TogglePause() {
    // The branch needs the value from before the flip; Pause or Resume then writes isPaused again,
    // to the same result.
    const bool was = isPaused;
    isPaused = !isPaused;
    if (was)
        Resume();
    else
        Pause();
}

} // namespace propyard
