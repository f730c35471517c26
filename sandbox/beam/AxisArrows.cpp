/*
 * Shows three arrows on the held body while the gun reports rotation. The gun's OnRotation event
 * drives EnableArrows, which sets the flag that OnFrame tests. While it is set, OnFrame takes the
 * gun's current axes each frame and moves the arrows to the body.
 */
#include "sandbox/beam/AxisArrows.h"
#include "sandbox/physics_gun/PhysicsGunInteractionBehavior.h"

namespace propyard {

void AxisArrows::OnStarted() {
    // Hidden before the search, so the arrows stay off when no gun is found.
    EnableArrows(false);
    _gun = GetComponentInParent<PhysicsGunInteractionBehavior>();
    if (!_gun) _gun = scene().FindObjectOfType<PhysicsGunInteractionBehavior>(true); // also a gun put away
    if (_gun) _gun->OnRotation.AddListener(this, [this](bool enable) { EnableArrows(enable); });
}

void AxisArrows::EnableArrows(bool enable) {
    _arrowActive = enable;
    for (const Ref<SceneObject>& arrow : {XAxis, YAxis, ZAxis}) {
        if (!arrow) continue;
        arrow->SetActive(enable);
        if (!enable) arrow->transform().SetLocalPosition(Vector3::zero());
    }
}

void AxisArrows::OnFrame() {
    if (!_arrowActive || !_gun) return;
    // With nothing held, the arrows stay where they were last placed.
    if (Transform* held = _gun->CurrentGrabbedTransform())
        SetArrowPos(_gun->CurrentUp(), _gun->CurrentRight(), _gun->CurrentForward(), *held);
}

void AxisArrows::SetArrowPos(Vector3 up, Vector3 right, Vector3 forward, Transform& t) {
    const Vector3 at = t.position();
    auto place = [&](const Ref<SceneObject>& arrow, Vector3 axis) {
        // Turning world up onto the axis aims the model; an axis of (0, 1, 0) gives no turn at
        // all.
        if (arrow)
            arrow->transform().SetPositionAndRotation(at, Quaternion::FromToRotation(Vector3::up(), axis));
    };
    place(XAxis, right);
    place(YAxis, up);
    place(ZAxis, forward);
}

} // namespace propyard
