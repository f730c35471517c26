#pragma once
// The damage counter shared by the player, the weapons, the damage volumes and the patrolling enemy.
// TakeDamage logs "Run 1" and subtracts: no lower bound, no clamping, no event; the player controller
// reads `health` and ends the player's life at 0 or below.
#include "platform/engine.h"

namespace propyard {

class Health : public Component {
public:
    float health = 0;
    void TakeDamage(int damage) {
        log().Info("Run 1", this);
        health -= float(damage);
    }
};

} // namespace propyard
