#include "sandbox/spawners/CleanupEverything.h"

namespace propyard {

void CleanupEverything::CleanUpButton(std::string tag) {
    for (SceneObject* o : scene().FindAllWithTag(tag))
        scene().Destroy(*o);
}

} // namespace propyard
