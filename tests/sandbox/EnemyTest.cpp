// The patrolling enemy on a nav mesh (range tests, patrol points, chase, the attack timer, contacts,
// death) and the AI character that follows or avoids the player.
#include "platform/engine/anim/Animation.h"
#include "platform/engine/audio/Audio.h"
#include "platform/engine/nav/Navigation.h"
#include "platform/engine/physics/Physics.h"
#include "sandbox/ai/AICharacter.h"
#include "sandbox/enemy/EnemyAiTutorial.h"
#include "sandbox/spawners/DisableAI.h"
#include "tests/support/GameWorld.h"
#include <gtest/gtest.h>

using namespace propyard;
using namespace propyard::test;

namespace {

// Layer numbers, which become bit positions in the enemy's masks. Static() sets no layer, so the
// ground test relies on new objects being on layer 0.
constexpr int kGround = 0, kPlayerLayer = 9, kEnemyLayer = 13;

// A new world for each test or case, with builders for what stands in it. The scene reference is
// initialised from w and must stay declared after it.
struct Arena {
    GameWorld w;
    Scene& scene = w.scene();

    SceneObject& Static(const char* name, Vector3 at, Vector3 size) {
        SceneObject& o = scene.CreateObject(name);
        o.transform().SetPosition(at);
        o.AddComponent<BoxCollider>().SetSize(size);
        return o;
    }
    // The position is the box's centre, so a box 1 high at -0.5 has its top at y = 0. The floor
    // reaches 20 units each way from the origin.
    SceneObject& Floor() { return Static("Floor", {0, -0.5f, 0}, {40, 1, 40}); }

    // The player: a body on the player layer with a health counter.
    SceneObject& Player(Vector3 at, float health = 100) {
        SceneObject& o = scene.CreateObject("Player");
        o.SetTag("Player");
        o.SetLayer(kPlayerLayer);
        o.transform().SetPosition(at);
        o.AddComponent<SphereCollider>().SetRadius(0.5f);
        // Kinematic, so neither gravity nor a hit moves the player from the distance a test has
        // set.
        o.AddComponent<Rigidbody>().SetKinematic(true);
        o.AddComponent<Health>().health = health;
        return o;
    }

    // An enemy standing on the floor: its transform 1 m above its feet, a kinematic capsule.
    EnemyAiTutorial& Enemy(Vector3 feet = {}) {
        SceneObject& o = scene.CreateObject("Enemy");
        o.SetTag("Enemy");
        o.SetLayer(kEnemyLayer);
        o.transform().SetPosition(feet + Vector3(0, 1, 0));
        scene.CreateObject("Model", &o.transform());
        auto& agent = o.AddComponent<NavMeshAgent>();
        // Must match the 1 m added to the feet above, so that the agent keeps the transform at the
        // height it was created with.
        agent.baseOffset = 1;
        agent.speed = 4;
        o.AddComponent<CapsuleCollider>();
        o.AddComponent<Rigidbody>().SetKinematic(true);
        o.AddComponent<Health>().health = 100;
        auto& anim = o.AddComponent<Animator>();
        anim.SetController(w.assets().Load<AnimatorController>("animators/enemy"));
        auto& e = o.AddComponent<EnemyAiTutorial>();
        e.animator = &anim;
        // A mask holds one bit per layer, hence the shift: 1 << 9 = 512 selects the player's
        // layer, while a plain 9 would select layers 0 and 3.
        e.whatIsGround = LayerMask(1u << kGround);
        e.whatIsPlayer = LayerMask(1u << kPlayerLayer);
        e.walkPointRange = 5;
        e.timeBetweenAttacks = 1;
        e.sightRange = 10;
        e.attackRange = 3;
        return e;
    }
    // The body is what lets the enemy throw it: a projectile without one is reported as an error,
    // as a test below shows. It is not kinematic, so it can fly.
    std::shared_ptr<Template> Projectile() {
        auto t = MakeTemplate(w, "Projectile");
        t->root().AddComponent<SphereCollider>().SetRadius(0.1f);
        t->root().AddComponent<Rigidbody>();
        return t;
    }
    // Leaves out objects that are destroyed but still listed. The tests rely on the template
    // itself not being counted, since a single throw must give 1.
    int Count(const char* name) const {
        int n = 0;
        for (auto& o : scene.objects())
            n += o->IsAlive() && o->name() == name;
        return n;
    }
};

} // namespace

TEST(EnemyAiTutorial, RangeTestsChooseBetweenPatrolChaseAttackAndNothing) {
    struct Case {
        const char* what;
        float sight, attack, distance;
    };
    // Each distance is at least 1 away from both ranges. Neither the player's radius of 0.5 nor
    // the enemy's own movement in three frames, at most 4 x 0.06 = 0.24, can change the case. In
    // the last case 5 lies within the attack range of 8 but outside the sight range of 3, so none
    // of the three behaviours applies.
    const Case cases[] = {{"patrol", 6, 3, 8},
                          {"chase", 10, 3, 6},
                          {"attack", 10, 3, 2},
                          {"nothing", 3, 8, 5}}; // between a larger attack range and a smaller sight range
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilt for each case, so that no flag, walk point or projectile carries over from the
        // one before.
        Arena a;
        a.Floor();
        EnemyAiTutorial& e = a.Enemy();
        e.sightRange = c.sight;
        e.attackRange = c.attack;
        e.projectile = a.Projectile();
        SceneObject& player = a.Player({c.distance, 1, 0});
        a.w.StepFrames(3, 0.02f);
        const std::string what = c.what;
        EXPECT_EQ(e.playerInSightRange, c.distance < c.sight);
        EXPECT_EQ(e.playerInAttackRange, c.distance < c.attack);
        EXPECT_EQ(e.walkPointSet, what == "patrol");
        EXPECT_EQ(e.animator->GetBool("walk"), what == "chase");
        EXPECT_EQ(e.animator->GetBool("attack"), what == "attack");
        // Patrolling goes with the idle flag; the walk flag belongs to the chase.
        EXPECT_EQ(e.animator->GetBool("idle"), what == "patrol" || what == "nothing");
        EXPECT_EQ(e.alreadyAttacked, what == "attack");
        EXPECT_EQ(a.Count("Projectile") > 0, what == "attack");
        // An attacking enemy still has a path as well; only the one that does nothing has none.
        EXPECT_EQ(e.agent->hasPath(), what != "nothing");
        if (what == "chase") {
            EXPECT_NEAR(e.agent->destination().x, c.distance, 0.3f);
            EXPECT_GT(e.transform().position().x, 0.01f) << "running to the player";
        }
        if (what == "attack") {
            // The player stands on the +X side, so facing it means facing right.
            EXPECT_LT(Vector3::Angle(e.transform().forward(), Vector3::right()), 1.0f)
                << "turned to the player";
            EXPECT_NEAR(e.transform().forward().y, 0, 1e-4f) << "about the vertical only";
        }
        // This holds for the attack case too, where a projectile has already been thrown: the
        // first throw takes no health.
        EXPECT_EQ(player.GetComponent<Health>()->health, 100) << "no damaging hit yet";
    }
}

TEST(EnemyAiTutorial, PatrolPointOverAHoleIsDiscardedAndRedrawn) {
    Arena a;
    // The enemy on a 4 x 4 pillar; the pit floor lies 10 m below, beyond the 2 m ground test.
    a.Static("Pillar", {0, -0.5f, 0}, {4, 1, 4});
    // Its top is at -10.5 + 0.5 = -10. A walk point at the enemy's height of 1 is tested down to
    // -1, which reaches the pillar's top at 0 but not the pit.
    a.Static("Pit", {0, -10.5f, 0}, {40, 1, 40});
    EnemyAiTutorial& e = a.Enemy();
    // More than the pillar's half width of 2, so that draws can land over the pit.
    e.walkPointRange = 5;
    // Needed although it is far out of range, because an enemy that has found no player does not
    // patrol at all.
    a.Player({30, -9, 0});
    int rejected = 0;
    Vector3 previous;
    // The limit of 300 frames ends the test with a failure below if no point is ever accepted.
    for (int i = 0; i < 300 && !e.walkPointSet; ++i) {
        a.w.Frame(0.02f);
        if (e.walkPointSet) break;
        ++rejected;
        // A rejected point stays readable in walkPoint. It must lie off the pillar on at least one
        // axis, as a point with both x and z within 2 has ground below it.
        EXPECT_TRUE(std::fabs(e.walkPoint.x) > 2 || std::fabs(e.walkPoint.z) > 2)
            << "rejected over the pillar";
        EXPECT_NE(e.walkPoint, previous) << "a new draw each frame";
        previous = e.walkPoint;
    }
    ASSERT_TRUE(e.walkPointSet);
    // At least one draw must have missed the pillar, or the hole would not have been tested.
    EXPECT_GT(rejected, 0);
    EXPECT_LE(std::fabs(e.walkPoint.x), 2.0f);
    EXPECT_LE(std::fabs(e.walkPoint.z), 2.0f);
    EXPECT_NEAR(e.walkPoint.y, e.transform().position().y, 1e-4f) << "at the enemy's height";
}

TEST(EnemyAiTutorial, EveryAttackThrowsButOnlyEveryNthDamages) {
    Arena a;
    a.Floor();
    EnemyAiTutorial& e = a.Enemy();
    e.projectile = a.Projectile();
    e.timeBetweenAttacks = 0.125f; // 4 attacks of a 1/32 s frame each until the timer runs out
    auto& sound = e.object().AddComponent<AudioSource>();
    sound.playOnAwake = false;
    sound.SetClip(a.w.assets().Load<AudioClip>("sounds/attack"));
    e.attackSound = &sound;
    SceneObject& player = a.Player({2, 1, 0}, 1000);
    Health& h = *player.GetComponent<Health>();
    // 1/32 and 0.125 are exact in binary, so four frames add up to the timer's length without
    // rounding.
    const float dt = 1.0f / 32;
    a.w.Frame(dt);
    ASSERT_EQ(a.Count("Projectile"), 1) << "the first attack throws at once";
    // The first throw is silent; the sound must be playing by the end, after a damaging hit.
    EXPECT_FALSE(sound.isPlaying());
    std::vector<int> hitsAt; // attack numbers of the damaging hits
    int attacks = 1;
    for (int i = 0; i < 200 && attacks < 12; ++i) {
        // Health is compared across a single frame, so a loss is booked to the number of throws
        // made by the end of that frame.
        float before = h.health;
        a.w.Frame(dt);
        // Each attack leaves one projectile in the scene, so counting them gives the number of
        // attacks so far.
        attacks = a.Count("Projectile");
        if (h.health < before) {
            EXPECT_EQ(before - h.health, 25);
            hitsAt.push_back(attacks);
        }
    }
    EXPECT_EQ(hitsAt, (std::vector<int>{4, 8, 12}));
    EXPECT_TRUE(sound.isPlaying());
    // Logged once for each of the three damaging hits, not for each throw.
    EXPECT_EQ(a.w.Count(LogLevel::Info, "Run 1"), 3);
    // The projectiles fly off forwards (towards the player) and up.
    SceneObject* first = a.scene.Find("Projectile");
    ASSERT_NE(first, nullptr);
    EXPECT_GT(first->transform().position().x, 1);
}

TEST(EnemyAiTutorial, ContactsLogAndOnlyThePlayerTakesDamage) {
    Arena a;
    a.Floor();
    EnemyAiTutorial& e = a.Enemy();
    // An empty mask matches no layer. Attacks are thereby ruled out, and the health lost below can
    // only come from contact.
    e.whatIsPlayer = LayerMask(0); // never in range: it only patrols on the spot
    // With a range of 0 the walk point is the enemy's own place, so it stays under the falling
    // boxes.
    e.walkPointRange = 0;
    // Drops a box with a free body from above the enemy. The two calls differ only in name and
    // tag, so a different outcome cannot come from shape, layer or health.
    auto drop = [&](const char* name, const char* tag, float x) -> Health& {
        SceneObject& o = a.scene.CreateObject(name);
        o.SetTag(tag);
        o.transform().SetPosition({x, 3, 0});
        o.AddComponent<BoxCollider>().SetSize({0.6f, 0.6f, 0.6f});
        o.AddComponent<Rigidbody>();
        Health& h = o.AddComponent<Health>();
        h.health = 100;
        return h;
    };
    Health& crate = drop("Crate", "Physics", 0);
    // 1.2 s, ample for the short fall onto the enemy. Nothing is tagged "Player" yet, so this also
    // shows that contacts are logged before the enemy has found a player.
    a.w.StepFrames(60, 0.02f);
    // At least one, since a box can bounce and touch the enemy more than once.
    EXPECT_GE(a.w.Count(LogLevel::Info, "Stuff 2"), 1);
    EXPECT_EQ(a.w.Count(LogLevel::Info, "stuff 64"), 0);
    EXPECT_EQ(crate.health, 100);
    // Cleared away so that it cannot block the second box or add contacts to the count taken next.
    a.scene.Destroy(crate.object());
    const int before = a.w.Count(LogLevel::Info, "Stuff 2");
    Health& player = drop("Player", "Player", 0);
    a.w.StepFrames(60, 0.02f);
    EXPECT_GT(a.w.Count(LogLevel::Info, "Stuff 2"), before);
    // Exactly one damaging contact in the whole fall, which takes 25 of the 100.
    EXPECT_EQ(a.w.Count(LogLevel::Info, "stuff 64"), 1);
    EXPECT_EQ(player.health, 75);
}

TEST(EnemyAiTutorial, DiesIntoItsDeadBodyOnceThePlayerIsFound) {
    Arena a;
    a.Floor();
    EnemyAiTutorial& e = a.Enemy({3, 0, 0});
    auto body = MakeTemplate(a.w, "Dead Body");
    e.deadBodyTemplate = body;
    // Turned away from the default, so a body created without the enemy's rotation would be 90
    // degrees off.
    e.transform().SetRotation(Quaternion::Euler({0, 90, 0}));
    SceneObject& player = a.Player({-10, 1, 0});
    player.SetTag("Enemy"); // AI switched off: the enemy never finds it
    e.GetComponent<Health>()->health = 0;
    // The health is already 0 in these frames, yet the enemy stays: looking for the player comes
    // before the check for death.
    a.w.StepFrames(5, 0.02f);
    // A Ref turns empty when its object is destroyed, so it can still be tested afterwards, unlike
    // the plain reference e.
    Ref<SceneObject> enemy(e.object());
    EXPECT_TRUE(enemy) << "does nothing at all without a player";
    EXPECT_FALSE(e.player);
    player.SetTag("Player");
    // Has to be read before the next frame, which destroys the enemy and leaves e unusable.
    const Vector3 at = e.transform().position();
    a.w.Frame(0.02f);
    EXPECT_FALSE(enemy);
    SceneObject* dead = a.scene.Find("Dead Body");
    ASSERT_NE(dead, nullptr);
    EXPECT_NEAR(Vector3::Distance(dead->transform().position(), at + Vector3(0, 1, 0)), 0, 1e-4f)
        << "one unit above";
    EXPECT_LT(Quaternion::Angle(dead->transform().rotation(), Quaternion::Euler({0, 90, 0})), 0.5f);
    EXPECT_EQ(a.Count("Dead Body"), 1);

    // One that found the player keeps it after the player is retagged.
    EnemyAiTutorial& other = a.Enemy({0, 0, 8});
    a.w.Frame(0.02f);
    EXPECT_EQ(other.player.get(), &player.transform());
    player.SetTag("Enemy");
    a.w.Frame(0.02f);
    // A player once found is held by reference and its tag is not looked at again, so switching
    // the AI off does not reach this enemy.
    EXPECT_EQ(other.player.get(), &player.transform());
}

TEST(EnemyAiTutorial, ProjectileWithoutABodyIsReportedAndTheCoolDownStillHolds) {
    Arena a;
    a.Floor();
    EnemyAiTutorial& e = a.Enemy();
    // This template is given no components, so the thrown copy has no body to push.
    e.projectile = MakeTemplate(a.w, "Pebble");
    a.Player({2, 1, 0});
    // 0.2 s in all, well inside the cool-down of 1 s.
    a.w.StepFrames(10, 0.02f);
    EXPECT_EQ(a.w.Claim(LogLevel::Error, "has no Rigidbody"), 1);
    // The copy is created even though it cannot be thrown, and the error does not skip the
    // cool-down, or there would be more than one.
    EXPECT_EQ(a.Count("Pebble"), 1) << "one attack per cool-down";
}

TEST(AICharacter, FollowsOrAvoidsThePlayerAndIgnoresItWhenTaggedEnemy) {
    for (AIBehaviour mode : {AIBehaviour::Follow, AIBehaviour::Avoid}) {
        SCOPED_TRACE(int(mode));
        Arena a;
        a.Floor();
        SceneObject& npc = a.scene.CreateObject("Npc");
        npc.transform().SetPosition({0, 1, 0});
        auto& agent = npc.AddComponent<NavMeshAgent>();
        agent.baseOffset = 1;
        agent.speed = 4;
        auto& ai = npc.AddComponent<AICharacter>();
        ai.behaviour = mode;
        // The player starts 6 away: too far for a follower, which closes in to about 2, and too
        // near for an avoider, which backs off to about 8.
        ai.followDistance = 2;
        ai.safeDistance = 8;
        SceneObject& player = a.Player({6, 1, 0});
        auto distance = [&] {
            return Vector3::Distance(npc.transform().position(), player.transform().position());
        };
        // 3 s at speed 4 allow up to 12 units, while about 4 are needed to follow and 2 to avoid.
        a.w.StepFrames(150, 0.02f);
        EXPECT_EQ(ai.target.get(), &player.transform());
        if (mode == AIBehaviour::Follow)
            EXPECT_LT(distance(), 2.5f);
        else
            EXPECT_GE(distance(), 7.9f);

        // The AI toggle tags the player "Enemy": no longer the player; the character stops where it is.
        auto& toggle = a.scene.CreateObject("AI Toggle").AddComponent<DisableAI>();
        toggle.player = &player;
        toggle.DisableAIButton();
        // Puts the player where a character that still reacted would have to move: far off for the
        // follower, one unit away for the avoider.
        player.transform().SetPosition(
            mode == AIBehaviour::Follow ? Vector3(-6, 1, 6) : npc.transform().position() + Vector3(1, 0, 0));
        // One frame for the new tag to take effect before the resting place is noted.
        a.w.Frame(0.02f);
        const Vector3 held = npc.transform().position();
        a.w.StepFrames(50, 0.02f);
        // Unlike EnemyAiTutorial, this character lets go of its target as soon as the tag changes.
        EXPECT_FALSE(ai.target);
        // The slack allows for a little drift; at speed 4 a character still under way could cover
        // up to 4 units in this second.
        EXPECT_LT(Vector3::Distance(npc.transform().position(), held), 0.3f);
        // Tagged "Player" again: it reacts again.
        toggle.EnableAIButton();
        // Now the way is longer: the follower has about 9.7 units to go, from near (4, 1, 0)
        // towards (-6, 1, 6), and the avoider about 7, both within the 12 that 3 s allow.
        a.w.StepFrames(150, 0.02f);
        if (mode == AIBehaviour::Follow)
            EXPECT_LT(distance(), 2.5f);
        else
            EXPECT_GE(distance(), 7.9f);
    }
}
