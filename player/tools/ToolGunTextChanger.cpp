#include "player/tools/ToolGunTextChanger.h"

#include "common/Lookup.h"

namespace propyard {

namespace {

// A label below the changer (its own HUD's, shown or hidden) is the one; otherwise the first object
// with the tag in the scene, optionally among hidden objects too; a miss keeps what was found.
void Find(const Component& changer, std::string_view tag, bool includeHidden, Ref<SceneObject>& label) {
    if (SceneObject* own = FindTagInChildren(changer.transform(), tag, true)) {
        label = own;
        return;
    }
    Scene& scene = changer.scene();
    if (SceneObject* o = scene.FindWithTag(tag)) {
        label = o;
        return;
    }
    if (!includeHidden || label) return;
    for (const auto& o : scene.objects())
        if (o->IsAlive() && o->CompareTag(tag)) {
            label = o.get();
            return;
        }
}

} // namespace

void ToolGunTextChanger::Lookup(bool includeHidden) {
    Find(*this, "BalloonText", includeHidden, balloonText);
    Find(*this, "WeldText", includeHidden, weldText);
    Find(*this, "RemoverText", includeHidden, removerText);
}

void ToolGunTextChanger::OnStarted() {
    Lookup(true);
}

void ToolGunTextChanger::OnFrame() {
    // What the lookup finds changes only with the scene's objects (Scene::findStamp).
    if (m_lookedUp == scene().findStamp()) return;
    Lookup(false);
    m_lookedUp = scene().findStamp();
}

} // namespace propyard
