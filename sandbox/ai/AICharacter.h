#pragma once
// A non-player character that reacts to the player: it follows the player or keeps away from it,
// walking the nav mesh. It recognises the player only by its player tag ("Player"), looked up every
// frame, so retagging the player (the AI toggle sets "Enemy") makes it lose the player at once and
// stand still until the tag comes back. Of several players it reacts to the one played.
#include "platform/engine.h"
#include "platform/engine/anim/Animator.h"
#include "platform/engine/nav/NavMeshAgent.h"
#include <string>

namespace propyard {

enum class AIBehaviour { Follow = 0, Avoid = 1 };

template <> struct EnumNames<AIBehaviour> {
    static constexpr std::pair<const char*, AIBehaviour> values[] = {{"Follow", AIBehaviour::Follow},
                                                                     {"Avoid", AIBehaviour::Avoid}};
};

class AICharacter : public Component {
public:
    std::string playerTag = "Player";
    AIBehaviour behaviour = AIBehaviour::Follow;
    float detectionRange = 20; // the player is noticed within this distance (metres)
    float followDistance = 2;  // Follow: stops this near the player
    float safeDistance = 8;    // Avoid: moves off until at least this far
    Ref<NavMeshAgent> agent;   // found at start on the same object
    Ref<Animator> animator;    // optional: bools "walk" and "idle"
    Ref<Transform> target;     // the player it is reacting to this frame, none when it has none

    void OnStarted() override;
    void OnFrame() override;

private:
    static constexpr float kFollowSearch = 6; // how far from the player the mesh is looked for
    void GoTo(Vector3 goal);
    void Stop();
    // A point on the mesh away from `from`, at least safeDistance from it; false when cornered.
    bool FleePoint(Vector3 from, Vector3& goal) const;
    void SetWalking(bool walking);

    bool m_moving = false;
    Vector3 m_asked;
    CachedFind m_findPlayer = CachedFind::WithTag("Player");
};

} // namespace propyard
