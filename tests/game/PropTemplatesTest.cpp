// Every prop and ball template the sandbox spawns is what its tag "Physics" promises the player: the
// physics gun grabs it, the tool gun's WELD picks it and the REMOVER takes it, wherever on its
// colliders the crosshair lies (compound props keep their colliders on untagged parts).
#include <algorithm>
#include <filesystem>
#include <optional>
#include "player/equipment/WeaponManager.h"
#include "player/tools/playerTools.h"
#include "player/weapon/Weapon.h"
#include "sandbox/modes/GunModeSwitch.h"
#include "sandbox/physics_gun/PhysicsGunInteractionBehavior.h"
#include "tests/support/SandboxScene.h"

using namespace propyard;
using namespace propyard::test;

namespace {

const Vector3 kAt{-10, 0.8f, -22}; // open ground 4 m ahead of the player

// The templates below resources/Props, as asset paths ("resources/Props/Balls/BeachBall").
std::vector<std::string> PropTemplates() {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    const fs::path root = fs::path(DataRoot()) / "resources" / "Props";
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().extension() == ".json")
            out.push_back((fs::path("resources/Props") / fs::relative(entry.path(), root)).replace_extension().generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(PropTemplates, EveryPropIsGrabbedWeldedAndRemovedWhereverItIsAimedAt) {
    const std::vector<std::string> templates = PropTemplates();
    ASSERT_GE(templates.size(), 12u); // nine props and three balls
    Sandbox s("10 key 5 down\n11 key 5 up\n"); // the tool gun
    s.Named("Enemy").SetActive(false); // nobody walks into the line of fire
    s.Until(40);
    Controller& player = s.player();
    player.transform().SetPosition({-10, 1, -26}); // open ground, facing +z
    player.m_HorizontalAngle = 0;
    Weapon& toolGun = *player.weaponManager->CurrentWeapon();
    ASSERT_EQ(toolGun.object().name(), "ToolGun");
    GunModeSwitch& modes = *player.GetComponent<GunModeSwitch>();
    auto& gun = *modes.physicsGun->GetComponent<PhysicsGunInteractionBehavior>();
    auto shootAt = [&](Vector3 point) {
        s.LookAt(point);
        s.w.Press("Fire");
        s.w.StepFrames(2, Sandbox::kDt);
        s.w.Release("Fire");
        s.w.StepFrames(40, Sandbox::kDt); // the fire animation ends
    };

    for (const std::string& path : templates) {
        SCOPED_TRACE(path);
        std::string error;
        auto t = s.w.assets().Load<Template>(path, &error);
        ASSERT_TRUE(t) << error;
        Ref<SceneObject> prop = &s.w.scene().Instantiate(*t, kAt, Quaternion::identity());
        EXPECT_EQ(prop->tag(), "Physics");
        // Aimed at the centre of each of its colliders in turn, the prop put back and settled first.
        auto part = [&](size_t i) {
            prop->transform().SetPositionAndRotation(kAt, Quaternion::identity());
            if (Rigidbody* body = prop->GetComponent<Rigidbody>()) body->SetVelocity({});
            s.w.StepFrames(30, Sandbox::kDt);
            std::vector<Collider*> colliders;
            prop->GetComponentsInChildren<Collider>(colliders);
            return i < colliders.size() ? std::optional(colliders[i]->bounds().center) : std::nullopt;
        };
        ASSERT_TRUE(part(0));
        for (size_t i = 0; std::optional<Vector3> at = part(i); ++i) {
            s.Tap("FirstPersonControllerFinal/HUD/Weld");
            shootAt(*at);
            EXPECT_EQ(toolGun.wItem1.get(), prop.get()) << "WELD picks it at collider " << i;
            toolGun.wItem1 = nullptr;

            modes.ShowPhysicsGun();
            s.LookAt(*at);
            s.w.Press("Fire");
            s.w.StepFrames(2, Sandbox::kDt);
            EXPECT_EQ(gun.CurrentGrabbedTransform(), &prop->transform()) << "the physics gun grabs it at collider " << i;
            s.w.Release("Fire");
            s.w.StepFrames(2, Sandbox::kDt);
            modes.ShowWeapons();
        }
        s.Tap("FirstPersonControllerFinal/HUD/Remover");
        shootAt(*part(0));
        EXPECT_FALSE(prop) << "the REMOVER takes it";
        if (prop) s.w.scene().Destroy(*prop);
        s.w.StepFrames(1, Sandbox::kDt);
    }
    s.w.lines(); // the tool gun's information lines
    s.w.CheckLog();
}

// The bus is a prop too: the physics gun takes it by its body (at 4000 kg it hardly follows the
// view, but it is held, turned and frozen like any prop, and the beam no longer passes through it to
// whatever stands behind), and each wheel by itself (a body of its own on a joint).
TEST(PropTemplates, ThePhysicsGunTakesTheBusByItsBodyAndItsWheels) {
    Sandbox s("");
    s.Named("Enemy").SetActive(false);
    s.Until(40);
    Controller& player = s.player();
    player.transform().SetPosition({-10, 1, -26});
    player.m_HorizontalAngle = 0;
    GunModeSwitch& modes = *player.GetComponent<GunModeSwitch>();
    auto& gun = *modes.physicsGun->GetComponent<PhysicsGunInteractionBehavior>();
    modes.ShowPhysicsGun();
    std::string error;
    auto t = s.w.assets().Load<Template>("resources/Vehicles/Bus", &error);
    ASSERT_TRUE(t) << error;
    // Side on, 9 m ahead, its right side (x) towards the player.
    Ref<SceneObject> bus = &s.w.scene().Instantiate(*t, {-10, 0.8f, -17}, Quaternion::AngleAxis(90, {0, 1, 0}));
    bus->SetName("Test Bus"); // the sandbox has a bus of its own
    s.w.StepFrames(60, Sandbox::kDt);
    // At the part's side facing the player (a wheel stands out of the body's side).
    auto grabAt = [&](const char* part) {
        const Bounds b = bus->transform().Find(part)->object().GetComponent<Collider>()->bounds();
        s.LookAt({b.center.x, b.center.y, b.min().z + 0.2f * b.extents.z});
        s.w.Press("Fire");
        s.w.StepFrames(2, Sandbox::kDt);
        return gun.CurrentGrabbedTransform();
    };
    EXPECT_EQ(grabAt("Body"), &bus->transform()) << "by its body";
    s.w.Release("Fire");
    s.w.StepFrames(60, Sandbox::kDt);
    EXPECT_EQ(grabAt("Wheel Front Right"), bus->transform().Find("Wheel Front Right")) << "by a wheel";
    s.w.Release("Fire");
    s.w.StepFrames(2, Sandbox::kDt);
    s.w.lines();
    s.w.CheckLog();
}
