#pragma once
// The tool labels of the overlay, one per tool, found by their tags "BalloonText", "WeldText" and
// "RemoverText" and shown or hidden by interface events.
//
// The labels are looked up every frame, but a lookup that finds nothing keeps the label found before,
// and the first lookup also searches hidden objects: a hidden label stays reachable, so showing it
// again works. Labels below the changer itself (its own HUD's) come first: with two players each HUD
// shows its own.
#include "platform/engine.h"

namespace propyard {

class ToolGunTextChanger : public Component {
public:
    Ref<SceneObject> balloonText;
    Ref<SceneObject> weldText;
    Ref<SceneObject> removerText;

    void ActivateBalloonText() { Show(balloonText, true); }
    void ActivateWeldText() { Show(weldText, true); }
    void ActivateRemoverText() { Show(removerText, true); }
    void DeactivateBalloonText() { Show(balloonText, false); }
    void DeactivateWeldText() { Show(weldText, false); }
    void DeactivateRemoverText() { Show(removerText, false); }

    void OnStarted() override;
    void OnFrame() override;

private:
    static void Show(const Ref<SceneObject>& label, bool on) {
        if (SceneObject* o = label.get()) o->SetActive(on);
    }
    void Lookup(bool includeHidden);
    uint64_t m_lookedUp = 0; // the scene's find stamp at the last lookup
};

} // namespace propyard
