/*
 * Fires one ray through the middle of the camera's view, deals the gun's damage to what it meets
 * and has the impact shown through a remote call. Shoot runs on the client that fires and makes no
 * mark itself; RPC_Shoot makes one on each client the call reaches. Only the point and the normal
 * are sent, so each client finds the surface for itself.
 */
#include "rooms/items/SingleShotGun.h"

#include "platform/engine/physics/Physics.h"
#include "rooms/items/IDamageable.h"

namespace propyard {

namespace {
constexpr float kMarkRadius = 0.3f; // what lies this close to the hit carries the mark
constexpr float kMarkLift = 0.001f; // in front of the surface, so it does not flicker in it
constexpr float kMarkLifetime = 10; // seconds
} // namespace

void SingleShotGun::OnCreated() {
    view = GetComponent<RoomView>();
}

void SingleShotGun::Shoot() {
    Camera* camera = cam.get();
    if (!camera) return;
    Ray ray = camera->ViewportPointToRay({0.5f, 0.5f, 0});
    // The ray starts at the camera itself, whatever origin the viewport call gave it.
    ray.origin = camera->transform().position();

    // The nearest solid hit that is not the shooter's own character.
    const Transform& shooter = transform().root();
    RaycastHit hit;
    bool found = false;
    // The first hit that passes is kept, which relies on hits arriving in order of distance.
    // Comparing with the topmost ancestor rules out the whole character, not just the gun.
    for (const RaycastHit& h :
         Physics(*this).RaycastAll(ray.origin, ray.direction, Maths::Infinity, Layers::kDefaultQueryMask,
                                   QueryTriggerInteraction::Ignore)) {
        if (!h.collider || h.collider->transform().IsChildOf(shooter)) continue;
        hit = h;
        found = true;
        break;
    }
    if (!found) return;

    if (auto* target = hit.collider->object().GetComponent<IDamageable>()) {
        auto* gun = dynamic_cast<GunInfo*>(itemInfo.get());
        if (gun)
            target->TakeDamage(gun->damage);
        else
            log().Error("SingleShotGun needs a GunInfo as its itemInfo: the hit does no damage", this);
    }
    if (RoomView* v = view.get())
        v->RPC("RPC_Shoot", RpcTarget::All(), hit.point, hit.normal);
    else
        log().Error("SingleShotGun has no RoomView on its object: the impact is not shown", this);
}

void SingleShotGun::RPC_Shoot(Vector3 hitPosition, Vector3 hitNormal) {
    // With no collider in reach, for instance because the object has moved away here, no mark is
    // made.
    std::vector<Collider*> colliders = Physics(*this).OverlapSphere(
        hitPosition, kMarkRadius, Layers::kDefaultQueryMask, QueryTriggerInteraction::Ignore);
    if (colliders.empty() || !bulletImpactTemplate) return;
    const Quaternion own = bulletImpactTemplate->root().transform().localRotation();
    // The template's own rotation is applied first, then the turn towards the normal. A hit at z =
    // 5 with normal (0, 0, -1) puts the mark at z = 4.999.
    SceneObject& mark = scene().Instantiate(*bulletImpactTemplate, hitPosition + hitNormal * kMarkLift,
                                            Quaternion::LookRotation(hitNormal, Vector3::up()) * own);
    scene().Destroy(mark, kMarkLifetime);
    // Parenting keeps the world pose and lets the mark follow a moving object.
    mark.transform().SetParent(&colliders.front()->transform(), true);
}

} // namespace propyard
