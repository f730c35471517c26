// Saving and loading a sandbox world of 1,000 props, against loading the sandbox scene itself, in one
// run; and the bytes a prop takes in the save.
//
// The world: data/scenes/sandbox.json loaded headless (null renderer, null audio, every game module)
// with 1,000 props from data/resources/Props (crates, small crates, barrels, planks, traffic cones,
// anvils, balls) dropped on a grid over the open ground and settled for 4 s of game time, as a player's
// world looks after a long session of spawning.
//
// Each iteration, in turns (which one goes first alternates, so both see the same machine load):
//   - the reference: loading the sandbox scene (SceneManager::LoadSceneNow, the scene file parsed, its
//     objects and templates made, every module's scene set-up: navigation baked, the overlay made)
//     and starting its components, as the first frame would;
//   - loading the save: its text parsed, the same scene loaded and started, the 1,000 props made from
//     their templates and put in place with their bodies' motion (WorldStore::LoadTextNow);
//   - saving: the world captured and written to a file atomically (WorldStore::SaveFile).
// "scene_ms", "load_ms" and "save_ms" are the means; "load_ratio" is the median of the per-iteration
// ratios load / scene (the aim: at most 1.5), "save_ratio" that of save / scene; "bytes_per_prop" is
// the save's size over its props.
#include "apps/propyard/GameModules.h"
#include "platform/engine.h"
#include "platform/engine/audio/Audio.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/render/null/NullRenderer.h"
#include "sandbox/history/WorldStore.h"
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace propyard;

namespace {

constexpr int kProps = 1000;
constexpr float kFrame = 1.0f / 60;
constexpr int kSettleFrames = 240;

const char* const kMix[] = {"Props/Crate", "Props/SmallCrate", "Props/Barrel", "Props/Plank", "Props/TrafficCone",
                            "Props/Crate", "Props/SmallCrate", "Props/Barrel", "Props/Anvil", "Props/Balls/Football"};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_worldsave: %s\n", what.c_str());
    std::exit(1);
}

EngineConfig Quiet() {
    EngineConfig c;
    c.consoleLog = false;
    const char* data = std::getenv("PROPYARD_DATA");
    c.dataRoot = data ? data : "data";
    return c;
}

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct World {
    Engine e{Quiet()};
    std::string text;
    int props = 0;

    World() {
        InstallNullRenderer(e);
        AudioConfig audio;
        audio.backend = AudioBackend::Null;
        audio.nullRecordLimit = 0;
        InstallAudio(e, audio);
        InstallGameModules(e, true);
        std::string error;
        if (!e.scenes().LoadBuildList(error)) Fail("build list: " + error);
        if (!e.scenes().LoadSceneNow("sandbox")) Fail("the sandbox scene did not load");
        e.StepFrames(2, kFrame);
        Spawn();
        e.StepFrames(kSettleFrames, kFrame);
        text = WorldText(CaptureWorld(e, WorldStore::Of(e).index(), "bench"));
    }

    // Grid points over the ground, clear of the pit, of trigger volumes and of anything that moves;
    // each prop a little above what is below it, in layers where the grid runs out.
    void Spawn() {
        PhysicsWorld& physics = *e.module<PhysicsWorld>();
        physics.SyncTransforms();
        std::vector<Vector3> points;
        for (float z = -24.5f; z <= 24.5f; z += 1.4f)
            for (float x = -24.5f; x <= 24.5f; x += 1.4f) {
                if (x > 10 && x < 18 && z > -2 && z < 6) continue; // the pit
                RaycastHit hit;
                if (!physics.Raycast(Vector3(x, 30, z), Vector3::down(), hit, 60, Layers::kDefaultQueryMask,
                                     QueryTriggerInteraction::Collide))
                    continue;
                if (hit.collider->isTrigger() || hit.rigidbody || hit.point.y > 3) continue;
                points.push_back(hit.point);
            }
        if (points.empty()) Fail("no free ground");
        std::vector<AssetRef<Template>> templates;
        for (const char* name : kMix) {
            std::string error;
            auto t = e.assets().Resource<Template>(name, &error);
            if (!t) Fail(error);
            templates.push_back(t);
        }
        for (int i = 0; i < kProps; ++i) {
            const Vector3 at = points[size_t(i) % points.size()] + Vector3(0, 1.0f + 1.6f * float(i / int(points.size())), 0);
            e.scene().Instantiate(*templates[size_t(i) % templates.size()], at, Quaternion::identity());
        }
        props = kProps;
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_WorldSaveAndLoad(benchmark::State& state) {
    World w;
    const std::string file = "/tmp/propyard-bench-world-" + std::to_string(::getpid()) + ".json";
    WorldStore& store = WorldStore::Of(w.e);
    store.autosave = false; // each scene switch would save the world first
    std::vector<double> loadRatios, saveRatios;
    double sceneTotal = 0, loadTotal = 0, saveTotal = 0;
    int n = 0;
    for (auto _ : state) {
        double scene = 0, load = 0;
        auto measureScene = [&] {
            const auto t = Clock::now();
            if (!w.e.scenes().LoadSceneNow("sandbox")) Fail("the scene did not load");
            w.e.scene().RunStarts();
            scene = Since(t);
        };
        auto measureLoad = [&] {
            w.e.StepFrames(1, kFrame); // played: the next load makes the scene afresh
            const auto t = Clock::now();
            WorldReport r = store.LoadTextNow(w.text, "bench");
            load = Since(t);
            if (!r.ok || !r.skipped.empty()) Fail("the save did not load whole: " + r.Summary());
        };
        if (n % 2) {
            measureScene();
            measureLoad();
        } else {
            measureLoad();
            measureScene();
            measureLoad(); // the save's world is the one saved next
        }
        const auto t = Clock::now();
        std::string error;
        if (!store.SaveFile(file, "bench", error)) Fail(error);
        const double save = Since(t);
        sceneTotal += scene;
        loadTotal += load;
        saveTotal += save;
        loadRatios.push_back(load / scene);
        saveRatios.push_back(save / scene);
        ++n;
    }
    std::remove(file.c_str());
    state.counters["scene_ms"] = 1e3 * sceneTotal / n;
    state.counters["load_ms"] = 1e3 * loadTotal / n;
    state.counters["save_ms"] = 1e3 * saveTotal / n;
    state.counters["load_ratio"] = Median(loadRatios);
    state.counters["save_ratio"] = Median(saveRatios);
    state.counters["bytes"] = double(w.text.size());
    state.counters["bytes_per_prop"] = double(w.text.size()) / w.props;
}
BENCHMARK(BM_WorldSaveAndLoad)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
