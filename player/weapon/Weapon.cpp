/*
 * Runs a weapon as a small state machine. Each frame the state is read back from the animator, a
 * held trigger is passed to Fire, and then the shot timer and the trails advance. Fire spends a
 * round and branches to rays, queued projectiles or a tool action. Fire, Reload, Selected and
 * PutAway share the state and the clip or trigger fields, so a change to one has to be checked
 * against the others. OnCreated must run first: it fills the clip, the projectile queue and the
 * trail storage.
 */
#include "player/weapon/Weapon.h"

#include "common/Health.h"
#include "platform/engine/anim/Animation.h"
#include "platform/engine/audio/AudioSource.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/render/Camera.h"
#include "platform/engine/render/LineRenderer.h"
#include "platform/engine/render/Material.h"
#include "platform/engine/render/RendererComponent.h"
#include "player/controller/Controller.h"
#include "player/equipment/WeaponManager.h"
#include "player/feedback/AmmoDisplay.h"
#include "player/feedback/CameraShaker.h"
#include "player/feedback/WeaponInfoUI.h"
#include "player/projectile/Projectile.h"
#include "player/tools/playerTools.h"
#include "player/weapon/WeaponLayerMask.h"
#include "services/impacts/ImpactManager.h"
#include "services/pool/PoolSystem.h"
#include <algorithm>
#include <cmath>

namespace propyard {

namespace {
// Hashed at compile time, so no strings are handled per frame. The texts must match the animator's
// parameter names exactly; the compiler cannot notice a mismatch.
constexpr int kSpeedParam = Animator::StringToHash("speed");
constexpr int kGroundedParam = Animator::StringToHash("grounded");
constexpr int kFireSpeedParam = Animator::StringToHash("fireSpeed");
constexpr int kReloadSpeedParam = Animator::StringToHash("reloadSpeed");
constexpr int kFireTrigger = Animator::StringToHash("fire");
constexpr int kReloadTrigger = Animator::StringToHash("reload");
constexpr int kSelectedTrigger = Animator::StringToHash("selected");
} // namespace

void Weapon::OnCreated() {
    wLayerMask = GetComponent<WeaponLayerMask>();
    m_Animator = GetComponentInChildren<Animator>(true);
    m_Source = GetComponentInChildren<AudioSource>(true);
    m_ClipContent = clipSize;
    // The mask component wins over the weapon's own layerMask, which counts only when there is no
    // such component.
    if (WeaponLayerMask* mask = wLayerMask.get()) layerMask = mask->layerMask;
    tools = GetComponentInParent<playerTools>();
    m_ActiveTrails.reserve(kMaxTrails);

    if (PrefabRayTrail) {
        if (PoolSystem* pool = PoolSystem::Instance(engine()))
            pool->InitPool(*PrefabRayTrail, kTrailPoolSize);
        else
            log().Error("Weapon: the scene has no PoolSystem; shots draw no trails", this);
    }
    if (projectilePrefab) {
        // Enough for a full clip in flight, and for at least four shots: clipSize 1 with 8
        // projectiles per shot makes max(4, 1) x 8 = 32.
        const int count = std::max(4, clipSize) * std::max(1, advancedSettings.projectilePerShot);
        for (int i = 0; i < count; ++i) {
            // At the scene root: projectiles fly on their own, not with the weapon.
            SceneObject& o = scene().Instantiate(*projectilePrefab);
            Projectile* p = o.GetComponent<Projectile>();
            if (!p) {
                log().Error("Weapon: projectilePrefab '" + projectilePrefab->path() +
                                "' has no Projectile component",
                            this);
                scene().Destroy(o);
                // Further copies of the same template would fail the same way, so one error is
                // logged and the queue stays empty.
                break;
            }
            o.SetActive(false);
            // This list keeps every projectile made, while the queue holds just those ready to
            // launch. NextProjectile falls back on this list, and OnDestroyed cleans up from it.
            m_Projectiles.emplace_back(p);
            m_ProjectilePool.emplace_back(p);
        }
    }
}

void Weapon::PickedUp(WeaponManager* c) {
    m_Owner = c;
}

void Weapon::SetTriggerDown(bool down) {
    m_TriggerDown = down;
    if (!down) m_ShotDone = false;
}

int Weapon::InventoryAmmo() const {
    WeaponManager* owner = m_Owner.get();
    // Without an owner there is no inventory to subtract from, so with unlimitedAmmo each reload
    // sees a whole clip's worth and can fill up completely.
    if (!owner) return unlimitedAmmo ? clipSize : 0;
    return owner->GetAmmo(ammoType);
}

void Weapon::ShowAmmo() {
    if (WeaponInfoUI* ui = WeaponInfoUI::Instance(engine()))
        ui->UpdateAmmoAmount(m_ClipContent, InventoryAmmo());
}

void Weapon::ShowClip() {
    // The type needs its namespace here, because inside Weapon the plain name AmmoDisplay means
    // the member.
    if (propyard::AmmoDisplay* d = AmmoDisplay.get()) d->UpdateAmount(m_ClipContent, clipSize);
}

Controller* Weapon::ViewController() const {
    WeaponManager* owner = m_Owner.get();
    // The owner's controller comes first so that a second player does not aim through the first
    // one's cameras.
    if (Controller* own = owner ? owner->controller.get() : nullptr) return own;
    return Controller::Instance(engine());
}

Camera* Weapon::AimCamera() const {
    if (Controller* controller = ViewController()) return controller->MainCamera.get();
    return GetComponentInParent<Camera>();
}

void Weapon::OnFrame() {
    UpdateControllerState();
    // Counted down after the trigger was handled, so the frame that fires already uses up part of
    // the wait: with fireRate 0.5 and frames of 0.125 s the timer reaches 0 after four frames, and
    // the fifth may fire.
    if (m_ShotTimer > 0) m_ShotTimer -= time().deltaTime();
    UpdateTrails(time().deltaTime());
}

void Weapon::UpdateControllerState() {
    Animator* animator = m_Animator.get();
    WeaponManager* owner = m_Owner.get();
    Controller* controller = owner ? owner->controller.get() : nullptr;
    // Without an animator this stays Idle, so the Firing set by Fire lasts only until the next
    // frame and the shot timer alone spaces the shots.
    WeaponState state = WeaponState::Idle;
    if (animator) {
        if (controller) {
            animator->SetFloat(kSpeedParam, controller->Speed());
            animator->SetBool(kGroundedParam, controller->Grounded());
        }
        const int hash = animator->GetCurrentAnimatorStateInfo(0).shortNameHash;
        if (hash == fireNameHash)
            state = WeaponState::Firing;
        else if (hash == reloadNameHash)
            state = WeaponState::Reloading;
    }
    if (state != m_CurrentState) {
        const WeaponState old = m_CurrentState;
        // Stored before Reload is called, because Reload tests this member and would refuse while
        // it still said Firing.
        m_CurrentState = state;
        // The automatic reload after the last shot of a clip (it acts only once idle again).
        if (old == WeaponState::Firing && m_ClipContent == 0) Reload();
    }
    if (m_TriggerDown) {
        if (triggerType == TriggerType::Manual) {
            if (m_ShotDone) return;
            // Set before Fire is tried, so a press made during a reload is used up as well and
            // does not go off later while still held.
            m_ShotDone = true;
        }
        Fire();
    }
}

void Weapon::Fire() {
    if (m_CurrentState != WeaponState::Idle || m_ShotTimer > 0 || m_ClipContent == 0) return;
    m_ClipContent -= 1;
    m_ShotTimer = fireRate;
    ShowClip();
    ShowAmmo();
    // Set at once instead of waiting for the animator, so another Fire or Reload in the same frame
    // is refused.
    m_CurrentState = WeaponState::Firing;
    if (Animator* animator = m_Animator.get()) animator->SetTrigger(kFireTrigger);
    if (AudioSource* source = m_Source.get(); source && FireAudioClip) source->PlayOneShot(FireAudioClip);
    if (CameraShaker* shaker = CameraShaker::Instance(engine()))
        shaker->Shake(kShakeTime, advancedSettings.screenShakeMultiplier * kShakeStrength);

    switch (weaponType) {
    case WeaponType::ToolGun: {
        // Without a playerTools above the weapon the view is empty and matches none of the tools.
        const std::string_view tool = tools ? std::string_view(tools->currentTool) : std::string_view();
        if (tool == "weld")
            tryWeld();
        else if (tool == "balloon")
            tryBalloon();
        else if (tool == "remover")
            tryRemover();
        break;
    }
    case WeaponType::Projectile:
        ProjectileShot();
        break;
    case WeaponType::Raycast:
        // One round pays for all rays: with projectilePerShot 8 the clip drops by 1, and each ray
        // that hits deals the full damage.
        for (int i = 0; i < advancedSettings.projectilePerShot; ++i)
            RaycastShot();
        break;
    }
}

void Weapon::RaycastShot() {
    Camera* camera = AimCamera();
    if (!camera) return;
    // Guards the division below against a field of view of zero.
    const float fov = camera->fieldOfView > 0 ? camera->fieldOfView : 60.0f;
    // The spread is a fraction of the viewport: spreadAngle 6 at a field of view of 60 gives a
    // radius of 0.1, so the ray passes within 0.1 of the centre (0.5, 0.5).
    const Vector2 spread = random().insideUnitCircle() * (advancedSettings.spreadAngle / fov);
    const Ray ray = camera->ViewportPointToRay({0.5f + spread.x, 0.5f + spread.y, 0.5f});
    Vector3 end = ray.origin + ray.direction * kTrailLength;

    RaycastHit hit;
    RayShot shot;
    if (Physics(*this).Raycast(ray, hit, kRayRange, layerMask, QueryTriggerInteraction::Ignore)) {
        SceneObject& target = hit.collider->object();
        const RendererComponent* renderer = target.GetComponentInChildren<RendererComponent>();
        const Material* material = renderer ? renderer->sharedMaterial().get() : nullptr;
        if (ImpactManager* impacts = ImpactManager::Instance(engine()))
            impacts->PlayImpact(hit.point, hit.normal, material);
        // Health is looked up on the collider's own object only, unlike the renderer above, which
        // may sit on a child.
        if (Health* health = target.GetComponent<Health>()) health->TakeDamage(damage);
        if (hit.distance > kNearHit) end = hit.point;
        shot.hit = true;
        shot.point = hit.point;
        shot.normal = hit.normal;
    }

    shot.end = end;
    if (PrefabRayTrail) {
        shot.start = GetCorrectedMuzzlePlace();
        PoolSystem* pool = PoolSystem::Instance(engine());
        if (LineRenderer* line = pool ? pool->GetInstance<LineRenderer>(PrefabRayTrail.get()) : nullptr) {
            PoolSystem::SetActive(*line, true);
            AddTrail(*line, shot.start, end);
        }
    }
    if (rayShot.listenerCount() > 0) {
        // With a trail template the start was worked out above; otherwise the camera conversion is
        // done here, and only because someone listens.
        if (!PrefabRayTrail) shot.start = GetCorrectedMuzzlePlace();
        rayShot.Invoke(shot);
    }
}

// Purely visual: no ray is cast, no damage is dealt and no round is spent. It draws nothing
// without a trail template or a pool.
void Weapon::ShowTrail(Vector3 end) {
    if (!PrefabRayTrail) return;
    PoolSystem* pool = PoolSystem::Instance(engine());
    LineRenderer* line = pool ? pool->GetInstance<LineRenderer>(PrefabRayTrail.get()) : nullptr;
    if (!line) return;
    PoolSystem::SetActive(*line, true);
    AddTrail(*line, GetCorrectedMuzzlePlace(), end);
}

void Weapon::AddTrail(LineRenderer& line, Vector3 start, Vector3 end) {
    if (line.positionCount() != 2) line.SetPositionCount(2);
    line.SetPosition(0, start);
    line.SetPosition(1, end);
    // The pool hands lines out in rotation: a line still listed here from an earlier shot now shows the
    // new trail only.
    for (size_t i = 0; i < m_ActiveTrails.size(); ++i)
        if (m_ActiveTrails[i].renderer.get() == &line) {
            m_ActiveTrails.erase(m_ActiveTrails.begin() + ptrdiff_t(i));
            break;
        }
    // Comes after the search above, since the oldest record could otherwise be this very line and
    // hiding it would blank the new trail. Staying within kMaxTrails also keeps the vector inside
    // its reserved storage.
    if (m_ActiveTrails.size() >= kMaxTrails) {
        if (LineRenderer* oldest = m_ActiveTrails.front().renderer.get())
            PoolSystem::SetActive(*oldest, false);
        m_ActiveTrails.erase(m_ActiveTrails.begin());
    }
    m_ActiveTrails.push_back({Ref<LineRenderer>(&line), (end - start).normalized(), kTrailLifetime});
}

void Weapon::UpdateTrails(float dt) {
    for (size_t i = 0; i < m_ActiveTrails.size();) {
        ActiveTrail& trail = m_ActiveTrails[i];
        LineRenderer* line = trail.renderer.get();
        if (!line) { // destroyed by something else
            m_ActiveTrails.erase(m_ActiveTrails.begin() + ptrdiff_t(i));
            continue;
        }
        trail.remainingTime -= dt;
        // Both ends move by the same step, so the length stays constant: 50 units per second is 1
        // unit in a 0.02 s frame, and about 15 units over the 0.3 s lifetime.
        const Vector3 step = trail.direction * (kTrailSpeed * dt);
        line->SetPosition(0, line->GetPosition(0) + step);
        line->SetPosition(1, line->GetPosition(1) + step);
        // A hair of tolerance: 0.3 s in frames of 0.02 s sums to a float just above 0.
        if (trail.remainingTime <= kTimeTolerance) {
            PoolSystem::SetActive(*line, false);
            m_ActiveTrails.erase(m_ActiveTrails.begin() + ptrdiff_t(i));
            continue; // with the record that took its place
        }
        ++i;
    }
}

void Weapon::HideTrails() {
    for (ActiveTrail& trail : m_ActiveTrails)
        if (LineRenderer* line = trail.renderer.get()) PoolSystem::SetActive(*line, false);
    // Clearing a vector keeps its capacity, so later shots still add records without allocating.
    m_ActiveTrails.clear();
}

Vector3 Weapon::GetCorrectedMuzzlePlace() const {
    const Transform* muzzle = EndPoint.get();
    const Vector3 p = muzzle ? muzzle->position() : transform().position();
    Controller* controller = ViewController();
    Camera* weaponCamera = controller ? controller->WeaponCamera.get() : nullptr;
    Camera* mainCamera = controller ? controller->MainCamera.get() : nullptr;
    // The correction needs both cameras; with either one absent the plain muzzle position has to
    // do.
    if (!weaponCamera || !mainCamera) return p;
    return mainCamera->ScreenToWorldPoint(weaponCamera->WorldToScreenPoint(p));
}

Projectile* Weapon::NextProjectile() {
    while (!m_ProjectilePool.empty()) {
        Projectile* p = m_ProjectilePool.front().get();
        m_ProjectilePool.pop_front();
        if (p) return p; // a projectile destroyed by something else is dropped
    }
    // More projectiles are flying than were made: the oldest flight is taken back and launched anew,
    // so the weapon keeps firing (a projectile that flew into the open never comes back by itself).
    Projectile* oldest = nullptr;
    // The queue is empty here, so the projectiles still alive are out, and the smallest launch
    // number marks the earliest flight: of 5, 6 and 7 it picks 5. The result is null when none are
    // left.
    for (const Ref<Projectile>& r : m_Projectiles)
        if (Projectile* p = r.get(); p && (!oldest || p->launchNumber() < oldest->launchNumber())) oldest = p;
    return oldest;
}

void Weapon::ProjectileShot() {
    const Transform* muzzle = EndPoint.get();
    const Vector3 forward = muzzle ? muzzle->forward() : transform().forward();
    for (int i = 0; i < advancedSettings.projectilePerShot; ++i) {
        // Half of spreadAngle is the largest deviation: 10 degrees gives at most 5, whose tangent
        // is about 0.087, the longest offset added to the unit forward vector.
        const float angle = random().Range(0.0f, advancedSettings.spreadAngle * 0.5f);
        const Vector2 offset = random().insideUnitCircle() * std::tan(angle * Maths::Deg2Rad);
        // The offset is added along the world x and y axes, not the muzzle's own.
        const Vector3 direction = (forward + Vector3(offset.x, offset.y, 0)).normalized();
        Projectile* p = NextProjectile();
        // No projectile is left at all, so the rest of the volley is dropped; the round has
        // already been spent.
        if (!p) return;
        // NextProjectile relies on these numbers growing with each launch. A reused projectile
        // gets a new one and so counts as the youngest flight.
        p->SetLaunchNumber(++m_Launches);
        p->object().SetActive(true);
        p->Launch(*this, direction, projectileLaunchForce);
    }
}

void Weapon::ReturnProjecticle(Projectile* p) {
    if (!p) return;
    // A second entry for the same projectile would let NextProjectile hand it out again while it
    // is already flying.
    for (const Ref<Projectile>& queued : m_ProjectilePool)
        if (queued.get() == p) return; // already queued
    m_ProjectilePool.emplace_back(p);
}

void Weapon::Reload() {
    if (m_CurrentState != WeaponState::Idle || m_ClipContent == clipSize) return;
    const int inventory = InventoryAmmo();
    if (inventory == 0) {
        object().SetActive(false); // nothing left to load: the weapon leaves the player's hands
        return;
    }
    if (AudioSource* source = m_Source.get(); source && ReloadAudioClip) source->PlayOneShot(ReloadAudioClip);
    // Takes what is missing or what is left, whichever is less: clipSize 4 with 1 round loaded and
    // 2 in the inventory gives min(2, 3) = 2, so the clip holds 3.
    const int n = std::min(inventory, clipSize - m_ClipContent);
    m_CurrentState = WeaponState::Reloading;
    m_ClipContent += n;
    ShowClip();
    if (Animator* animator = m_Animator.get()) animator->SetTrigger(kReloadTrigger);
    if (WeaponManager* owner = m_Owner.get()) owner->ChangeAmmo(ammoType, -n);
    // Called after ChangeAmmo so that the label reads the inventory with the loaded rounds already
    // taken off.
    ShowAmmo();
}

void Weapon::Selected() {
    const int inventory = InventoryAmmo();
    object().SetActive(inventory != 0 || m_ClipContent != 0);
    if (Animator* animator = m_Animator.get()) {
        // With the state speeds bound to these, the fire animation lasts fireRate seconds and the reload
        // animation reloadTime seconds.
        if (FireAnimationClip && fireRate > 0)
            animator->SetFloat(kFireSpeedParam, FireAnimationClip->length() / fireRate);
        // A 3 s clip with reloadTime 2 plays at speed 1.5. A time of zero or less is skipped,
        // which avoids dividing by zero.
        if (ReloadAnimationClip && reloadTime > 0)
            animator->SetFloat(kReloadSpeedParam, ReloadAnimationClip->length() / reloadTime);
    }
    m_CurrentState = WeaponState::Idle;
    m_TriggerDown = false;
    m_ShotDone = false;
    ShowAmmo();
    ShowClip();
    // Loads directly instead of through Reload, so the state stays Idle and neither reload sound
    // nor animation starts. With clipSize 4 and 3 rounds in the inventory, all 3 go in.
    if (m_ClipContent == 0 && inventory != 0) {
        const int n = std::min(inventory, clipSize);
        m_ClipContent += n;
        ShowClip();
        if (WeaponManager* owner = m_Owner.get()) owner->ChangeAmmo(ammoType, -n);
    }
    if (Animator* animator = m_Animator.get()) animator->SetTrigger(kSelectedTrigger);
}

void Weapon::PutAway() {
    if (Animator* animator = m_Animator.get()) animator->WriteDefaultValues();
    HideTrails();
    // A weapon put away mid-shot or mid-reload is neither firing nor reloading: nothing is left to
    // keep the player from running, and the trigger is released.
    m_CurrentState = WeaponState::Idle;
    m_TriggerDown = false;
    m_ShotDone = false;
}

// Trails of a weapon that leaves the player's hands (put away, or hidden for lack of ammo) would
// otherwise hang in the air, since an inactive weapon no longer moves them.
void Weapon::OnDisabled() {
    HideTrails();
}

// Without this, every player that dies would leave its weapons' projectiles in the scene for good.
void Weapon::OnDestroyed() {
    // An inactive object marks a waiting projectile: OnCreated makes them inactive and
    // ProjectileShot activates them at launch. References to projectiles already gone yield null
    // and are skipped.
    for (const Ref<Projectile>& r : m_Projectiles)
        if (Projectile* p = r.get(); p && !p->object().activeSelf()) scene().Destroy(p->object());
}

} // namespace propyard
