// The tool gun's three actions, chosen by the selected tool name on every shot the firing cycle lets
// through. They act only on objects tagged "Physics".
#include "player/weapon/Weapon.h"

#include "common/WorldEdits.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/render/Camera.h"
#include "player/controller/Controller.h"

namespace propyard {

namespace {

constexpr std::string_view kPhysicsTag = "Physics";

// The object a tool acts on by default: the object of the body that owns the hit collider, or the
// collider's own object when it has no body.
SceneObject& HitObject(const RaycastHit& hit) {
    return hit.transform ? hit.transform->object() : hit.collider->object();
}

std::string NameOf(const SceneObject* o) {
    return o ? o->name() : std::string("null");
}

} // namespace

bool Weapon::ToolRay(RaycastHit& hit) {
    Camera* camera = AimCamera();
    if (!camera) return false;
    const float fov = camera->fieldOfView > 0 ? camera->fieldOfView : 60.0f;
    const Vector2 spread = random().insideUnitCircle() * (advancedSettings.spreadAngle / fov);
    const Ray ray = camera->ViewportPointToRay({0.5f + spread.x, 0.5f + spread.y, 0.5f});
    return Physics(*this).Raycast(ray, hit, kRayRange, layerMask, QueryTriggerInteraction::Ignore);
}

void Weapon::tryWeld() {
    log().Info("PreRay: " + NameOf(wItem1.get()) + " " + NameOf(wItem2 ? &wItem2->object() : nullptr), this);
    RaycastHit hit;
    if (!ToolRay(hit)) return;
    SceneObject& target = HitObject(hit);
    if (!target.CompareTag(kPhysicsTag)) return;
    // Whole groups are joined: the pick is the topmost ancestor of what was hit.
    SceneObject& top = target.transform().root().object();
    if (!wItem1) {
        wItem1 = &top;
        log().Info("Item 1: " + top.name(), this);
        return;
    }
    if (wItem2) return;
    if (&top == wItem1.get()) {
        // Welding a group to itself would make it its own parent: the pick is refused and the first
        // pick keeps waiting for a different object.
        log().Info("Weld: " + top.name() + " is already the first pick", this);
        return;
    }
    wItem2 = &top.transform();
    SceneObject& first = *wItem1;
    Rigidbody* body = first.GetComponent<Rigidbody>();
    // Keeps its world pose; from now on it moves with the second pick as part of its body.
    if (first.transform().SetParent(wItem2.get(), true)) {
        if (WorldEdits* edits = WorldEdits::Of(engine())) edits->Welded(first, wItem2->object());
        if (body) scene().Destroy(*body);
    }
    log().Info("Item 1: " + first.name() + " Item 2: " + wItem2->object().name(), this);
    wItem1 = nullptr;
    wItem2 = nullptr;
}

void Weapon::tryBalloon() {
    RaycastHit hit;
    if (!ToolRay(hit)) return;
    SceneObject& target = HitObject(hit);
    if (!target.CompareTag(kPhysicsTag) || !balloonPrefab) return;
    // Upright in world space at the hit point, then tied to the object (keeping its world pose).
    SceneObject& balloon = scene().Instantiate(*balloonPrefab, hit.point, Quaternion::identity());
    balloon.transform().SetParent(&target.transform(), true);
    if (WorldEdits* edits = WorldEdits::Of(engine())) edits->Spawned(balloon, "balloon");
}

void Weapon::tryRemover() {
    RaycastHit hit;
    if (!ToolRay(hit)) return;
    // The part aimed at is the nearest object tagged "Physics" from the hit collider up to the body
    // that owns it. A welded part has no body of its own (its colliders now belong to the group's
    // body), so it is met on the way up and goes alone with what hangs below it, a compound prop whose
    // colliders sit on untagged children (a sofa's seat) too; shooting a group's parent removes the
    // whole group with everything under it.
    for (Transform* t = &hit.collider->transform(); t; t = t->parent()) {
        if (t->object().CompareTag(kPhysicsTag)) {
            if (WorldEdits* edits = WorldEdits::Of(engine())) edits->WillRemove({&t->object()}, "remove");
            scene().Destroy(t->object());
            return;
        }
        if (t == hit.transform) return; // reached the body's object: nothing tagged on the way
    }
}

} // namespace propyard
