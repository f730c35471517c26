/*
 * Runs a page of save slots inside a menu: it swaps the menu buttons for the page and back, fills
 * the rows from WorldStore and hands save and load requests to it. Enabling the panel starts on
 * the buttons, and ShowSaves opens the page with fresh rows. Results of a request go through Tell
 * to both the status label and the log.
 */
#include "sandbox/history/SaveLoadPanel.h"

#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/InputField.h"
#include "platform/engine/ui/Text.h"
#include "platform/engine/ui/EventSystem.h"
#include "platform/engine/ui/UiImage.h"
#include "platform/engine/ui/UiModule.h"
#include "sandbox/history/WorldStore.h"

namespace propyard {

namespace {
std::string DefaultName(int slot) { return slot == WorldStore::kAutosave ? "Autosave" : "Slot " + std::to_string(slot); }

std::string Trim(const std::string& s) {
    // Strips spaces and tabs at the ends only: two spaces, "my yard" and one space give a = 2 and
    // b = 8, so 7 characters are kept. A blank text gives an empty string.
    const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}
} // namespace

void SaveLoadPanel::OnEnabled() {
    WorldStore& store = WorldStore::Of(engine());
    // The panel has just opened: the screen still shows the view without it.
    store.KeepViewPicture();
    // Puts the buttons back even if the page was open when the panel was last switched off.
    HideSaves();
}

// Matches the slot number, not the place in the list. If two rows share a number the first wins,
// and null means that no row has it.
SaveSlotRow* SaveLoadPanel::Row(int slot) {
    for (SaveSlotRow& r : rows)
        if (r.slot == slot) return &r;
    return nullptr;
}

void SaveLoadPanel::Tell(std::string text) {
    if (Text* t = status.get()) t->SetText(text);
    log().Info("Saves: " + text, this);
}

namespace {
// A menu worked with the keys or a gamepad keeps its selection on what is shown: when the page opens
// or closes under the selected widget, the selection moves to `to` (a widget a pointer pressed hands
// them nothing).
void MoveSelection(Engine& e, const SceneObject* hidden, SceneObject* to) {
    UiModule* ui = FindUi(e);
    EventSystem* events = ui ? ui->eventSystem() : nullptr;
    Selectable* current = events ? events->gamepadSelected() : nullptr;
    if (current && to && hidden && current->object().transform().IsChildOf(hidden->transform()))
        events->SetSelection(to);
}
} // namespace

void SaveLoadPanel::ShowSaves() {
    for (const Ref<SceneObject>& m : menuButtons)
        if (m) m->SetActive(false);
    if (SceneObject* p = savesPanel.get()) p->SetActive(true);
    Tell("");
    Refresh();
    for (SaveSlotRow& r : rows)
        if (r.save) {
            // Goes to the first row that has a save button; rows without one are passed over.
            MoveSelection(engine(), saveLoadButton.get(), &r.save->object());
            break;
        }
}

void SaveLoadPanel::HideSaves() {
    // Done before the page is switched off, so the selection is not left on a hidden widget.
    if (SceneObject* p = savesPanel.get()) MoveSelection(engine(), p, saveLoadButton.get());
    if (SceneObject* p = savesPanel.get()) p->SetActive(false);
    for (const Ref<SceneObject>& m : menuButtons)
        if (m) m->SetActive(true);
    // Comes after the loop, which may have just switched this button on, so that savesHere has the
    // last word.
    if (SceneObject* b = saveLoadButton.get()) b->SetActive(WorldStore::Of(engine()).savesHere());
}

void SaveLoadPanel::Refresh() {
    WorldStore& store = WorldStore::Of(engine());
    for (SaveSlotRow& r : rows) {
        const auto info = store.SlotInfo(r.slot);
        // A field being edited is left alone, or a refresh would overwrite the name the player is
        // typing.
        if (InputField* f = r.name.get(); f && !f->isFocused())
            f->SetTextWithoutNotify(info && !info->name.empty() ? info->name : DefaultName(r.slot));
        if (Text* t = r.info.get())
            t->SetText(info ? info->savedAt + "  " + std::to_string(info->objects) + " objects" : "empty");
        if (Button* b = r.load.get()) b->interactable = info.has_value();
        if (UiImage* img = r.picture.get()) {
            img->sprite = info ? store.SlotPicture(r.slot) : nullptr;
            // The colour follows the sprite, not the save: a filled slot without a picture also
            // gets emptyPicture.
            img->color = img->sprite ? Color::white() : emptyPicture;
        }
    }
}

void SaveLoadPanel::Save(int slot) {
    SaveSlotRow* r = Row(slot);
    // A missing row, a missing field and a blank name all end in the default name below.
    std::string name = r && r->name ? Trim(r->name->text()) : std::string();
    if (name.empty()) name = DefaultName(slot);
    std::string error;
    if (WorldStore::Of(engine()).SaveSlot(slot, name, error))
        Tell("Saved '" + name + "'");
    else
        Tell("Could not save: " + error);
    // Runs after a failure as well, so the rows show what the store really holds.
    Refresh();
}

void SaveLoadPanel::Load(int slot) {
    std::string error;
    if (WorldStore::Of(engine()).LoadSlot(slot, error))
        Tell("Loading ...");
    else
        Tell("Could not load: " + error);
}

} // namespace propyard
