/*
 * Runs trigger volumes and the respawn button in a world with physics, stepping it frame by frame.
 * Tests put objects into or out of a volume by writing their transforms, and frames must run after
 * each move because entering, staying and leaving are noticed only during a step. Outcomes are
 * read from health, positions, log lines and the number of living objects of a name. The first
 * tests build their scenes in code through the helper struct, while the last one plays the same
 * mechanics through templates loaded from the asset data.
 */
#include <gtest/gtest.h>
#include "common/Health.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/ui/Ui.h"
#include "sandbox/triggers/DamageOnTrigger.h"
#include "sandbox/triggers/KillTrigger.h"
#include "sandbox/triggers/Respawn.h"
#include "sandbox/triggers/Teleport.h"
#include "tests/support/GameWorld.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// At this step 50 frames make one second, so runs of 60 and 150 frames last 1.2 and 3 seconds.
constexpr float kStep = 0.02f;

void ExpectAt(const SceneObject* o, Vector3 p, float eps = 1e-3f) {
    ASSERT_NE(o, nullptr);
    const Vector3 at = o->transform().position();
    EXPECT_NEAR(at.x, p.x, eps);
    EXPECT_NEAR(at.y, p.y, eps);
    EXPECT_NEAR(at.z, p.z, eps);
}

// The world must be declared before the scene reference that is taken from it. The helpers return
// references into that scene, which become unusable once the object is destroyed.
struct Sandbox {
    GameWorld w;
    Scene& scene = w.scene();

    SceneObject& Player(Vector3 at, float health = 100) {
        SceneObject& p = scene.CreateObject("FirstPersonControllerFinal");
        p.SetTag("Player");
        p.transform().SetPosition(at);
        p.AddComponent<CharacterController>();
        p.AddComponent<Health>().health = health;
        return p;
    }
    // Returns the added component rather than its object, so a test can fill in the settings
    // directly. These are set before the first frame runs.
    template <class T> T& Volume(const char* name, Vector3 at, Vector3 size) {
        SceneObject& v = scene.CreateObject(name);
        v.transform().SetPosition(at);
        auto& box = v.AddComponent<BoxCollider>();
        box.SetSize(size);
        box.SetTrigger(true);
        return v.AddComponent<T>();
    }
    // Without gravity the ball stays where it is put, which lets a test hold it inside or outside
    // a volume for as long as it likes.
    SceneObject& Ball(Vector3 at, bool gravity = true) {
        SceneObject& b = scene.CreateObject("Ball");
        b.transform().SetPosition(at);
        b.AddComponent<SphereCollider>().SetRadius(0.25f);
        b.AddComponent<Rigidbody>().SetUseGravity(gravity);
        return b;
    }
    // The alive check leaves out objects that are destroyed but still listed in the scene.
    int Named(std::string_view name) const {
        int n = 0;
        for (auto& o : scene.objects()) n += o->IsAlive() && o->name() == name;
        return n;
    }
};

} // namespace

TEST(Triggers, EveryEntryIntoADamageVolumeTakesItsDamage) {
    Sandbox s;
    s.Volume<DamageOnTrigger>("Lava", {0, 0, 10}, {2, 2, 2});
    SceneObject& player = s.Player({0, 0, 0}, 50);
    SceneObject& ball = s.Ball({3, 0, 10}, false); // no Health: ignored
    for (int i = 0; i < 3; ++i) {
        player.transform().SetPosition({0, 0, 10});
        ball.transform().SetPosition({0.2f, 0, 10});
        s.w.StepFrames(5, kStep); // staying inside does no further harm
        // Both objects must be seen outside for the next placement to count as a new entry, hence
        // the frames after moving them away.
        player.transform().SetPosition({0, 0, 0});
        ball.transform().SetPosition({3, 0, 10});
        s.w.StepFrames(2, kStep);
    }
    // Each entry takes 25, so 50 goes to 25, 0 and then -25. Damage per frame spent inside would
    // give a far lower value.
    EXPECT_FLOAT_EQ(player.GetComponent<Health>()->health, -25) << "no lower bound";
    // The line is logged once for each damaging entry. The ball enters three times as well and
    // adds none.
    EXPECT_EQ(s.w.Count(LogLevel::Info, "Run 1"), 3);
}

TEST(Triggers, ABallDroppedIntoAKillVolumeKillsThePlayer) {
    Sandbox s;
    auto body = MakeTemplate(s.w, "Body");
    // The pit covers x 9 to 11 and y -1 to 1, and the player stands ten units away. What enters
    // need not be the player for the player to die.
    auto& kill = s.Volume<KillTrigger>("Pit", {10, 0, 0}, {2, 2, 2});
    SceneObject& player = s.Player({0, 1, 0});
    player.transform().SetRotation(Quaternion::LookRotation(Vector3::right()));
    kill.player = &player;
    kill.ragdoll = body;
    // The lower edge of this ball falls 1.75 units to the pit's top, which takes about 0.6
    // seconds. The second ball falls 2.75 in about 0.75 seconds, so both arrive within the 1.2
    // seconds stepped below.
    s.Ball({10, 3, 0});
    s.Ball({10.3f, 4, 0}); // enters after the player is gone: nothing more happens
    s.w.StepFrames(60, kStep);
    EXPECT_EQ(s.scene.Find("FirstPersonControllerFinal"), nullptr);
    // The component's handle reads null once its object is destroyed, so it never leads to the
    // dead player.
    EXPECT_EQ(kill.player.get(), nullptr);
    ASSERT_EQ(s.Named("Body"), 1);
    SceneObject* left = s.scene.Find("Body");
    ExpectAt(left, {2, 1, 0}); // two units ahead of the player
    EXPECT_LT(Quaternion::Angle(left->transform().rotation(), Quaternion::LookRotation(Vector3::right())),
              1e-2f);

    // A new player (respawned: an object the volume was not given) dies there as the first one did.
    SceneObject& next = s.Player({0, 1, 5});
    s.Ball({10, 3, 0});
    s.w.StepFrames(60, kStep);
    EXPECT_EQ(kill.player.get(), nullptr);
    EXPECT_EQ(s.scene.Find("FirstPersonControllerFinal"), nullptr) << "the new player is gone too";
    // The first body is still there, so the second death brings the count to two.
    EXPECT_EQ(s.Named("Body"), 2);
}

TEST(Triggers, AKillVolumeWithoutABodyTemplateWarnsOnceAndLeavesThePlayer) {
    Sandbox s;
    auto& kill = s.Volume<KillTrigger>("Pit", {10, 0, 0}, {2, 2, 2});
    SceneObject& player = s.Player({0, 0, 0});
    kill.player = &player;
    // The ball starts inside, then leaves and comes back. That makes two entries, and the single
    // warning expected below shows that the second one stays quiet.
    SceneObject& ball = s.Ball({10, 0, 0}, false);
    s.w.StepFrames(2, kStep);
    ball.transform().SetPosition({20, 0, 0});
    s.w.StepFrames(2, kStep);
    ball.transform().SetPosition({10, 0, 0});
    s.w.StepFrames(2, kStep);
    EXPECT_EQ(s.w.Claim(LogLevel::Warning, "KillTrigger has no ragdoll template"), 1);
    // The template is checked before the player is destroyed, so a missing one leaves the same
    // object in place.
    EXPECT_EQ(s.scene.Find("FirstPersonControllerFinal"), &player);
}

TEST(Triggers, TeleportMovesThePlayerEveryStepWhileAnythingIsInside) {
    Sandbox s;
    SceneObject& target = s.scene.CreateObject("Target");
    target.transform().SetPosition({20, 0, 0});
    s.Volume<Teleport>("Portal", {0, 0, 0}, {2, 2, 2}).teleportTarget = &target.transform();
    // This player has no collider, so it cannot set off the volume itself. Only the ball inside
    // does that.
    SceneObject& player = s.scene.CreateObject("FirstPersonControllerFinal"); // away from the volume
    SceneObject& prop = s.Ball({0, 0, 0}, false); // resting inside
    s.w.StepFrames(1, kStep); // finds the player after this frame's step
    // A new position is written before each step and must be overwritten each time. A teleport
    // that acted on entry alone would pass no more than the first round.
    for (int i = 0; i < 4; ++i) {
        player.transform().SetPosition({5, 0, float(i)});
        s.w.StepFrames(1, kStep);
        ExpectAt(&player, {20, 0, 0});
    }
    // Another name is not the player; a new object with the name is found at the next frame.
    player.SetName("Someone");
    player.transform().SetPosition({5, 0, 0});
    s.w.StepFrames(1, kStep); // this frame's step still holds the old reference
    // The step before may have moved the object through the old reference, so it is put back
    // before checking that it is now left alone.
    player.transform().SetPosition({5, 0, 0});
    s.w.StepFrames(1, kStep);
    ExpectAt(&player, {5, 0, 0});
    SceneObject& next = s.scene.CreateObject("FirstPersonControllerFinal");
    // The first frame finds the new player after its physics step, and only the step of the second
    // frame can move it.
    s.w.StepFrames(2, kStep);
    ExpectAt(&next, {20, 0, 0});
    // Nothing inside: nothing moves.
    prop.transform().SetPosition({0, 0, 30});
    // The volume needs a step to notice that the ball has left. Placing the player before that
    // could still get it moved.
    s.w.StepFrames(1, kStep);
    next.transform().SetPosition({5, 0, 0});
    s.w.StepFrames(2, kStep);
    ExpectAt(&next, {5, 0, 0});
}

// The teleporter keeps its find of the player between frames: a destroyed player is let go in the
// frame it dies, the one the respawn button brings is the one moved next.
TEST(Triggers, TeleportFollowsARespawnedPlayer) {
    Sandbox s;
    SceneObject& target = s.scene.CreateObject("Target");
    target.transform().SetPosition({20, 0, 0});
    auto& portal = s.Volume<Teleport>("Portal", {0, 0, 0}, {2, 2, 2});
    portal.teleportTarget = &target.transform();
    auto playerTemplate = MakeTemplate(s.w, "FirstPersonControllerFinal");
    SceneObject& spawn = s.scene.CreateObject("Spawn");
    spawn.SetTag("SpawnPoint");
    spawn.transform().SetPosition({5, 0, 0});
    auto& respawn = s.scene.CreateObject("RespawnButton").AddComponent<Respawn>();
    respawn.playerRespawn = playerTemplate;
    // The respawn component looks up the tagged spawn point at start, so a frame must run before
    // the first press.
    s.w.StepFrames(1, kStep);
    respawn.ButtonPressSpawn();
    s.Ball({0, 0, 0}, false); // resting inside: the player is moved every step
    // One frame to find the new player and one to move it.
    s.w.StepFrames(2, kStep);
    SceneObject* first = s.scene.Find("FirstPersonControllerFinal");
    ExpectAt(first, {20, 0, 0});
    EXPECT_EQ(portal.thePlayer.get(), first);

    s.scene.Destroy(*first);
    // Checked without a frame in between: the handle lets go at the moment of destruction, not at
    // the next search.
    EXPECT_EQ(portal.thePlayer.get(), nullptr);
    respawn.ButtonPressSpawn();
    SceneObject* second = s.scene.Find("FirstPersonControllerFinal");
    ASSERT_NE(second, nullptr);
    // No frame has run since the press, so the new player still stands at the spawn point. This
    // also tells it apart from the first, which was at x = 20.
    ExpectAt(second, {5, 0, 0});
    s.w.StepFrames(2, kStep);
    EXPECT_EQ(portal.thePlayer.get(), second);
    ExpectAt(second, {20, 0, 0});
}

TEST(Triggers, RespawnTwiceMakesTwoPlayersAtTheSpawnPoint) {
    Sandbox s;
    std::string error;
    auto playerTemplate = s.w.assets().Resource<Template>("Player/FirstPersonControllerFinal", &error);
    ASSERT_NE(playerTemplate, nullptr) << error;
    SceneObject& spawn = s.scene.CreateObject("Spawn");
    spawn.SetTag("SpawnPoint");
    // The spawn point is turned by 90 degrees on purpose. The players must still face forward,
    // which shows that only its position is used.
    spawn.transform().SetPositionAndRotation({3, 1, -2}, Quaternion::Euler({0, 90, 0}));
    auto& respawn = s.scene.CreateObject("RespawnButton").AddComponent<Respawn>();
    respawn.playerRespawn = playerTemplate;
    s.w.StepFrames(1, kStep);
    EXPECT_EQ(respawn.spawnPoint.get(), &spawn);
    // A press does not look for an existing player, so two presses leave two.
    respawn.ButtonPressSpawn();
    respawn.ButtonPressSpawn();
    ASSERT_EQ(s.Named("FirstPersonControllerFinal"), 2);
    for (auto& o : s.scene.objects()) {
        if (o->name() != "FirstPersonControllerFinal") continue;
        ExpectAt(o.get(), {3, 1, -2});
        EXPECT_LT(Quaternion::Angle(o->transform().rotation(), Quaternion::identity()), 1e-3f)
            << "facing the world's forward";
        EXPECT_EQ(o->GetComponent<Health>()->health, 100);
    }
    // The spawn point found at start is gone: nothing is created.
    s.scene.Destroy(spawn);
    // The component does not search again for another spawn point, and the press passes without
    // creating anything.
    respawn.ButtonPressSpawn();
    EXPECT_EQ(s.Named("FirstPersonControllerFinal"), 2);
}

// The sandbox's player data: the respawn button brings a player to the spawn point, a kill volume
// leaves the jointed dead body, which falls onto the floor in one piece.
TEST(Triggers, ThePlayerDataArrangementPlaysThroughALife) {
    Sandbox s;
    std::string error;
    // A failed load is reported here but still returns null. The ASSERT after the last load stops
    // the test before a null template is dereferenced.
    auto load = [&](const char* name) {
        auto t = s.w.assets().Resource<Template>(std::string("Player/") + name, &error);
        EXPECT_NE(t, nullptr) << error;
        return t;
    };
    SceneObject& floor = s.scene.CreateObject("Floor");
    floor.transform().SetPosition({0, -0.5f, 0});
    floor.AddComponent<BoxCollider>().SetSize({40, 1, 40});
    // The player carries weapons and reads the touch controls: the scene gives it the services and the
    // overlay that a sandbox scene has.
    auto services = s.w.assets().Resource<Template>("Effects/ImpactServices", &error);
    auto overlay = s.w.assets().Resource<Template>("UI/TouchOverlay", &error);
    ASSERT_TRUE(services && overlay) << error;
    s.scene.Instantiate(*services);
    s.scene.Instantiate(*overlay);
    auto spawnPoint = load("SpawnPoint"), button = load("RespawnButton"), killVolume = load("KillVolume"),
         damageVolume = load("DamageVolume");
    ASSERT_TRUE(spawnPoint && button && killVolume && damageVolume);
    s.scene.Instantiate(*spawnPoint, {0, 0.9f, 0}, Quaternion::identity());
    s.scene.Instantiate(*button);
    SceneObject& pit = s.scene.Instantiate(*killVolume, {0, 1, 8}, Quaternion::identity());
    s.scene.Instantiate(*damageVolume, {0, 1, 4}, Quaternion::identity());
    s.w.StepFrames(1, kStep);

    SceneObject* respawnButton = s.scene.Find("Respawn UI/Respawn");
    ASSERT_NE(respawnButton, nullptr);
    Button* press = respawnButton->GetComponent<Button>();
    ASSERT_NE(press, nullptr);
    // Pressing the UI button rather than calling the respawn component also checks the connection
    // stored in the template.
    press->Press();
    SceneObject* player = s.scene.Find("FirstPersonControllerFinal");
    ExpectAt(player, {0, 0.9f, 0});
    ASSERT_NE(player->GetComponent<Health>(), nullptr);
    // The volume is given its player by hand, because this player did not exist when the volume
    // was instantiated.
    pit.GetComponent<KillTrigger>()->player = player;
    player->transform().SetPosition({0, 0.9f, 4}); // through the damage volume
    s.w.StepFrames(2, kStep);
    // One entry takes 25 from the template's 100, however many of the two frames were spent
    // inside.
    EXPECT_EQ(player->GetComponent<Health>()->health, 75);
    player->transform().SetPosition({0, 0.9f, 7}); // into the pit, facing +z
    s.w.StepFrames(2, kStep);
    EXPECT_EQ(s.scene.Find("FirstPersonControllerFinal"), nullptr);
    SceneObject* body = s.scene.Find("DeadBody");
    // The body appears two units ahead of the player at the same height: z 7 + 2 = 9.
    ExpectAt(body, {0, 0.9f, 9});
    s.w.StepFrames(150, kStep);
    SceneObject* torso = s.scene.Find("DeadBody/Torso");
    SceneObject* head = s.scene.Find("DeadBody/Head");
    ASSERT_TRUE(torso && head);
    // The floor's top is at y = 0, so the lower bound catches a torso that sank through it. The
    // upper bound catches one that hangs near its starting height.
    EXPECT_GT(torso->transform().position().y, 0.05f) << "lying on the floor";
    EXPECT_LT(torso->transform().position().y, 0.6f) << "fallen";
    EXPECT_LT((head->transform().position() - torso->transform().position()).magnitude(), 0.75f)
        << "held by its joint";
    press->Press(); // the next life
    // Exactly one player means that the dead one is gone and the press made one new player.
    EXPECT_EQ(s.Named("FirstPersonControllerFinal"), 1);
    // The damage volume was entered once in the whole run. The respawn and the pit log no damage
    // of their own.
    EXPECT_EQ(s.w.Count(LogLevel::Info, "Run 1"), 1);
}
