#pragma once
// The spawn button: creates a copy of `item` 2 units ahead of the player with the player's rotation.
// The player is the object tagged "Player", looked up every frame, so the button creates nothing
// while the player is tagged "Enemy".
#include "platform/engine.h"

namespace propyard {

class SpawnPrefab : public Component {
public:
    Ref<SceneObject> player;
    AssetRef<Template> item;

    void OnFrame() override;
    void ButtonInteract();

protected:
    virtual float Distance() const { return 2.0f; }
};

// Copies `t` at distance `d` in front of `player`, facing the way the player faces, with no parent;
// does nothing without a player or a template.
SceneObject* SpawnInFront(Scene& scene, SceneObject* player, const Template* t, float d);

} // namespace propyard
