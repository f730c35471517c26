#pragma once
// What a weapon of the multiplayer mode hits: a target that takes an amount of damage (the networked
// character passes it on to its owner).

namespace propyard {

class IDamageable {
public:
    virtual ~IDamageable() = default;
    virtual void TakeDamage(float damage) = 0;
};

} // namespace propyard
