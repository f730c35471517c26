/*
 * Starts one sequence that waits and then activates the target.
 */
#include "sandbox/behaviours/MyController.h"

namespace propyard {

void MyController::OnStarted() {
    StartSequence(EnableAfterSeconds(kDelay, target));
}

Sequence MyController::EnableAfterSeconds(float, Ref<SceneObject> obj) {
    co_await WaitSeconds{kDelay};
    // Tested after the wait, as the target may have gone meanwhile.
    if (obj) obj->SetActive(true);
}

} // namespace propyard
