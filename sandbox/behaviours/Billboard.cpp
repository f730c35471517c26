#include "sandbox/behaviours/Billboard.h"

namespace propyard {

void Billboard::OnFrame() {
    if (!cam) cam = scene().FindObjectOfType<Camera>();
    if (!cam) return;
    transform().LookAt(cam->transform().position());
    transform().Rotate(Vector3::up(), 180, Space::Self);
}

} // namespace propyard
