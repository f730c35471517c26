#pragma once
// The physical shot of a Projectile weapon: a rigid body placed at the muzzle and pushed once, flying
// under physics until it touches anything; then it is switched off, goes back to the back of its
// weapon's queue and leaves its destruction effect. No projectile is made or destroyed during play: the
// weapon makes its own when it is created and reuses them.
//
// Destruction effects come from a pool of 4 per effect template (asked for when the projectile is
// created), handed out in rotation and restarted each time, so spent effects never pile up.
#include "platform/engine.h"
#include <cstdint>

namespace propyard {

class Rigidbody;
class Weapon;

class Projectile : public Component {
public:
    static constexpr int kEffectPoolSize = 4;

    AssetRef<Template> PrefabOnDestruction;
    Ref<Weapon> m_Owner; // the weapon that launched it last
    Ref<Rigidbody> m_Rigidbody;

    // Places the projectile at the launcher's corrected muzzle, facing along the muzzle's forward axis
    // (without the pellet's spread), switches it on with no motion left from an earlier flight and
    // applies `direction` x `force` once as a force over one physics step.
    void Launch(Weapon& launcher, Vector3 direction, float force);
    // Switched off, motionless, back in its weapon's queue (destroyed when that weapon is gone).
    void Destroy();

    // Which launch of its weapon this flight is (the weapon reuses its oldest flight when its queue is dry).
    uint64_t launchNumber() const { return m_LaunchNumber; }
    void SetLaunchNumber(uint64_t n) { m_LaunchNumber = n; }

    void OnCreated() override;
    void OnContactEnter(const Contact& contact) override;

private:
    void LeaveEffect();
    uint64_t m_LaunchNumber = 0;
};

} // namespace propyard
