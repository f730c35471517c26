#include "netvoice/fire/Shooting.h"

#include <algorithm>
#include <vector>
#include "platform/engine/anim/Animation.h"
#include "platform/engine/audio/AudioSource.h"
#include "platform/engine/input/Input.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/render/Material.h"
#include "platform/engine/render/RendererComponent.h"
#include "platform/touch.h"
#include "player/feedback/AmmoDisplay.h"
#include "player/weapon/Weapon.h"
#include "services/impacts/ImpactManager.h"

namespace propyard {

namespace {
constexpr int kFireTrigger = Animator::StringToHash("fire");
constexpr float kSurfaceProbe = 0.05f; // how far either side of a hit point the impact's surface is looked for

template <class F> void EachTransform(Component& c, F f) {
    std::vector<NetworkTransform*> transforms;
    c.object().GetComponentsInChildren<NetworkTransform>(transforms, true);
    for (NetworkTransform* t : transforms) f(*t);
}
} // namespace

void Shooting::OnStartServer() {
    _raycastShot = GetComponentInChildren<Weapon>();
    Weapon* w = _raycastShot.get();
    if (!w) return;
    w->Selected(); // idle, with its animation speeds (no equipment manager selects it)
    w->rayShot.AddListener(this, [this](const RayShot& shot) { OnRay(shot); });
    m_sentClip = w->ClipContent();
}

void Shooting::OnStartClient() {
    m_shown = GetComponentInChildren<Weapon>(true);
    if (Weapon* w = m_shown.get(); w && !isServer()) w->Selected();
}

Weapon* Shooting::ShownWeapon() {
    if (!m_shown) m_shown = GetComponentInChildren<Weapon>(true);
    return m_shown.get();
}

bool Shooting::Pressed() {
    // The on-screen controls' "Fire" carries every way of pressing, and leaves out the click that
    // captures the mouse or works a widget; the bare mouse button where a scene has none.
    if (TouchKit* kit = FindTouch(engine()); kit && kit->HasButton("Fire")) return kit->GetButtonDown("Fire");
    return input().GetMouseButtonDown(0);
}

void Shooting::OnFrame() {
    if (isServer()) {
        if (Weapon* w = _raycastShot.get(); w && w->ClipContent() != m_sentClip) {
            m_sentClip = w->ClipContent();
            CallClients("RpcClip", m_sentClip);
        }
    }
    if (!hasAuthority() || !isClient()) return; // copies that only observe never send
    if (Pressed()) Fire();
}

void Shooting::Fire() {
    EachTransform(*this, [](NetworkTransform& t) { t.SendPoseNow(); });
    SendCommand("CmdFire");
}

void Shooting::CmdFire() {
    log().Info("Ran CMDFire", this);
    Weapon* w = _raycastShot.get();
    if (!w) {
        if (!m_warnedNoWeapon)
            log().Warning("Shooting: " + object().Path() + " has no Weapon to fire; CmdFire does nothing", this);
        m_warnedNoWeapon = true;
        return;
    }
    EachTransform(*this, [](NetworkTransform& t) { t.ShowNewestPose(); });
    m_rays = 0;
    w->Fire();
    m_rays = -1;
    if (w->ClipContent() != m_sentClip) {
        m_sentClip = w->ClipContent();
        CallClients("RpcClip", m_sentClip);
    }
}

void Shooting::OnRay(const RayShot& shot) {
    const int ray = m_rays < 0 ? 0 : m_rays++;
    CallClients("RpcShot", ray, shot.end, shot.hit, shot.point, shot.normal);
}

void Shooting::RpcShot(int ray, Vector3 end, bool hit, Vector3 point, Vector3 normal) {
    if (isServer()) return; // the server's copy is the one that fired: it showed the shot itself
    Weapon* w = ShownWeapon();
    if (w) w->ShowTrail(end);
    if (hit) {
        // The surface's material picks the impact's effect, as on the server.
        const Material* material = nullptr;
        RaycastHit surface;
        const Vector3 n = normal.sqrMagnitude() > 0 ? normal.normalized() : Vector3(0, 1, 0);
        if (Physics(*this).Raycast(point + n * kSurfaceProbe, -n, surface, 2 * kSurfaceProbe,
                                   w ? uint32_t(w->layerMask) : Layers::kDefaultQueryMask, QueryTriggerInteraction::Ignore))
            if (const RendererComponent* r = surface.collider->object().GetComponentInChildren<RendererComponent>())
                material = r->sharedMaterial().get();
        if (ImpactManager* impacts = ImpactManager::Instance(engine())) impacts->PlayImpact(point, n, material);
    }
    if (ray != 0 || !w) return;
    if (AudioSource* source = w->m_Source.get(); source && w->FireAudioClip) source->PlayOneShot(w->FireAudioClip);
    if (Animator* animator = w->m_Animator.get()) animator->SetTrigger(kFireTrigger);
}

void Shooting::RpcClip(int clip) {
    if (isServer()) return;
    Weapon* w = ShownWeapon();
    if (!w) return;
    w->m_ClipContent = std::clamp(clip, 0, w->clipSize);
    if (AmmoDisplay* display = w->AmmoDisplay.get()) display->UpdateAmount(w->m_ClipContent, w->clipSize);
}

} // namespace propyard
