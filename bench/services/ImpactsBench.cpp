// Impact effects after warm-up: heap allocations and time per impact, each next to a reference in the
// same run.
//   - ImpactAllocations: 10,000 impacts on the sandbox's impact data (wood, metal, concrete, an unlisted
//     material and none, in turn), a frame after every 10 impacts (frames are not counted). The
//     "allocations" counter counts every operator new inside the impact calls.
//   - SoundOnlyAllocations (reference): the same 10,000 requests for a world source, each positioned,
//     pitched and given the same one-shot, without the impact service. What it counts belongs to the
//     audio backend (the null backend runs without its record of plays; voices live in fixed slots).
//   The impact service's own allocations are the difference of the two counters; the aim is zero.
//   - Impact / SoundOnly: time per impact against time per bare one-shot.
#include <benchmark/benchmark.h>
#include "bench/support/AllocationCounter.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "apps/propyard/GameModules.h"
#include "platform/engine.h"
#include "platform/engine/audio/Audio.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/render/null/NullRenderer.h"
#include "services/audio/WorldAudioPool.h"
#include "services/impacts/ImpactManager.h"

using namespace propyard::bench;

using namespace propyard;

namespace {

constexpr int kImpacts = 10000;
constexpr int kImpactsPerFrame = 10;

EngineConfig Quiet() {
    EngineConfig c;
    c.consoleLog = false;
    const char* data = std::getenv("PROPYARD_DATA");
    c.dataRoot = data ? data : "data";
    return c;
}

// A headless game engine with the sandbox's impact services and the surfaces they know.
struct World {
    Engine e{Quiet()};
    ImpactManager* impacts = nullptr;
    std::vector<AssetRef<Material>> surfaces;

    World() {
        InstallNullRenderer(e);
        // The null backend without its record of plays: that record is a test facility, the play path
        // itself is what is measured.
        AudioConfig audio;
        audio.backend = AudioBackend::Null;
        audio.nullRecordLimit = 0;
        InstallAudio(e, audio);
        InstallGameModules(e, true);
        std::string error;
        auto services = e.assets().Resource<Template>("Effects/ImpactServices", &error);
        if (!services) {
            std::fprintf(stderr, "bench_impacts: %s\n", error.c_str());
            std::exit(1);
        }
        e.scene().Instantiate(*services);
        e.scene().CreateObject("Listener").AddComponent<AudioListener>();
        e.Frame(1.0f / 60); // the pools are filled before the first frame
        impacts = ImpactManager::Instance(e);
        for (const char* m : {"materials/Wood", "materials/Metal", "materials/Concrete", "materials/Red"})
            surfaces.push_back(e.assets().Load<Material>(m));
        surfaces.push_back(nullptr); // a hit object without a renderer
        // Warm-up: every pooled effect and source has been switched on and has played a few times,
        // particle and voice lists have grown to their working sizes.
        for (int i = 0; i < 3000; ++i) {
            Impact(i);
            if (i % kImpactsPerFrame == 0) e.Frame(1.0f / 60);
        }
        if (e.log().errorCount() || e.log().warningCount()) {
            std::fprintf(stderr, "bench_impacts: the impact data logged warnings or errors\n");
            std::exit(1);
        }
    }
    Vector3 Point(int i) const { return {float(i % 17) - 8, 0.5f, float(i % 13)}; }
    void Impact(int i) {
        impacts->PlayImpact(Point(i), Vector3::up(), surfaces[size_t(i) % surfaces.size()].get());
    }
    void SoundOnly(int i) {
        const ImpactSetting& s = impacts->SettingFor(surfaces[size_t(i) % surfaces.size()].get());
        if (AudioSource* source = WorldAudioPool::GetWorldSFXSource(e)) {
            source->transform().SetPosition(Point(i));
            source->pitch = e.random().Range(0.8f, 1.1f);
            source->PlayOneShot(s.ImpactSound);
        }
    }
};

template <class Call> void MeasureAllocations(benchmark::State& state, Call call) {
    World w;
    ResetCountedAllocations();
    int i = 0;
    for (auto _ : state) {
        CountAllocations(true);
        call(w, i);
        CountAllocations(false);
        if (++i % kImpactsPerFrame == 0) {
            state.PauseTiming();
            w.e.Frame(1.0f / 60);
            state.ResumeTiming();
        }
    }
    state.counters["allocations"] = double(CountedAllocations());
    state.counters["per_impact"] = double(CountedAllocations()) / double(state.iterations());
}

void ImpactAllocations(benchmark::State& state) {
    MeasureAllocations(state, [](World& w, int i) { w.Impact(i); });
}
BENCHMARK(ImpactAllocations)->Iterations(kImpacts);

void SoundOnlyAllocations(benchmark::State& state) {
    MeasureAllocations(state, [](World& w, int i) { w.SoundOnly(i); });
}
BENCHMARK(SoundOnlyAllocations)->Iterations(kImpacts);

void Impact(benchmark::State& state) {
    World w;
    int i = 0;
    for (auto _ : state) w.Impact(i++);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Impact);

void SoundOnly(benchmark::State& state) {
    World w;
    int i = 0;
    for (auto _ : state) w.SoundOnly(i++);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SoundOnly);

} // namespace

BENCHMARK_MAIN();
