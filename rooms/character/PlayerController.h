#pragma once
// The multiplayer character, on the networked template "Spawnables/PlayerController". Every client
// holds one copy per player; only the owner's copy reads input (the engine's names: "Mouse X",
// "Mouse Y", "Horizontal", "Vertical", "Mouse ScrollWheel", Left Shift, Space, the digit keys and the
// primary mouse button, which the on-screen controls and a gamepad work too), moves, looks, jumps,
// switches and uses items and keeps health. Other copies show the owner's character, follow its
// equipped item through the player property "itemIndex", and send damage dealt here to the owner
// ("RPC_TakeDamage").
#include "platform/engine/physics/Physics.h"
#include "platform/engine/ui/UiImage.h"
#include "platform/roomservice.h"
#include "rooms/items/IDamageable.h"
#include "rooms/items/Item.h"
#include "rooms/room/PlayerManager.h"
#include <vector>

namespace propyard {

class PlayerController : public RoomBehaviour, public IDamageable {
public:
    static constexpr float maxHealth = 100;
    // Items beyond the ninth have no digit key; the scroll wheel reaches every one.
    static constexpr int kDigitKeys = 9;

    Ref<UiImage> healthbarImage;
    Ref<SceneObject> ui;
    Ref<SceneObject> cameraHolder;
    float mouseSensitivity = 3;
    float sprintSpeed = 6;
    float walkSpeed = 3;
    float jumpForce = 300;
    float smoothTime = 0.15f;
    std::vector<Ref<Item>> items;
    int itemIndex = 0;
    int previousItemIndex = -1;
    float verticalLookRotation = 0;
    bool grounded = false;
    Vector3 smoothMoveVelocity;
    Vector3 moveAmount;
    Ref<Rigidbody> rb;
    Ref<RoomView> view;
    float currentHealth = maxHealth;
    Ref<PlayerManager> playerManager;

    void EquipItem(int _index);
    void SetGroundedState(bool _grounded) { grounded = _grounded; }
    void TakeDamage(float damage) override;
    void RPC_TakeDamage(float damage, const RemoteCallInfo& info);
    void Die();

    void OnCreated() override;
    void OnStarted() override;
    void OnFrame() override;
    void OnPhysicsStep() override;
    void OnPlayerPropertiesUpdate(const PlayerHandle& targetPlayer, const RoomProperties& changed) override;

private:
    bool IsMine() const { return view && view->IsMine(); }
    void Look();
    void Move();
    void Jump();
    void HideOwnBody();
};

// The ground probe: a trigger volume on a child of the character.
class PlayerGroundCheck : public Component {
public:
    Ref<PlayerController> playerController;

    void OnCreated() override;
    void OnTriggerEnter(Collider& other) override;
    void OnTriggerStay(Collider& other) override;
    void OnTriggerExit(Collider& other) override;

private:
    bool IsOther(const Collider& c) const;
};

} // namespace propyard
