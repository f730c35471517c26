/*
 * Registers the pool, world audio and random clip components under string names, then passes the
 * same registry on to the impact services.
 */
#include "services/ServicesTypes.h"
#include "platform/engine/core/Reflect.h"
#include "services/audio/WorldAudioPool.h"
#include "services/impacts/ImpactsTypes.h"
#include "services/pool/PoolSystem.h"

namespace propyard {

void RegisterServicesTypes(TypeRegistry& r) {
    // No fields: the pools are keyed by template address and filled at run time through InitPool.
    ComponentType<PoolSystem>(r, "PoolSystem");
    ComponentType<WorldAudioPool>(r, "WorldAudioPool").Field("WorldSFXSourcePrefab", &WorldAudioPool::WorldSFXSourcePrefab);
    ComponentType<RandomPlayer>(r, "RandomPlayer")
        .Field("Clips", &RandomPlayer::Clips)
        .Field("PitchMin", &RandomPlayer::PitchMin)
        .Field("PitchMax", &RandomPlayer::PitchMax)
        .Operation("PlayRandom", &RandomPlayer::PlayRandom);
    RegisterImpactsTypes(r);
}

} // namespace propyard
