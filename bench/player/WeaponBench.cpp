// The rifle's shot path after warm-up: heap allocations and time per shot, next to references in the
// same run.
//   - RifleShotAllocations: 10,000 shots of the shipped rifle (a frame after every 10 shots; frames are
//     not counted) at a wall, each shot a ray, an impact (particles and a world sound), a trail from the
//     pool and its record, the sound, the shake, the ammo label and the liquid display. The
//     "allocations" counter counts every operator new inside the shot calls; the aim is zero.
//   - RifleShotOnHealthAllocations: the same at a target with a Health: the damage writes its "Run 1"
//     line to the log, which allocates in the log, not in the weapon.
//   - RifleFrames: whole frames with "Fire" held, the rifle firing by itself (everything in the frame
//     counted: input, the controller, the weapon, animation, physics), for context.
//   - RifleShotAgainstBareRay: shots and bare rays of the same length in turns within each iteration,
//     and the median ratio shot / ray (the aim is at most 2x).
//   - RifleShot / BareRay: the same two on their own, for their absolute times.
#include "apps/propyard/GameModules.h"
#include "common/Health.h"
#include "platform/engine.h"
#include "platform/engine/audio/Audio.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/render/null/NullRenderer.h"
#include "player/controller/Controller.h"
#include "player/equipment/WeaponManager.h"
#include "player/weapon/Weapon.h"
#include <benchmark/benchmark.h>
#include "bench/support/AllocationCounter.h"
#include "bench/support/ThreadClock.h"
#include <algorithm>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace propyard::bench;

using namespace propyard;

namespace {

constexpr int kShots = 10000;
constexpr int kShotsPerFrame = 10;
constexpr float kFrame = 1.0f / 60;

EngineConfig Quiet() {
    EngineConfig c;
    c.consoleLog = false;
    const char* data = std::getenv("PROPYARD_DATA");
    c.dataRoot = data ? data : "data";
    return c;
}

AssetRef<Template> Load(Engine& e, const char* name) {
    std::string error;
    auto t = e.assets().Resource<Template>(name, &error);
    if (!t) {
        std::fprintf(stderr, "bench_player: %s\n", error.c_str());
        std::exit(1);
    }
    return t;
}

// A headless game engine with the sandbox's services and touch overlay, a floor, a wall 15 units
// ahead (optionally with a Health) and the shipped player holding the shipped rifle.
struct World {
    Engine e{Quiet()};
    Weapon* rifle = nullptr;
    Controller* player = nullptr;

    explicit World(bool health) {
        InstallNullRenderer(e);
        AudioConfig audio;
        audio.backend = AudioBackend::Null;
        audio.nullRecordLimit = 0; // the record of plays is a test facility; the play path is measured
        InstallAudio(e, audio);
        InstallGameModules(e, true);
        e.scene().Instantiate(*Load(e, "Effects/ImpactServices"));
        e.scene().Instantiate(*Load(e, "UI/TouchOverlay"));
        SceneObject& floor = e.scene().CreateObject("Floor");
        floor.transform().SetPosition({0, -0.5f, 0});
        floor.AddComponent<BoxCollider>().SetSize({100, 1, 100});
        SceneObject& wall = e.scene().CreateObject("Wall");
        wall.transform().SetPosition({0, 1.5f, 15});
        wall.AddComponent<BoxCollider>().SetSize({20, 3, 1});
        wall.AddComponent<MeshRenderer>().SetSharedMaterial(e.assets().Load<Material>("materials/Concrete"));
        if (health) wall.AddComponent<Health>().health = 1e9f;
        e.scene().Instantiate(*Load(e, "Player/FirstPersonControllerFinal"), {0, 1, 0},
                              Quaternion::identity());
        e.StepFrames(5, kFrame);
        player = Controller::Instance(e);
        player->weaponManager->ChangeWeapon(1, true);
        e.StepFrames(30, kFrame);
        rifle = player->weaponManager->CurrentWeapon();
        if (!rifle || rifle->object().name() != "Rifle") {
            std::fprintf(stderr, "bench_player: the player does not hold the rifle\n");
            std::exit(1);
        }
        // Warm-up: every pooled line, particle system and source has been used, the trail records
        // and voice lists have grown to their working sizes.
        for (int i = 0; i < 3000; ++i)
            Shoot(i);
        if (e.log().errorCount() || e.log().warningCount()) {
            std::fprintf(stderr, "bench_player: the scene logged warnings or errors\n");
            std::exit(1);
        }
    }
    // The next shot as the firing cycle lets it through: idle, timer run out, a round in the clip.
    void Ready() {
        rifle->m_CurrentState = WeaponState::Idle;
        rifle->m_ShotTimer = -1;
        if (rifle->m_ClipContent == 0) rifle->m_ClipContent = rifle->clipSize;
    }
    void Shoot(int i) {
        Ready();
        rifle->Fire();
        if ((i + 1) % kShotsPerFrame == 0) e.Frame(kFrame);
    }
};

void CountShots(benchmark::State& state, bool health) {
    World w(health);
    ResetCountedAllocations();
    int i = 0;
    for (auto _ : state) {
        w.Ready();
        CountAllocations(true);
        w.rifle->Fire();
        CountAllocations(false);
        if (++i % kShotsPerFrame == 0) {
            state.PauseTiming();
            w.e.Frame(kFrame);
            state.ResumeTiming();
        }
    }
    state.counters["allocations"] = double(CountedAllocations());
    state.counters["per_shot"] = double(CountedAllocations()) / double(state.iterations());
}

void RifleShotAllocations(benchmark::State& state) {
    CountShots(state, false);
}
BENCHMARK(RifleShotAllocations)->Iterations(kShots);

void RifleShotOnHealthAllocations(benchmark::State& state) {
    CountShots(state, true);
}
BENCHMARK(RifleShotOnHealthAllocations)->Iterations(kShots);

void RifleFrames(benchmark::State& state) {
    World w(false);
    w.e.input().SetNamedButton("Fire", true);
    w.e.StepFrames(60, kFrame);
    ResetCountedAllocations();
    long shots = 0;
    WeaponManager& manager = *w.player->weaponManager;
    for (auto _ : state) {
        if (manager.GetAmmo(w.rifle->ammoType) < 100) manager.m_AmmoInventory[w.rifle->ammoType] = 999;
        const int clip = w.rifle->ClipContent();
        CountAllocations(true);
        w.e.Frame(kFrame);
        CountAllocations(false);
        shots += w.rifle->ClipContent() < clip ? clip - w.rifle->ClipContent() : 0; // reloads do not count
    }
    state.counters["allocations"] = double(CountedAllocations());
    state.counters["shots"] = double(shots);
    state.counters["per_frame"] = double(CountedAllocations()) / double(state.iterations());
}
BENCHMARK(RifleFrames)->Iterations(6000);

void RifleShot(benchmark::State& state) {
    World w(false);
    int i = 0;
    for (auto _ : state) {
        w.Ready();
        w.rifle->Fire();
        if (++i % kShotsPerFrame == 0) {
            state.PauseTiming();
            w.e.Frame(kFrame);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RifleShot);

// A shot against the reference in one iteration: kShotsPerFrame shots and as many bare rays back to
// back (in turns, which goes first), in the thread's CPU time; "ratio" is the median of the
// iterations' ratios, "shot_ns" and "ray_ns" the means per shot and per ray. This is the figure the
// aim is about: the machine's load then falls on both alike.
void RifleShotAgainstBareRay(benchmark::State& state) {
    World w(false);
    PhysicsWorld& physics = Physics(w.e);
    Camera* camera = w.player->MainCamera.get();
    std::vector<double> ratios;
    double shots = 0, rays = 0;
    bool shotsFirst = true;
    int hits = 0;
    for (auto _ : state) {
        double ts = 0, tr = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == shotsFirst) {
                const double t0 = ThreadSeconds();
                for (int i = 0; i < kShotsPerFrame; ++i) {
                    w.Ready();
                    w.rifle->Fire();
                }
                ts = ThreadSeconds() - t0;
            } else {
                const double t0 = ThreadSeconds();
                for (int i = 0; i < kShotsPerFrame; ++i) {
                    RaycastHit hit;
                    const Ray ray = camera->ViewportPointToRay({0.5f, 0.5f, 0.5f});
                    hits += physics.Raycast(ray, hit, Weapon::kRayRange, w.rifle->layerMask, QueryTriggerInteraction::Ignore);
                }
                tr = ThreadSeconds() - t0;
            }
        }
        shotsFirst = !shotsFirst;
        state.PauseTiming();
        w.e.Frame(kFrame);
        state.ResumeTiming();
        shots += ts;
        rays += tr;
        if (tr > 0) ratios.push_back(ts / tr);
    }
    benchmark::DoNotOptimize(hits);
    std::sort(ratios.begin(), ratios.end());
    const double n = double(state.iterations()) * kShotsPerFrame;
    state.counters["ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    state.counters["shot_ns"] = shots * 1e9 / n;
    state.counters["ray_ns"] = rays * 1e9 / n;
}
BENCHMARK(RifleShotAgainstBareRay)->Iterations(5000);

// The reference: the ray alone, through the crosshair of the same camera, as far as a shot reaches.
void BareRay(benchmark::State& state) {
    World w(false);
    PhysicsWorld& physics = Physics(w.e);
    Camera* camera = w.player->MainCamera.get();
    for (auto _ : state) {
        RaycastHit hit;
        const Ray ray = camera->ViewportPointToRay({0.5f, 0.5f, 0.5f});
        benchmark::DoNotOptimize(physics.Raycast(ray, hit, Weapon::kRayRange, w.rifle->layerMask,
                                                 QueryTriggerInteraction::Ignore));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BareRay);

} // namespace

BENCHMARK_MAIN();
