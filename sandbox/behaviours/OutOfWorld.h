#pragma once
// Takes away the bodies that have left the world: a prop thrown over the yard's walls falls for ever
// (there is no ground beyond), so every `interval` seconds of game time the rigid bodies lower than
// `height` go. A pooled one goes back to its pool instead (a weapon's projectile to its weapon's queue,
// an instance of the scene's PoolSystem is switched off), so nothing a pool hands out is destroyed.
// Players (anything moved by a character controller) are left to the scene's own kill volumes, and a
// networked object to its server (destroyed there, it goes on every client).
#include "platform/engine.h"
#include <vector>

namespace propyard {

class Rigidbody;

class OutOfWorld : public Component {
public:
    float height = -100;  // world y below which a body has left the world
    float interval = 0.5f; // seconds of game time between two looks

    void OnFrame() override;
    // One look now: the bodies below `height` go. Returns how many went.
    int Sweep();

private:
    float m_wait = 0;
    std::vector<Rigidbody*> m_bodies; // the list of a look, kept for its room
};

} // namespace propyard
