#pragma once
// A trigger volume that ends the player's life when any collider enters it (the entering collider is
// not examined, so a ball thrown in kills the player too): a copy of `ragdoll` appears 2 units ahead of
// the player with its rotation, and `player` is destroyed. Once that player is gone (a respawned player
// is a new object) the volume takes the object tagged "Player"; without one, entries do nothing.
#include "platform/engine.h"

namespace propyard {

class KillTrigger : public Component {
public:
    Ref<SceneObject> player;
    AssetRef<Template> ragdoll;

    void OnTriggerEnter(Collider& other) override;

private:
    bool m_warned = false;
};

} // namespace propyard
