#pragma once
// Shows where a hitscan shot struck: a pooled particle effect on the surface, facing away from it
// along the normal, and a hit sound there from the world audio pool. The effect and sound follow the
// material of the surface that was hit (matched by identity, not by name), with a default for every
// other material and for surfaces without one.
//
// Before the first frame it prewarms 32 particle systems per setting, so an impact creates nothing:
// one map lookup, two pool requests and property writes. Effects are never switched off; their pools
// hand them out again in rotation.
#include <unordered_map>
#include <vector>
#include "platform/engine.h"

namespace propyard {

class AudioClip;
class Material;
template <class T> class TypeBuilder;

struct ImpactSetting {
    AssetRef<Template> ParticlePrefab; // particle system template shown at the impact
    AssetRef<AudioClip> ImpactSound;   // played at the impact
    AssetRef<Material> TargetMaterial; // the surface material this setting is for (unused for the default)
    static void Describe(TypeBuilder<ImpactSetting>& b);
};

class ImpactManager : public Component {
public:
    static constexpr int kPoolSize = 32;

    ImpactSetting DefaultSettings;
    std::vector<ImpactSetting> ImpactSettings;

    // The scene's impact service (set when it is created).
    static ImpactManager* Instance(Engine& engine) { return engine.GetInstance<ImpactManager>(); }

    // `material`: the shared material of the hit renderer, or none.
    void PlayImpact(Vector3 position, Vector3 normal, const Material* material);
    void PlayImpact(Vector3 position, Vector3 normal, const AssetRef<Material>& material) {
        PlayImpact(position, normal, material.get());
    }
    // The setting an impact on `material` uses: its own, or DefaultSettings.
    const ImpactSetting& SettingFor(const Material* material) const;

    void OnCreated() override;
    void OnStarted() override;

private:
    // Built at start from ImpactSettings; the copies keep their materials alive, so the keys stay valid.
    std::unordered_map<const Material*, ImpactSetting> m_SettingLookup;
};

} // namespace propyard
