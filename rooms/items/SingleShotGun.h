#pragma once
// One hitscan shot per use, from the camera through the centre of the view, with no ammunition, fire
// rate or spread. What it hits takes the damage of its GunInfo if it can (IDamageable, on the
// shooter's client), and every client of the room shows the impact mark ("RPC_Shoot" through the
// gun's own networked view, which its object carries).
//
// The shot passes through the shooter's own character (it starts inside it) and through trigger
// volumes (ground probes, pickups): it hits the first solid thing beyond them.
#include "platform/engine/render/Camera.h"
#include "platform/roomservice.h"
#include "rooms/items/Item.h"

namespace propyard {

class SingleShotGun : public Gun {
public:
    Ref<Camera> cam;
    Ref<RoomView> view;

    void Use() override { Shoot(); }
    void Shoot();
    // Every client: the impact mark at the hit, on the thing that was hit there.
    void RPC_Shoot(Vector3 hitPosition, Vector3 hitNormal);

    void OnCreated() override;
};

} // namespace propyard
