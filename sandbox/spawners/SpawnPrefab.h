#pragma once
// The spawn button: creates a copy of `item` 2 units ahead of the player with the player's rotation.
// The player is the object tagged "Player", looked up every frame, so the button creates nothing
// while the player is tagged "Enemy". What is created never starts inside another body or the ground:
// it is raised straight up to the lowest free space (a bus tapped out twice in one spot lands on the
// first instead of being flung from inside it through the ground).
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

// Copies `t` at distance `d` in front of `player`, facing the way the player faces, with no parent, and
// raises the copy to free space; does nothing without a player or a template. Without free space within
// reach above the spawn point it creates nothing and says so (a warning).
SceneObject* SpawnInFront(Scene& scene, SceneObject* player, const Template* t, float d);

// Moves a newly created object straight up until none of its solid colliders starts inside anything but
// the object's own parts, by as little as it can; false when there is no such place within reach.
bool RaiseToFreeSpace(SceneObject& object);

} // namespace propyard
