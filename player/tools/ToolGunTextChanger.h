#pragma once
// The tool labels of the overlay, one per tool, found by their tags "BalloonText", "WeldText" and
// "RemoverText" and shown or hidden by interface events.
//
// The labels are looked up every frame, but a lookup that finds nothing keeps the label found before,
// and the first lookup also searches hidden objects: a hidden label stays reachable, so showing it
// again works.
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
    CachedFind m_findBalloon = CachedFind::WithTag("BalloonText");
    CachedFind m_findWeld = CachedFind::WithTag("WeldText");
    CachedFind m_findRemover = CachedFind::WithTag("RemoverText");
};

} // namespace propyard
