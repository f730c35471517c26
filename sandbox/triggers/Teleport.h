#pragma once
// A trigger volume that puts the player at `teleportTarget` in every physics step in which any collider
// is inside it. The collider inside is not examined: a prop resting in the volume keeps teleporting the
// player every step. The player is the object named "FirstPersonControllerFinal", looked up each frame,
// so a respawned player is found again when it carries that name.
#include "platform/engine.h"

namespace propyard {

class Teleport : public Component {
public:
    static constexpr const char* kPlayerName = "FirstPersonControllerFinal";

    Ref<Transform> teleportTarget;
    Ref<SceneObject> thePlayer; // looked up each frame

    void OnFrame() override;
    // The step in which a collider enters counts as a step with something inside.
    void OnTriggerEnter(Collider&) override { MovePlayer(); }
    void OnTriggerStay(Collider&) override { MovePlayer(); }

private:
    void MovePlayer();
    CachedFind m_findPlayer = CachedFind::Named(kPlayerName);
};

} // namespace propyard
