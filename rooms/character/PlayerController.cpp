#include "rooms/character/PlayerController.h"

#include "platform/engine/render/Camera.h"
#include "platform/engine/render/RendererComponent.h"
#include "rooms/room/PlayerManager.h"

namespace propyard {

void PlayerController::OnCreated() {
    rb = GetComponent<Rigidbody>();
    view = GetComponent<RoomView>();
    RoomView* v = view.get();
    const RoomValues* data = v ? &v->instantiationData() : nullptr;
    const std::int32_t* managerView = data && !data->empty() ? (*data)[0].Get<std::int32_t>() : nullptr;
    if (!managerView) {
        log().Error("PlayerController needs the view id of its PlayerManager as its instantiation data",
                    this);
        return;
    }
    if (RoomView* m = RoomService::Of(*this).FindView(*managerView))
        playerManager = m->GetComponent<PlayerManager>();
    if (!playerManager)
        log().Error("PlayerController: no PlayerManager has the view " + std::to_string(*managerView), this);
}

void PlayerController::OnStarted() {
    if (IsMine()) {
        EquipItem(0);
        HideOwnBody();
        return;
    }
    // Another player's character: no view, no physics of its own, no interface; replication moves it.
    // Each goes out of play at once (destruction takes effect at the end of the frame, after this
    // frame's physics step and drawing).
    if (Camera* c = GetComponentInChildren<Camera>()) {
        c->object().SetActive(false);
        scene().Destroy(c->object());
    }
    if (Rigidbody* body = rb.get()) {
        body->SetEnabled(false);
        scene().Destroy(*body);
    }
    if (SceneObject* u = ui.get()) {
        u->SetActive(false);
        scene().Destroy(*u);
    }
}

void PlayerController::HideOwnBody() {
    // The owner looks out from inside the head: the body (the visor in front of the camera included)
    // would fill the view. It still casts its shadow; the held items below the camera holder stay.
    std::vector<RendererComponent*> renderers;
    object().GetComponentsInChildren<RendererComponent>(renderers, true);
    const SceneObject* holder = cameraHolder.get();
    for (RendererComponent* r : renderers) {
        if (holder && r->transform().IsChildOf(holder->transform())) continue;
        if (r->kind() == RendererComponent::Kind::Text) continue; // the name tag hides itself
        if (r->shadowCastingMode == ShadowCastingMode::Off)
            r->SetEnabled(false);
        else
            r->shadowCastingMode = ShadowCastingMode::ShadowsOnly;
    }
}

void PlayerController::OnFrame() {
    if (!IsMine()) return;
    Look();
    Move();
    Jump();

    const int count = int(items.size());
    for (int i = 0; i < count && i < kDigitKeys; ++i) {
        if (input().GetKeyDown(std::to_string(i + 1))) {
            EquipItem(i);
            break;
        }
    }
    if (count > 0) {
        if (input().GetAxisRaw("Mouse ScrollWheel") > 0)
            EquipItem(itemIndex < count - 1 ? itemIndex + 1 : 0);
        else if (input().GetAxisRaw("Mouse ScrollWheel") < 0)
            EquipItem(itemIndex > 0 ? itemIndex - 1 : count - 1);
    }

    if (input().GetMouseButtonDown(0) && itemIndex >= 0 && itemIndex < count)
        if (Item* item = items[size_t(itemIndex)].get()) item->Use();

    if (transform().position().y < -10) {
        if (PlayerManager* m = playerManager.get())
            m->Die();
        else
            log().Error("PlayerController fell out of the world but has no PlayerManager to replace it",
                        this);
    }
}

void PlayerController::Look() {
    // The turn goes through the body, which carries the transform with it: a turn of the transform
    // alone would be taken by physics as a move by hand and undo this step's walk.
    if (const float yaw = input().GetAxisRaw("Mouse X") * mouseSensitivity; yaw != 0) {
        const Quaternion turn = Quaternion::AngleAxis(yaw, Vector3::up());
        if (Rigidbody* body = rb.get())
            body->SetRotation(body->rotation() * turn);
        else
            transform().Rotate(Vector3::up(), yaw, Space::Self);
    }
    verticalLookRotation += input().GetAxisRaw("Mouse Y") * mouseSensitivity;
    verticalLookRotation = Maths::Clamp(verticalLookRotation, -90.0f, 90.0f);
    if (SceneObject* holder = cameraHolder.get())
        holder->transform().SetLocalEulerAngles({-verticalLookRotation, 0, 0});
}

void PlayerController::Move() {
    const Vector3 direction =
        Vector3(input().GetAxisRaw("Horizontal"), 0, input().GetAxisRaw("Vertical")).normalized();
    const Vector3 target = direction * (input().GetKey(KeyCode::LeftShift) ? sprintSpeed : walkSpeed);
    moveAmount = Vector3::SmoothDamp(moveAmount, target, smoothMoveVelocity, smoothTime, Maths::Infinity,
                                     time().deltaTime());
}

void PlayerController::Jump() {
    if (input().GetKeyDown(KeyCode::Space) && grounded)
        if (Rigidbody* body = rb.get()) body->AddForce(transform().up() * jumpForce, ForceMode::Force);
}

void PlayerController::OnPhysicsStep() {
    if (!IsMine()) return;
    Rigidbody* body = rb.get();
    if (!body) return;
    body->MovePosition(body->position() + transform().TransformDirection(moveAmount) * time().fixedDeltaTime);
}

void PlayerController::EquipItem(int _index) {
    if (_index == previousItemIndex) return;
    // The index comes from the keys, the wheel or another player's property: one outside the items
    // (a peer with other data) is refused rather than read out of bounds.
    if (_index < 0 || _index >= int(items.size())) {
        log().Warning("PlayerController has no item " + std::to_string(_index) + " (it carries " +
                          std::to_string(items.size()) + ")",
                      this);
        return;
    }
    itemIndex = _index;
    if (Item* item = items[size_t(itemIndex)].get())
        if (SceneObject* shown = item->itemGameObject.get()) shown->SetActive(true);
    if (previousItemIndex != -1)
        if (Item* item = items[size_t(previousItemIndex)].get())
            if (SceneObject* hidden = item->itemGameObject.get()) hidden->SetActive(false);
    previousItemIndex = itemIndex;
    if (IsMine()) rooms().SetLocalPlayerProperties({{"itemIndex", RoomValue(std::int32_t(itemIndex))}});
}

void PlayerController::OnPlayerPropertiesUpdate(const PlayerHandle& targetPlayer,
                                                const RoomProperties& changed) {
    auto it = changed.find("itemIndex");
    if (it == changed.end() || IsMine() || !view || targetPlayer != view->owner()) return;
    if (const std::int32_t* index = it->second.Get<std::int32_t>()) EquipItem(*index);
}

void PlayerController::TakeDamage(float damage) {
    if (RoomView* v = view.get()) v->RPC("RPC_TakeDamage", RpcTarget::To(v->owner()), damage);
}

void PlayerController::RPC_TakeDamage(float damage, const RemoteCallInfo& info) {
    // Health is the owner's alone: a call that reaches another copy (a faulty or hostile peer sent it
    // to everyone) changes nothing.
    if (!IsMine()) return;
    currentHealth -= damage;
    if (UiImage* bar = healthbarImage.get()) bar->SetFillAmount(currentHealth / maxHealth);
    if (currentHealth > 0) return;
    Die();
    PlayerManager* killer = info.sender ? PlayerManager::Find(engine(), info.sender) : nullptr;
    if (killer)
        killer->GetKill();
    else
        log().Info("the player who dealt the fatal hit (player " + std::to_string(info.senderActor) +
                   ") is no longer in the room: no kill is credited");
}

void PlayerController::Die() {
    if (PlayerManager* m = playerManager.get()) m->Die();
}

void PlayerGroundCheck::OnCreated() {
    playerController = GetComponentInParent<PlayerController>();
}

bool PlayerGroundCheck::IsOther(const Collider& c) const {
    PlayerController* p = playerController.get();
    return p && &c.object() != &p->object();
}

void PlayerGroundCheck::OnTriggerEnter(Collider& other) {
    if (IsOther(other)) playerController->SetGroundedState(true);
}

void PlayerGroundCheck::OnTriggerStay(Collider& other) {
    if (IsOther(other)) playerController->SetGroundedState(true);
}

void PlayerGroundCheck::OnTriggerExit(Collider& other) {
    if (IsOther(other)) playerController->SetGroundedState(false);
}

} // namespace propyard
