#include "player/tools/ToolGunTextChanger.h"

namespace propyard {

namespace {

// The first object with the tag, optionally among hidden objects too; a miss keeps what was found.
void Find(Scene& scene, CachedFind& find, bool includeHidden, Ref<SceneObject>& label) {
    if (SceneObject* o = find.Get(scene)) {
        if (label.get() != o) label = o;
        return;
    }
    if (!includeHidden || label) return;
    for (const auto& o : scene.objects())
        if (o->IsAlive() && o->CompareTag(find.key())) {
            label = o.get();
            return;
        }
}

} // namespace

void ToolGunTextChanger::Lookup(bool includeHidden) {
    Find(scene(), m_findBalloon, includeHidden, balloonText);
    Find(scene(), m_findWeld, includeHidden, weldText);
    Find(scene(), m_findRemover, includeHidden, removerText);
}

void ToolGunTextChanger::OnStarted() {
    Lookup(true);
}

void ToolGunTextChanger::OnFrame() {
    Lookup(false);
}

} // namespace propyard
