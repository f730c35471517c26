#pragma once
// Screens of the lobby: panels with a name, of which MenuManager opens one by name and closes the
// others. A menu's `open` flag equals its object's active state after Open or Close. `firstSelected`
// (optional) takes the keyboard and gamepad focus when the menu opens, so a gamepad works every menu.
#include "platform/engine.h"
#include <string>
#include <vector>

namespace propyard {

class Menu : public Component {
public:
    std::string menuName;
    bool open = false;
    Ref<SceneObject> firstSelected;

    void Open();
    void Close();
};

class MenuManager : public Component {
public:
    static MenuManager* Instance(Engine& engine) { return engine.GetInstance<MenuManager>(); }
    std::vector<Ref<Menu>> menus;

    // Opens every menu of that name (exact) and closes the other open ones.
    void OpenMenu(const std::string& menuName);
    // Closes every open menu, then opens `menu` (listed or not).
    void OpenMenu(Menu* menu);
    void CloseMenu(Menu* menu);
    // For buttons in scene data: the menu on that object.
    void OpenMenuObject(SceneObject* menu);
    void CloseMenuObject(SceneObject* menu);
    // The name of the first open menu, empty when none is.
    std::string openMenuName() const;

    void OnCreated() override;
};

} // namespace propyard
