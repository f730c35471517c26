#include "sandbox/behaviours/Billboard.h"

namespace propyard {

void Billboard::OnFrame() {
    // The player's view first: a scene also holds weapon and sky cameras.
    if (!cam) cam = Camera::main(scene());
    if (!cam) cam = scene().FindObjectOfType<Camera>();
    if (!cam) return;
    transform().LookAt(cam->transform().position());
    transform().Rotate(Vector3::up(), 180, Space::Self);
}

} // namespace propyard
