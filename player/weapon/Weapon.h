#pragma once
// A held weapon, and the tool gun. It owns one clip, turns the trigger that its equipment manager writes
// every frame into shots at most `fireRate` seconds apart, and performs one kind of shot: hitscan rays
// (Raycast), launched physical projectiles (Projectile) or a tool action (ToolGun: weld, balloon,
// remover, chosen by the `playerTools` above the weapon). It reloads from its owner's ammo inventory,
// drives the model's animator ("fire", "reload", "selected", "fireSpeed", "reloadSpeed", "speed",
// "grounded"; states "fire" and "reload" on layer 0) and reads its own state back from the animator's
// current state name, so the fire and reload states decide how long it is busy.
//
// Shots create nothing once the weapon exists: trail lines come from the pool service (16 per trail
// template), trail records live in storage reserved when the weapon is created, projectiles come from
// the weapon's own queue made at creation.
#include "platform/engine.h"
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace propyard {

class AmmoDisplay;
class AnimationClip;
class Animator;
class AudioClip;
class AudioSource;
class Camera;
class Controller;
class LineRenderer;
class Projectile;
class Sprite;
class WeaponLayerMask;
class WeaponManager;
class playerTools;
struct RaycastHit;
template <class T> class TypeBuilder;

enum class TriggerType { Auto = 0, Manual = 1 };
enum class WeaponType { Raycast = 0, Projectile = 1, ToolGun = 2 };
enum class WeaponState { Idle = 0, Firing = 1, Reloading = 2 };

template <> struct EnumNames<TriggerType> {
    static constexpr std::pair<const char*, TriggerType> values[] = {{"Auto", TriggerType::Auto},
                                                                     {"Manual", TriggerType::Manual}};
};
template <> struct EnumNames<WeaponType> {
    static constexpr std::pair<const char*, WeaponType> values[] = {{"Raycast", WeaponType::Raycast},
                                                                    {"Projectile", WeaponType::Projectile},
                                                                    {"ToolGun", WeaponType::ToolGun}};
};
template <> struct EnumNames<WeaponState> {
    static constexpr std::pair<const char*, WeaponState> values[] = {
        {"Idle", WeaponState::Idle}, {"Firing", WeaponState::Firing}, {"Reloading", WeaponState::Reloading}};
};

struct AdvancedSettings {
    float spreadAngle = 0;           // degrees: cone of random spread of each shot
    int projectilePerShot = 1;       // rays or projectiles per trigger pull
    float screenShakeMultiplier = 1; // scales the camera shake of each shot
    static void Describe(TypeBuilder<AdvancedSettings>& b);
};

// One ray of a Raycast shot, as the weapon cast it: from the muzzle (as the player sees it) to `end`;
// `point` and `normal` are the hit's when `hit` is set.
struct RayShot {
    Vector3 start, end;
    bool hit = false;
    Vector3 point, normal;
};

// One visible bullet trail: a pooled two-point line sliding along its own direction until it expires.
struct ActiveTrail {
    Ref<LineRenderer> renderer;
    Vector3 direction;          // unit, from the trail's start to its end
    float remainingTime = 0.3f; // seconds until the line is hidden
};

class Weapon : public Component {
public:
    static constexpr int kTrailPoolSize = 16;
    static constexpr float kTrailLifetime = 0.3f;
    static constexpr float kTimeTolerance = 1e-5f;
    static constexpr float kTrailSpeed = 50;   // units per second the trail slides forward
    static constexpr float kRayRange = 1000;   // how far shots and tools reach
    static constexpr float kTrailLength = 200; // a trail that hits nothing (or very near) ends here
    static constexpr float kNearHit = 5;       // hits at this distance or nearer keep the long trail
    static constexpr float kShakeTime = 0.2f;
    static constexpr float kShakeStrength = 0.05f;
    // Trail records kept at once (reserved at creation); a shot beyond that retires the oldest trail.
    static constexpr size_t kMaxTrails = 64;

    // Scene editor data.
    TriggerType triggerType = TriggerType::Manual;
    WeaponType weaponType = WeaponType::Raycast;
    float fireRate = 0.5f; // seconds between shots (a period, not a frequency)
    float reloadTime = 2;  // seconds the reload animation is stretched to
    int clipSize = 4;
    int damage = 25;   // of one ray hit
    int ammoType = -1; // id in the owner's inventory
    AssetRef<Template> projectilePrefab;
    float projectileLaunchForce = 200;
    Ref<Transform> EndPoint; // the muzzle
    AdvancedSettings advancedSettings;
    AssetRef<AnimationClip> FireAnimationClip;   // only the length is read
    AssetRef<AnimationClip> ReloadAnimationClip; // only the length is read
    AssetRef<AudioClip> FireAudioClip;
    AssetRef<AudioClip> ReloadAudioClip;
    AssetRef<Template> PrefabRayTrail; // a template whose root carries a LineRenderer
    AssetRef<Sprite> weaponIcon;
    LayerMask layerMask = LayerMask(Layers::kDefaultQueryMask); // replaced from wLayerMask at creation
    Ref<WeaponLayerMask> wLayerMask;
    Ref<propyard::AmmoDisplay> AmmoDisplay;
    Ref<SceneObject> wItem1; // first pick of the weld tool
    Ref<Transform> wItem2;   // second pick of the weld tool
    AssetRef<Template> balloonPrefab;
    Ref<playerTools> tools;
    // Reloads from an endless supply when no equipment manager carries the weapon (a networked player's
    // weapon): without one, a weapon without an owner has nothing to reload and hides at its first reload.
    bool unlimitedAmmo = false;

    // State.
    Ref<WeaponManager> m_Owner;
    Ref<Animator> m_Animator;
    WeaponState m_CurrentState = WeaponState::Idle;
    bool m_ShotDone = false; // a Manual weapon fired during the current press
    float m_ShotTimer = -1;  // no shot while above 0
    bool m_TriggerDown = false;
    int m_ClipContent = 4;
    Ref<AudioSource> m_Source;
    std::vector<ActiveTrail> m_ActiveTrails;
    std::deque<Ref<Projectile>> m_ProjectilePool;
    int fireNameHash = StateHash("fire");
    int reloadNameHash = StateHash("reload");

    // One shot attempt: refused (without any effect) unless idle, the shot timer has run out and the
    // clip is not empty.
    void Fire();
    // Refills the clip from the owner's inventory; refused while busy or full; with nothing left in the
    // inventory the weapon's object is hidden (it stays the current weapon).
    void Reload();
    // Called by the owner after it activated the weapon: idle, animation speeds set, an empty clip
    // loaded at once; hidden again when there is no ammo at all.
    void Selected();
    // Called by the owner before it deactivates the weapon: animator defaults back, trails hidden, idle
    // with the trigger released.
    void PutAway();
    void PickedUp(WeaponManager* c);
    // A projectile of this weapon comes back to the back of the queue.
    void ReturnProjecticle(Projectile* p);
    // The world point under the muzzle as the player sees it: the muzzle is drawn by the weapon camera,
    // so its screen point (with depth) is taken back into the world through the main camera.
    Vector3 GetCorrectedMuzzlePlace() const;

    bool triggerDown() const { return m_TriggerDown; }
    // Writing false also re-arms a Manual weapon.
    void SetTriggerDown(bool down);
    WeaponState CurrentState() const { return m_CurrentState; }
    int ClipContent() const { return m_ClipContent; }
    WeaponManager* Owner() const { return m_Owner.get(); }
    // Raised for each ray of a Raycast shot, after its effects (for showing the shot on other peers).
    Event<const RayShot&> rayShot;
    // Draws a trail from the muzzle to `end` as a ray of this weapon would: a shot fired elsewhere (by
    // the server's copy of a networked weapon) shown here.
    void ShowTrail(Vector3 end);
    // The camera whose centre the shots go through: the owner's (or the scene's) player controller's
    // main camera; without a controller, the first camera above the weapon (a networked player's head).
    Camera* AimCamera() const;

    // Every projectile this weapon made (queued or flying).
    const std::vector<Ref<Projectile>>& projectiles() const { return m_Projectiles; }

    void OnCreated() override;
    void OnFrame() override;
    void OnDisabled() override;
    // The weapon's projectiles waiting in its queue go with it; flying ones go when they land.
    void OnDestroyed() override;

private:
    static constexpr int StateHash(std::string_view name) {
        uint32_t h = 2166136261u; // the animator's name hash (FNV-1a)
        for (char c : name) {
            h ^= uint8_t(c);
            h *= 16777619u;
        }
        return int(h);
    }
    void UpdateControllerState();
    void UpdateTrails(float dt);
    void HideTrails();
    void RaycastShot();
    void ProjectileShot();
    void AddTrail(LineRenderer& line, Vector3 start, Vector3 end);
    Projectile* NextProjectile();
    void ShowAmmo(); // the on-screen label: clip / inventory
    void ShowClip(); // the display on the model
    int InventoryAmmo() const;
    // The player whose cameras aim the shots: the owner's controller, else the scene's (with two
    // players each one shoots from its own eyes).
    Controller* ViewController() const;

    // Tool gun actions (WeaponTools.cpp).
    // The tool ray through the crosshair (with the weapon's spread), up to 1000 units, no triggers.
    bool ToolRay(RaycastHit& hit);
    void tryWeld();
    void tryBalloon();
    void tryRemover();

    std::vector<Ref<Projectile>> m_Projectiles;
    uint64_t m_Launches = 0;
};

} // namespace propyard
