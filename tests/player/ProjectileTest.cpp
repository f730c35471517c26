// Projectile weapons and their projectiles: the weapon's own queue, contacts, relaunches, a dry queue.
#include "player/projectile/Projectile.h"
#include "tests/player/PlayerWorld.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// A player holding a launcher whose rockets weigh 0.2 and fly without gravity, so their speed
// comes from the push alone. The projectile prefab is set on the weapon's template before
// MakePlayer instantiates it. The view's pitch is set after the weapon has had 20 frames to come
// up, with one more frame for the muzzle to follow; a negative pitch looks up.
struct Launcher {
    PlayerWorld w;
    std::shared_ptr<Template> projectile, blast;
    Weapon* gun = nullptr;
    explicit Launcher(int clipSize = 4, float pitch = 0, int pellets = 1, float spread = 0) {
        blast = MakeTemplate(w, "Blast");
        projectile = MakeTemplate(w, "Rocket");
        SceneObject& r = projectile->root();
        Rigidbody& body = r.AddComponent<Rigidbody>();
        body.SetMass(0.2f);
        body.SetUseGravity(false);
        r.AddComponent<SphereCollider>().SetRadius(0.1f);
        r.AddComponent<Projectile>().PrefabOnDestruction = blast;
        auto t = w.MakeWeapon({.name = "Launcher",
                               .trigger = TriggerType::Auto,
                               .type = WeaponType::Projectile,
                               .fireRate = 0.1f,
                               .clipSize = clipSize,
                               .pellets = pellets,
                               .spread = spread,
                               .trail = false});
        t->root().GetComponent<Weapon>()->projectilePrefab = projectile;
        w.MakePlayer({t}, {{1, 100}});
        w.Step(20);
        w.controller->m_VerticalAngle = pitch;
        w.Step();
        gun = w.Current();
    }
    std::vector<SceneObject*> Active(std::string_view name) {
        std::vector<SceneObject*> out;
        // Pooled rockets stay in the scene while inactive, and the list may hold objects that are
        // no longer alive, so both are filtered out here.
        for (auto& o : w.scene().objects())
            if (o->IsAlive() && o->name() == name && o->activeSelf()) out.push_back(o.get());
        return out;
    }
    bool Queued(const Projectile* p) const {
        for (auto& q : gun->m_ProjectilePool)
            if (q.get() == p) return true;
        return false;
    }
};

} // namespace

TEST(Projectiles, TheWeaponMakesItsOwnInactiveProjectiles) {
    for (int clip : {2, 6}) {
        Launcher l(clip);
        // A weapon makes at least four: a clip of 2 gives max(4, 2) = 4, a clip of 6 gives 6.
        const size_t expected = size_t(std::max(4, clip));
        EXPECT_EQ(l.gun->projectiles().size(), expected);
        EXPECT_EQ(l.gun->m_ProjectilePool.size(), expected);
        EXPECT_TRUE(l.Active("Rocket").empty());
    }
}

// Each pellet leaves within half the spread angle of the muzzle's forward axis; without spread along it.
TEST(Projectiles, PelletsLeaveWithinHalfTheSpreadOfTheMuzzle) {
    for (float spread : {0.0f, 20.0f}) {
        SCOPED_TRACE(spread);
        // Five pellets from a clip of four: a shot needs as many projectiles as pellets, or a
        // pellet would take back one launched a moment before and fewer than five would be in the
        // air.
        Launcher l(4, -30, 5, spread); // aimed above the floor
        // Pellets leave from one point: as triggers they fly through each other and show their push.
        for (const Ref<Projectile>& p : l.gun->projectiles()) p->GetComponent<SphereCollider>()->SetTrigger(true);
        l.gun->Fire();
        l.w.Step();
        const auto rockets = l.Active("Rocket");
        ASSERT_EQ(rockets.size(), 5u) << "one per pellet";
        const Vector3 forward = l.gun->EndPoint->forward();
        float widest = 0;
        for (SceneObject* r : rockets) {
            const Vector3 v = r->GetComponent<Rigidbody>()->velocity();
            ASSERT_GT(v.magnitude(), 1);
            widest = std::max(widest, Vector3::Angle(v, forward));
        }
        // A spread of 20 allows 10 degrees to either side, a spread of 0 none; the extra 0.05 is
        // for rounding.
        EXPECT_LE(widest, spread * 0.5f + 0.05f);
        if (spread > 0) EXPECT_GT(widest, 0.5f) << "spread out";
    }
}

TEST(Projectiles, AHitOnAWallOneUnitAheadEndsTheFlightAtOnce) {
    Launcher l;
    const Vector3 muzzle = l.gun->GetCorrectedMuzzlePlace();
    SceneObject& wall = l.w.scene().CreateObject("Wall");
    wall.transform().SetPosition(muzzle + Vector3(0, 0, 1.5f)); // its face one unit ahead
    wall.AddComponent<BoxCollider>().SetSize({4, 4, 1});
    l.gun->Fire();
    // No frame has run since Fire, so these checks show the launch happening inside the call: the
    // rocket is active, out of the queue and still at the muzzle.
    ASSERT_EQ(l.Active("Rocket").size(), 1u);
    Projectile* p = l.Active("Rocket")[0]->GetComponent<Projectile>();
    EXPECT_FALSE(l.Queued(p));
    EXPECT_LT(Vector3::Distance(p->transform().position(), muzzle), 1e-3f);
    // Six frames are 0.12 s. The rocket's radius of 0.1 leaves 0.9 units to the wall, so it must
    // average at least 7.5 units per second to arrive in time.
    l.w.Step(6);
    EXPECT_FALSE(p->object().activeSelf());
    EXPECT_EQ(p->m_Rigidbody->velocity(), Vector3());
    EXPECT_EQ(p->m_Rigidbody->angularVelocity(), Vector3());
    ASSERT_FALSE(l.gun->m_ProjectilePool.empty());
    EXPECT_EQ(l.gun->m_ProjectilePool.back().get(), p) << "back at the end of the queue";
    const auto effects = l.Active("Blast");
    ASSERT_EQ(effects.size(), 1u) << "one destruction effect";
    // The effect stands one unit along the projectile's own up axis from where it stopped.
    EXPECT_LT(Vector3::Distance(effects[0]->transform().position(),
                                p->transform().position() + p->transform().up()),
              1e-3f);
}

TEST(Projectiles, ARelaunchStartsFromRestWithTheNewPushOnly) {
    Launcher l;
    l.gun->Fire();
    l.w.Step(3);
    Projectile* p = l.Active("Rocket").at(0)->GetComponent<Projectile>();
    ASSERT_GT(p->m_Rigidbody->velocity().magnitude(), 10);
    // Pushed straight up while still flying forward, so any speed left over would show in x and z.
    // The push of 100 acts for one step of 0.02 s on a mass of 0.2, which gives 100 * 0.02 / 0.2 =
    // 10 units per second.
    p->Launch(*l.gun, Vector3::up(), 100);
    l.w.Step();
    const Vector3 v = p->m_Rigidbody->velocity();
    EXPECT_NEAR(v.y, 100 * 0.02f / 0.2f, 1e-3f) << "the push of one step";
    EXPECT_NEAR(Vector3(v.x, 0, v.z).magnitude(), 0, 1e-3f) << "nothing left of the first flight";
}

TEST(Projectiles, ADryQueueReusesTheOldestFlightAndTheSkyKeepsWhatItGets) {
    Launcher l(4, -30); // aimed above the floor
    std::vector<Projectile*> launched;
    float fifthFromMuzzle = -1;
    l.w.Press("Fire");
    // Fire is held through the reload that a clip of four needs before the fifth shot. The frame
    // limit ends the loop if shots stop coming, and the size check after it then fails.
    for (int i = 0; i < 400 && launched.size() < 5; ++i) {
        const int clip = l.gun->ClipContent();
        l.w.Step();
        if (l.gun->ClipContent() < clip) { // a shot (a reload fills the clip)
            Projectile* newest = nullptr;
            // launchNumber grows with each launch, so the highest one belongs to the shot just
            // fired.
            for (auto& r : l.gun->projectiles())
                if (!newest || r->launchNumber() > newest->launchNumber()) newest = r.get();
            launched.push_back(newest);
            if (launched.size() == 5)
                fifthFromMuzzle =
                    Vector3::Distance(newest->transform().position(), l.gun->GetCorrectedMuzzlePlace());
        }
    }
    l.w.Release("Fire");
    ASSERT_EQ(launched.size(), 5u);
    EXPECT_EQ(launched[4], launched[0]) << "the fifth shot takes back the first flight";
    EXPECT_EQ(launched[0]->launchNumber(), 5u);
    EXPECT_LT(fifthFromMuzzle, 0.05f) << "it started again at the muzzle";
    l.w.Step(100);
    EXPECT_TRUE(l.gun->m_ProjectilePool.empty()) << "nothing comes back from the open sky";
    EXPECT_EQ(l.Active("Rocket").size(), 4u);
}

TEST(Projectiles, AWeaponThatGoesTakesItsProjectilesAlong) {
    Launcher l(4, -30);
    l.gun->Fire();
    l.w.Step();
    // Copied out first, since the weapon and its list are about to go. Of the four Refs the three
    // queued ones must turn false, which leaves one.
    std::vector<Ref<Projectile>> all(l.gun->projectiles().begin(), l.gun->projectiles().end());
    Projectile* flying = l.Active("Rocket").at(0)->GetComponent<Projectile>();
    l.w.scene().Destroy(l.w.controller->object()); // the player dies with its weapons
    l.w.Step();
    int left = 0;
    for (auto& p : all)
        left += bool(p);
    EXPECT_EQ(left, 1) << "the queued ones went with the weapon";
    Ref<Projectile> last = flying;
    flying->m_Rigidbody->SetVelocity({0, -20, 0}); // down onto the floor
    l.w.Step(30);
    EXPECT_FALSE(last) << "the flying one goes when it lands, with no weapon to return to";
    EXPECT_EQ(l.Active("Blast").size(), 1u) << "still leaving its effect";
}
