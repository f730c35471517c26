#include "player/tools/ToolGunTextChanger.h"

namespace propyard {

namespace {

// The first object with the tag, optionally among hidden objects too; a miss keeps what was found.
void Find(Scene& scene, std::string_view tag, bool includeHidden, Ref<SceneObject>& label) {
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
    Find(scene(), "BalloonText", includeHidden, balloonText);
    Find(scene(), "WeldText", includeHidden, weldText);
    Find(scene(), "RemoverText", includeHidden, removerText);
}

void ToolGunTextChanger::OnStarted() {
    Lookup(true);
}

void ToolGunTextChanger::OnFrame() {
    Lookup(false);
}

} // namespace propyard
