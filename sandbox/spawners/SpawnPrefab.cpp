#include "sandbox/spawners/SpawnPrefab.h"
#include "common/WorldEdits.h"
#include "platform/engine/physics/Physics.h"
#include "player/controller/Controller.h"
#include <algorithm>

namespace propyard {

namespace {

constexpr float kMaxLift = 150;      // metres above the spawn point searched for free space
constexpr float kClearance = 0.02f;  // left between the raised object and what is under it
constexpr float kPenetration = 0.01f; // deeper than this counts as starting inside something

// Whether the object's solid colliders, moved up by `lift`, would start inside anything but the
// object's own parts (on the layers each one collides with).
bool Blocked(PhysicsWorld& physics, const SceneObject& root, const std::vector<Collider*>& colliders, float lift) {
    for (const Collider* c : colliders) {
        const uint32_t mask = physics.CollisionMask(c->object().layer());
        for (const Collider* other :
             physics.OverlapCollider(*c, {0, lift, 0}, mask, QueryTriggerInteraction::Ignore, kPenetration))
            if (!other->transform().IsChildOf(root.transform())) return true;
    }
    return false;
}

} // namespace

bool RaiseToFreeSpace(SceneObject& object) {
    std::vector<Collider*> colliders;
    object.GetComponentsInChildren(colliders);
    std::erase_if(colliders, [](const Collider* c) { return c->isTrigger(); });
    if (colliders.empty()) return true;
    PhysicsWorld& physics = Physics(object.engine());
    if (!Blocked(physics, object, colliders, 0)) return true;

    // Up in steps of half the object's height to the first free height, then down again by halving
    // to the lowest free one found between that and the last step below.
    float height = 0;
    for (const Collider* c : colliders)
        height = std::max(height, c->bounds().size().y);
    const float step = std::clamp(height * 0.5f, 0.1f, 1.0f);
    float below = 0, free = -1;
    for (float lift = step; lift <= kMaxLift; lift += step) {
        if (!Blocked(physics, object, colliders, lift)) {
            free = lift;
            break;
        }
        below = lift;
    }
    if (free < 0) return false;
    for (int i = 0; i < 8; ++i) {
        const float mid = (below + free) * 0.5f;
        (Blocked(physics, object, colliders, mid) ? below : free) = mid;
    }
    object.transform().SetPosition(object.transform().position() + Vector3(0, free + kClearance, 0));
    // The world takes the new pose at once, so a second spawn in the same frame sees this one.
    physics.SyncTransforms();
    return true;
}

SceneObject* SpawnInFront(Scene& scene, SceneObject* player, const Template* t, float d) {
    if (!player || !t) return nullptr;
    Transform& p = player->transform();
    SceneObject& spawned = scene.Instantiate(*t, p.position() + p.forward() * d, p.rotation());
    if (RaiseToFreeSpace(spawned)) {
        if (WorldEdits* edits = WorldEdits::Of(scene.engine())) edits->Spawned(spawned, spawned.name());
        return &spawned;
    }
    const std::string what = t->path().empty() ? spawned.name() : t->path();
    scene.engine().log().Warning("No free space for '" + what + "' within " + std::to_string(int(kMaxLift)) +
                                 " m above the spawn point; nothing was created");
    scene.Destroy(spawned);
    return nullptr;
}

void SpawnPrefab::OnFrame() {
    player = Controller::PlayerFor(*this, nullptr); // the played player when there are several
}

void SpawnPrefab::ButtonInteract() {
    SpawnInFront(scene(), player.get(), item.get(), Distance());
}

} // namespace propyard
