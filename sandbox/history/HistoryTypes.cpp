/*
 * Makes the undo history and the save page known to the type registry, and lists the fields of a
 * save row. The row has its own Describe because it is registered as part of the panel's data, not
 * as a component.
 */
#include "sandbox/history/HistoryTypes.h"
#include "platform/engine/core/Reflect.h"
#include "platform/engine/ui/Ui.h"
#include "sandbox/history/SaveLoadPanel.h"
#include "sandbox/history/WorldHistory.h"

namespace propyard {

void SaveSlotRow::Describe(TypeBuilder<SaveSlotRow>& b) {
    // A limit belongs to the field named just before it, so 0 to 99 applies to slot and not to
    // picture.
    b.Field("slot", &SaveSlotRow::slot)
        .Within(0, 99)
        .Field("picture", &SaveSlotRow::picture)
        .Field("name", &SaveSlotRow::name)
        .Field("info", &SaveSlotRow::info)
        .Field("save", &SaveSlotRow::save)
        .Field("load", &SaveSlotRow::load);
}

void RegisterHistoryTypes(TypeRegistry& r) {
    // The same rule holds here: 100 to 100000 limits maxSteps, and the lower bound of 0 limits
    // messageSeconds.
    ComponentType<WorldHistory>(r, "WorldHistory")
        .Field("maxSteps", &WorldHistory::maxSteps)
        .Within(100, 100000)
        .Field("messageText", &WorldHistory::messageText)
        .Field("messageSeconds", &WorldHistory::messageSeconds)
        .AtLeast(0)
        .Field("undoButton", &WorldHistory::undoButton)
        .Field("redoButton", &WorldHistory::redoButton)
        .Operation("Undo", &WorldHistory::Undo)
        .Operation("Redo", &WorldHistory::Redo);
    // Save and Load take a slot number as their argument; the other three operations take none.
    ComponentType<SaveLoadPanel>(r, "SaveLoadPanel")
        .Field("savesPanel", &SaveLoadPanel::savesPanel)
        .Field("menuButtons", &SaveLoadPanel::menuButtons)
        .Field("saveLoadButton", &SaveLoadPanel::saveLoadButton)
        .Field("status", &SaveLoadPanel::status)
        .Field("rows", &SaveLoadPanel::rows)
        .Field("emptyPicture", &SaveLoadPanel::emptyPicture)
        .Operation("ShowSaves", &SaveLoadPanel::ShowSaves)
        .Operation("HideSaves", &SaveLoadPanel::HideSaves)
        .Operation("Save", &SaveLoadPanel::Save)
        .Operation("Load", &SaveLoadPanel::Load)
        .Operation("Refresh", &SaveLoadPanel::Refresh);
}

} // namespace propyard
