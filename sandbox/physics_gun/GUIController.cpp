#include "sandbox/physics_gun/GUIController.h"
#include "common/Lookup.h"
#include "platform/engine/ui/Text.h"
#include "sandbox/physics_gun/PhysicsGunInteractionBehavior.h"

namespace propyard {

void GUIController::OnStarted() {
    // The gun of this label's own player (each player's HUD follows its own gun), else the scene's. A
    // gun that is put away (its object inactive until the player takes it out) still counts.
    SceneObject* player = FindTagInParents(*this, "Player");
    auto* gun = player ? player->GetComponentInChildren<PhysicsGunInteractionBehavior>(true) : nullptr;
    if (!gun) gun = scene().FindObjectOfType<PhysicsGunInteractionBehavior>(true);
    if (!gun) return;
    gun->OnRotationSnapped.AddListener(this, [this](bool snapped) { OnRotationSnapped(snapped); });
    gun->OnAxisChanged.AddListener(this, [this](bool axis) { OnAxisChange(axis); });
    if (_rotationText) _rotationText->object().SetActive(false);
}

void GUIController::OnAxisChange(bool axis) {
    _objectAxis = axis;
    UpdateText();
}

void GUIController::OnRotationSnapped(bool snapped) {
    if (_rotationText) _rotationText->object().SetActive(snapped);
    UpdateText();
}

void GUIController::UpdateText() {
    if (!_rotationText) return;
    _rotationText->SetText(std::string("Snapped Axis = ") + (_objectAxis ? "Object Axis" : "Player Axis"));
}

} // namespace propyard
