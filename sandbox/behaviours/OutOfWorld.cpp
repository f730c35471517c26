#include "sandbox/behaviours/OutOfWorld.h"
#include "platform/clientserver.h"
#include "platform/engine/physics/CharacterController.h"
#include "platform/engine/physics/PhysicsWorld.h"
#include "platform/engine/physics/Rigidbody.h"
#include "player/projectile/Projectile.h"
#include "services/pool/PoolSystem.h"

namespace propyard {

void OutOfWorld::OnFrame() {
    m_wait += time().deltaTime();
    if (m_wait < interval) return;
    m_wait = 0;
    Sweep();
}

int OutOfWorld::Sweep() {
    PoolSystem* pools = nullptr;
    bool poolsFound = false;
    int gone = 0;
    Physics(*this).Bodies(m_bodies); // the world's list, not a search of every object
    for (Rigidbody* body : m_bodies) {
        SceneObject& o = body->object();
        if (o.transform().position().y >= height) continue;
        if (o.GetComponentInParent<CharacterController>()) continue; // a player: its own rules
        // A networked object goes on its server, which takes it away on every client.
        if (NetworkIdentity* id = o.GetComponentInParent<NetworkIdentity>(); id && id->isSpawned() && !id->isServer())
            continue;
        ++gone;
        if (Projectile* p = o.GetComponent<Projectile>()) {
            p->Destroy(); // back to its weapon's queue
            continue;
        }
        if (!poolsFound) {
            pools = PoolSystem::Instance(engine());
            poolsFound = true;
        }
        if (pools && pools->Holds(o))
            PoolSystem::SetActive(o, false);
        else
            scene().Destroy(o);
    }
    m_bodies.clear(); // no pointers kept past the look
    return gone;
}

} // namespace propyard
