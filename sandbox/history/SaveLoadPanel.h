#pragma once
// The Save/Load page of the pause menu: a row per save slot of the scene (its picture of the view when
// it was saved, its name, when it was saved and how much it holds), SAVE and LOAD on each, and the
// autosave to load. It sits on the pause panel: when the panel opens it keeps the view as it was for
// the pictures of saves made from it. In scenes that are not saved its button is hidden.
#include <string>
#include <vector>
#include "platform/engine.h"

namespace propyard {

class Button;
class InputField;
class Text;
class UiImage;
template <class T> class TypeBuilder;

struct SaveSlotRow {
    int slot = 1;               // 0: the autosave
    Ref<UiImage> picture;
    Ref<InputField> name;       // the slot's name as the player writes it (none for the autosave)
    Ref<Text> info;             // when it was saved and how much it holds, or that it is empty
    Ref<Button> save;           // none for the autosave
    Ref<Button> load;
    static void Describe(TypeBuilder<SaveSlotRow>& b);
};

class SaveLoadPanel : public Component {
public:
    Ref<SceneObject> savesPanel;     // the page of slots, shown by ShowSaves
    std::vector<Ref<SceneObject>> menuButtons; // the pause menu's own title and buttons, hidden under the page
    Ref<SceneObject> saveLoadButton; // the menu's button to the page
    Ref<Text> status;                // what the last save or load did
    std::vector<SaveSlotRow> rows;
    Color emptyPicture{0.12f, 0.12f, 0.14f, 0.9f};

    void ShowSaves();
    void HideSaves();
    void Save(int slot);
    void Load(int slot);
    // Fills the rows from the store.
    void Refresh();

    void OnEnabled() override;

private:
    SaveSlotRow* Row(int slot);
    void Tell(std::string text);
};

} // namespace propyard
