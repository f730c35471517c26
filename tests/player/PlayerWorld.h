/*
 * Builds a world in which a test can fire a weapon after a few calls. The PlayerWorld constructor
 * sets up the services, overlay, floor and shared trail. MakeWeapon then turns a WeaponSetup into
 * a weapon template, and MakePlayer builds the player's template around such weapons, instantiates
 * it and keeps pointers to the copy's components. Changes to a weapon template must therefore come
 * before MakePlayer. After that the test steps frames, with input coming through the InputFeed
 * where it needs touches or mouse moves.
 */
#pragma once
// A small sandbox for the player's components: the game world with a pool service, the ammo label, the
// touch overlay (virtual buttons and the slot switcher), a floor, and a player built from a template in
// code (capsule, Controller, WeaponManager, Health, playerTools, head, main and weapon cameras, weapon
// mount). Weapons are templates made in code with the shipped weapon animator.
#include "common/Health.h"
#include "platform/engine/anim/Animation.h"
#include "platform/engine/audio/Audio.h"
#include "platform/engine/audio/null/NullAudio.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/ui/Ui.h"
#include "platform/touch.h"
#include "player/controller/Controller.h"
#include "player/controller/WeaponAnimationEventHandler.h"
#include "player/equipment/WeaponManager.h"
#include "player/feedback/CameraShaker.h"
#include "player/feedback/WeaponInfoUI.h"
#include "player/tools/playerTools.h"
#include "player/weapon/Weapon.h"
#include "player/weapon/WeaponLayerMask.h"
#include "services/audio/WorldAudioPool.h"
#include "services/pool/PoolSystem.h"
#include "tests/support/GameWorld.h"
#include <functional>
#include <gtest/gtest.h>

namespace propyard::test {

// Feeds the engine's input at the start of every frame (after the input reset, before any component).
class InputFeed : public EngineModule {
public:
    explicit InputFeed(Engine& e) : m_engine(e) {}
    // The function stays installed and runs again in each frame until it is replaced or set to
    // nullptr.
    std::function<void(Input&)> feed;
    void BeginFrame() override {
        if (feed) feed(m_engine.input());
    }

private:
    Engine& m_engine;
};

// What a test may vary about a weapon; MakeWeapon fills in the rest. Tests name just the fields
// they change, and C++ wants such designated initialisers in the order declared here, so moving a
// field can break callers.
struct WeaponSetup {
    std::string name = "Rifle";
    TriggerType trigger = TriggerType::Auto;
    WeaponType type = WeaponType::Raycast;
    float fireRate = 0.1f;
    float reloadTime = 0.5f;
    int clipSize = 4;
    int ammoType = 1;
    int damage = 25;
    int pellets = 1;
    float spread = 0;
    bool trail = true;
    bool animator = true;
};

class PlayerWorld : public GameWorld {
public:
    PlayerWorld() {
        feedModule = &AddModule(std::make_unique<InputFeed>(*this));
        scene().CreateObject("Pool").AddComponent<PoolSystem>();
        scene().CreateObject("Weapon Info").AddComponent<WeaponInfoUI>();
        std::string error;
        overlay = assets().Load<Template>("resources/UI/TouchOverlay", &error);
        EXPECT_TRUE(overlay) << error;
        if (overlay) scene().Instantiate(*overlay);
        SceneObject& floor = scene().CreateObject("Floor");
        // The box is 1 high and centred at -0.5, so its top face lies at y = 0, the ground level
        // the tests count on.
        floor.transform().SetPosition({0, -0.5f, 0});
        floor.AddComponent<BoxCollider>().SetSize({200, 1, 200});
        trail = MakeTemplate(*this, "Trail");
        LineRenderer& line = trail->root().AddComponent<LineRenderer>();
        line.SetPositionCount(2);
    }

    // A weapon template: Weapon, WeaponLayerMask, animator and audio source on the root, a "Model"
    // child and a muzzle half a unit ahead.
    std::shared_ptr<Template> MakeWeapon(const WeaponSetup& s) {
        // Works on the template only: no weapon appears in the scene until a player that carries
        // it is instantiated. A test can still adjust the returned template, for example to set a
        // projectile or balloon prefab.
        auto t = MakeTemplate(*this, s.name);
        SceneObject& root = t->root();
        Weapon& w = root.AddComponent<Weapon>();
        w.triggerType = s.trigger;
        w.weaponType = s.type;
        w.fireRate = s.fireRate;
        w.clipSize = s.clipSize;
        w.ammoType = s.ammoType;
        w.damage = s.damage;
        w.advancedSettings.projectilePerShot = s.pellets;
        w.advancedSettings.spreadAngle = s.spread;
        if (s.trail) w.PrefabRayTrail = trail;
        WeaponLayerMask& mask = root.AddComponent<WeaponLayerMask>();
        // All layers but three: the shifts make one bit for each, the ORs join them and ~ inverts
        // the lot, so layer 2 clears the bit of value 4. Leaving out both the walking and the
        // flying layer covers the controller in either mode.
        mask.layerMask =
            LayerMask(~(1u << Controller::kWalkingLayer | 1u << Controller::kFlyingLayer | 1u << 2));
        if (s.animator) {
            std::string error;
            auto controller = assets().Load<AnimatorController>("animators/weapon", &error);
            EXPECT_TRUE(controller) << error;
            root.AddComponent<Animator>().SetController(controller);
            root.AddComponent<WeaponAnimationEventHandler>();
        }
        AudioSource& source = root.AddComponent<AudioSource>();
        source.playOnAwake = false;
        w.FireAudioClip = assets().Load<AudioClip>("sounds/gunshot_rifle");
        w.ReloadAudioClip = assets().Load<AudioClip>("sounds/reload");
        // The state lengths follow fireRate and reloadTime through the speed parameters.
        w.FireAnimationClip = assets().Load<AnimationClip>("animations/weapon_fire");
        w.ReloadAnimationClip = assets().Load<AnimationClip>("animations/weapon_reload");
        w.reloadTime = s.reloadTime;
        t->prototypes().CreateObject("Model", &root.transform());
        SceneObject& muzzle = t->prototypes().CreateObject("Muzzle", &root.transform());
        muzzle.transform().SetLocalPosition({0, 0, 0.5f});
        w.EndPoint = &muzzle.transform();
        return t;
    }

    // The player at `position`, facing +z, carrying `weapons` with `ammo`.
    SceneObject& MakePlayer(std::vector<AssetRef<Template>> weapons, std::vector<AmmoInventoryEntry> ammo,
                            Vector3 position = {0, 1, 0}) {
        // Kept as a member so that a test can instantiate a second player from it after the first
        // is gone. Another MakePlayer call replaces it, along with the pointers set at the end.
        playerTemplate = MakeTemplate(*this, "FirstPersonControllerFinal");
        Scene& p = playerTemplate->prototypes();
        SceneObject& root = playerTemplate->root();
        root.SetTag("Player");
        root.AddComponent<CharacterController>();
        root.AddComponent<Health>().health = 100;
        root.AddComponent<playerTools>();
        SceneObject& head = p.CreateObject("Head", &root.transform());
        // Each part hangs from the one before: head, main camera, weapon camera, mount. The weapon
        // thus follows the view. With the root at (0, 1, 0) and no turn, the eye is at y = 1.7 and
        // the mount at (0.25, 1.45, 0.4).
        head.transform().SetLocalPosition({0, 0.7f, 0});
        SceneObject& cam = p.CreateObject("Main Camera", &head.transform());
        cam.SetTag("MainCamera");
        Camera& main = cam.AddComponent<Camera>();
        cam.AddComponent<CameraShaker>();
        SceneObject& wcam = p.CreateObject("Weapon Camera", &cam.transform());
        Camera& weaponCam = wcam.AddComponent<Camera>();
        weaponCam.depth = 1;
        // Clearing depth alone keeps the main camera's picture, and the weapon drawn over it isn't
        // hidden by walls that are nearer.
        weaponCam.clearFlags = CameraClearFlags::Depth;
        SceneObject& mount = p.CreateObject("Weapon Position", &wcam.transform());
        mount.transform().SetLocalPosition({0.25f, -0.25f, 0.4f});
        SceneObject& steps = p.CreateObject("Footsteps", &root.transform());
        steps.AddComponent<AudioSource>().playOnAwake = false;
        RandomPlayer& footsteps = steps.AddComponent<RandomPlayer>();
        footsteps.Clips = {assets().Load<AudioClip>("sounds/footstep_1")};

        WeaponManager& m = root.AddComponent<WeaponManager>();
        m.startingWeapons = std::move(weapons);
        m.startingAmmo = std::move(ammo);
        m.WeaponPosition = &mount.transform();
        Controller& c = root.AddComponent<Controller>();
        c.MainCamera = &main;
        c.WeaponCamera = &weaponCam;
        c.CameraPosition = &head.transform();
        c.FootstepPlayer = &footsteps;
        c.JumpingAudioCLip = assets().Load<AudioClip>("sounds/jump");
        c.LandingAudioClip = assets().Load<AudioClip>("sounds/land");
        m.controller = &c;
        // Optional, and read only here: a test that wants a dead body must set `deadBody` before
        // it calls MakePlayer.
        if (deadBody) c.deadPrefab = deadBody;

        SceneObject& player = scene().Instantiate(*playerTemplate, position, Quaternion::identity());
        // Taken from the instance in the scene, not from the template it was copied from. These
        // pointers don't follow a respawn: once this player is destroyed they must not be used.
        controller = player.GetComponent<Controller>();
        manager = player.GetComponent<WeaponManager>();
        health = player.GetComponent<Health>();
        tools = player.GetComponent<playerTools>();
        return player;
    }

    // A static box with a Health, centred at `position`.
    SceneObject& MakeTarget(std::string name, Vector3 position, Vector3 size = {1, 1, 1}, float hp = 100) {
        SceneObject& o = scene().CreateObject(std::move(name));
        o.transform().SetPosition(position);
        o.AddComponent<BoxCollider>().SetSize(size);
        o.AddComponent<Health>().health = hp;
        return o;
    }

    Weapon* Current() const { return manager ? manager->CurrentWeapon() : nullptr; }
    std::string AmmoLabel() {
        Text* t = touch().AmmoText();
        // A missing label gives its own text, so it can't be mistaken for an empty one.
        return t ? t->text : std::string("<no label>");
    }
    // Counts the recorded plays whose clip name contains `clip`: "gunshot" finds "gunshot_rifle",
    // and an empty string matches each record. If the engine's audio isn't the NullAudio kind,
    // there is no record to read and the count is 0.
    size_t Played(std::string_view clip) {
        size_t n = 0;
        if (NullAudio* a = audio().nullAudio())
            for (const PlayRecord& r : a->played())
                n += r.clipName.find(clip) != std::string::npos;
        return n;
    }
    void Step(int frames = 1, float dt = 0.02f) { StepFrames(frames, dt); }

    InputFeed* feedModule = nullptr;
    std::shared_ptr<Template> overlay, trail, playerTemplate, deadBody;
    Controller* controller = nullptr;
    WeaponManager* manager = nullptr;
    Health* health = nullptr;
    playerTools* tools = nullptr;
};

} // namespace propyard::test
