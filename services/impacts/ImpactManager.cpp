/*
 * Turns a hit into a particle effect and a sound chosen by the surface's material. OnStarted fills
 * the pools and the material lookup; PlayImpact then picks a setting, places a pooled effect and
 * borrows a source from WorldAudioPool. Particles and sound are independent, so one still appears
 * when the other is unavailable.
 */
#include "services/impacts/ImpactManager.h"

#include "platform/engine/audio/AudioSource.h"
#include "platform/engine/render/Material.h"
#include "platform/engine/render/ParticleSystem.h"
#include "services/audio/WorldAudioPool.h"
#include "services/pool/PoolSystem.h"

namespace propyard {

void ImpactManager::OnCreated() { engine().SetInstance(this); }

void ImpactManager::OnStarted() {
    PoolSystem* pool = PoolSystem::Instance(engine());
    if (!pool) log().Warning("ImpactManager: the scene has no PoolSystem, impacts show no particles", this);
    // Settings that share a ParticlePrefab also share one pool of 32, because InitPool ignores a
    // template that already has a pool.
    auto prewarm = [&](const ImpactSetting& s) {
        if (pool && s.ParticlePrefab) pool->InitPool(*s.ParticlePrefab, kPoolSize);
    };
    prewarm(DefaultSettings);
    for (size_t i = 0; i < ImpactSettings.size(); ++i) {
        const ImpactSetting& s = ImpactSettings[i];
        // Runs before the material checks, so a setting that is skipped below still gets its pool.
        prewarm(s);
        auto which = [i] { return "ImpactManager: ImpactSettings[" + std::to_string(i) + "]"; };
        if (!s.TargetMaterial) {
            log().Warning(which() + " names no material and is never used", this);
            continue;
        }
        // Each material is listed once; a repeat keeps the first setting.
        if (!m_SettingLookup.emplace(s.TargetMaterial.get(), s).second)
            log().Warning(which() + " repeats the material '" + s.TargetMaterial->name() +
                              "'; the first setting is kept",
                          this);
    }
}

// The reference points into the lookup or at DefaultSettings, so it holds only while this
// component lives and that entry stays in the map.
const ImpactSetting& ImpactManager::SettingFor(const Material* material) const {
    if (material)
        if (auto it = m_SettingLookup.find(material); it != m_SettingLookup.end()) return it->second;
    return DefaultSettings;
}

void ImpactManager::PlayImpact(Vector3 position, Vector3 normal, const Material* material) {
    const ImpactSetting& setting = SettingFor(material);
    Engine& e = engine();
    if (PoolSystem* pool = PoolSystem::Instance(e)) {
        // A setting without a ParticlePrefab has no pool: GetInstance logs its error and returns
        // none, and the sound below still plays.
        if (SceneObject* effect = pool->GetInstance(setting.ParticlePrefab.get())) {
            Transform& t = effect->transform();
            t.SetPosition(position);
            t.SetForward(normal);
            PoolSystem::SetActive(*effect, true);
            // The rotation may return an effect that is still running from an earlier impact, so
            // it is started afresh at the new place.
            if (auto* particles = effect->GetComponent<ParticleSystem>()) particles->Restart();
        }
    }
    if (AudioSource* source = WorldAudioPool::GetWorldSFXSource(e)) {
        source->transform().SetPosition(position);
        source->pitch = random().Range(0.8f, 1.1f);
        source->PlayOneShot(setting.ImpactSound);
    }
}

} // namespace propyard
