#include "player/projectile/Projectile.h"

#include "platform/engine/physics/Physics.h"
#include "player/weapon/Weapon.h"
#include "services/pool/PoolSystem.h"

namespace propyard {

void Projectile::OnCreated() {
    m_Rigidbody = GetComponent<Rigidbody>();
    if (PrefabOnDestruction)
        if (PoolSystem* pool = PoolSystem::Instance(engine()))
            pool->InitPool(*PrefabOnDestruction, kEffectPoolSize);
}

void Projectile::Launch(Weapon& launcher, Vector3 direction, float force) {
    m_Owner = &launcher;
    const Vector3 position = launcher.GetCorrectedMuzzlePlace();
    const Transform* muzzle = launcher.EndPoint.get();
    const Quaternion rotation =
        Quaternion::LookRotation(muzzle ? muzzle->forward() : launcher.transform().forward());
    transform().SetPositionAndRotation(position, rotation);
    object().SetActive(true);
    if (Rigidbody* body = m_Rigidbody.get()) {
        // A flight taken back before it ended (the weapon's queue ran dry) must not keep its motion.
        body->SetVelocity({});
        body->SetAngularVelocity({});
        body->SetPosition(position);
        body->SetRotation(rotation);
        body->AddForce(direction * force, ForceMode::Force);
    }
}

void Projectile::Destroy() {
    object().SetActive(false);
    if (Rigidbody* body = m_Rigidbody.get()) {
        body->SetVelocity({});
        body->SetAngularVelocity({});
    }
    if (Weapon* owner = m_Owner.get())
        owner->ReturnProjecticle(this);
    else if (m_Owner.identity())
        scene().Destroy(object()); // its weapon is gone: nothing will launch it again
}

void Projectile::OnContactEnter(const Contact&) {
    // Several contacts can begin in one step: only the first ends the flight.
    if (!object().activeInHierarchy()) return;
    Destroy();
    LeaveEffect();
}

void Projectile::LeaveEffect() {
    if (!PrefabOnDestruction) return;
    PoolSystem* pool = PoolSystem::Instance(engine());
    SceneObject* effect = pool ? pool->GetInstance(PrefabOnDestruction.get()) : nullptr;
    if (!effect) return;
    // Off and on again, so an effect taken while still showing starts over (particles that play on
    // awake restart, sounds that play on awake play again).
    effect->SetActive(false);
    effect->transform().SetPositionAndRotation(transform().position() + transform().up(),
                                               transform().rotation());
    effect->SetActive(true);
}

} // namespace propyard
