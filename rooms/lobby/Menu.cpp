/*
 * Keeps one lobby screen in view by switching the objects of the listed menus on and off. The
 * object variants look up the Menu on a scene object and pass it on.
 */
#include "rooms/lobby/Menu.h"

#include "platform/engine/ui/EventSystem.h"

namespace propyard {

void Menu::Open() {
    open = true;
    object().SetActive(true);
    if (SceneObject* first = firstSelected.get())
        if (EventSystem* es = EventSystem::Current(engine())) es->SetSelection(first);
}

void Menu::Close() {
    open = false;
    object().SetActive(false);
}

void MenuManager::OnCreated() {
    engine().SetInstance(this);
}

void MenuManager::OpenMenu(const std::string& menuName) {
    for (const Ref<Menu>& r : menus) {
        Menu* m = r.get();
        if (!m) continue;
        // A match that is already open is opened again, which puts the focus back on its
        // firstSelected.
        if (m->menuName == menuName)
            m->Open();
        else if (m->open)
            m->Close();
    }
}

void MenuManager::OpenMenu(Menu* menu) {
    for (const Ref<Menu>& r : menus)
        if (Menu* m = r.get(); m && m->open) m->Close();
    if (menu) menu->Open();
}

void MenuManager::CloseMenu(Menu* menu) {
    if (menu) menu->Close();
}

// Null, or an object without a Menu, becomes a null menu: everything listed is closed and nothing
// opens.
void MenuManager::OpenMenuObject(SceneObject* menu) {
    OpenMenu(menu ? menu->GetComponent<Menu>() : nullptr);
}

void MenuManager::CloseMenuObject(SceneObject* menu) {
    CloseMenu(menu ? menu->GetComponent<Menu>() : nullptr);
}

std::string MenuManager::openMenuName() const {
    for (const Ref<Menu>& r : menus)
        if (Menu* m = r.get(); m && m->open) return m->menuName;
    return {};
}

} // namespace propyard
