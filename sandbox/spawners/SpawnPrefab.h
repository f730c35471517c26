#pragma once
// Spawn buttons: each creates a copy of a template in front of the player with the player's rotation.
// The player is the object tagged "Player": SpawnPrefab and SpawnPrefabBus look it up every frame (so
// they create nothing while the player is tagged "Enemy"), SpawnBall once when it starts.
#include "platform/engine.h"

namespace propyard {

// Creates `item` 2 units ahead of the player.
class SpawnPrefab : public Component {
public:
    Ref<SceneObject> player;
    AssetRef<Template> item;

    void OnFrame() override;
    void ButtonInteract();

protected:
    virtual float Distance() const { return 2.0f; }
};

// Creates `item` (something large, such as a bus) 7 units ahead of the player.
class SpawnPrefabBus : public SpawnPrefab {
protected:
    float Distance() const override { return 7.0f; }
};

// Creates one of three ball templates, drawn at random, 2 units ahead of the player.
class SpawnBall : public Component {
public:
    Ref<SceneObject> player;
    AssetRef<Template> Ball1, Ball2, Ball3;

    void OnStarted() override;
    void ButtonInteract();
};

// Copies `t` at distance `d` in front of `player`, facing the way the player faces; does nothing
// without a player or a template.
SceneObject* SpawnInFront(Scene& scene, SceneObject* player, const Template* t, float d);

} // namespace propyard
