#pragma once
// Remembers the menu widget that was selected before the current one (for a "back" step): each frame,
// when the event system's selection has changed, the previous selection moves to
// `lastSelectedGameObject`.
#include "platform/engine.h"
#include "platform/engine/ui/EventSystem.h"

namespace propyard {

class LastSelected : public Component {
public:
    Ref<EventSystem> eventSystem;
    Ref<SceneObject> lastSelectedGameObject;
    Ref<SceneObject> currentSelectedGameObject_Recent;

    void OnFrame() override { GetLastGameObjectSelected(); }

private:
    void GetLastGameObjectSelected();
};

} // namespace propyard
