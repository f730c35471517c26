// Whole game frames of the shipped sandbox scene with 1,000 props, against the physics step of the same
// world, in one run.
//
// The world: data/scenes/sandbox.json loaded headless (null renderer, null audio, every game module),
// with 1,000 props from data/resources/Props (crates, small crates, barrels, planks, traffic cones,
// anvils) dropped on a grid over the open ground (x and z within -25..25; the pit, the trigger volumes
// and whatever moves left free), settled for kSettleFrames frames of 1/60 s. The player stands at its
// spawn point and looks over the props.
//
// Each iteration is 0.1 s of game time, measured twice back to back on the same world (in turns, which
// one goes first, so both see the same machine load), in the thread's CPU time (ThreadClock.h):
//   - the game: six engine frames of 1/60 s (input, every component, five physics steps of 0.02 s with
//     their sync, write-back and contact reports, navigation, animation, the widgets, interpolation and
//     the null renderer's frame plan for the player's cameras, the sky camera and the sun's shadows);
//   - the reference: five calls of the physics module's own step (PhysicsWorld::PhysicsStep) on the
//     same bodies, colliders and poses: no frame passes, no game logic besides the contact handlers
//     the step calls, no animation, no rendering, no UI. The module step is the reference rather than
//     a raw Bullet world because every game frame pays for it anyway (bodies synced from their
//     transforms, the simulation, poses written back, contacts reported); the ratio is then what the
//     game logic, the transform hierarchy, queries, animation, UI and rendering add on top.
//     bench_physics shows the module step against raw Bullet.
// The benchmark's time is the game's per 0.1 s; "frame_ms" and "step_ms" are the mean game frame and
// the mean reference step, "ratio" the median of the per-iteration ratios game / reference. The summary
// also shows where a game frame goes (the engine's frame profiler, on during the game's turns), the
// heap allocations per frame and the peak memory (maximum resident set) after loading and after the run.
#include "apps/propyard/GameModules.h"
#include "bench/support/AllocationCounter.h"
#include "bench/support/ThreadClock.h"
#include "platform/engine.h"
#include "platform/engine/audio/Audio.h"
#include "platform/engine/core/SceneFile.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/render/Renderer.h"
#include "platform/engine/render/null/NullRenderer.h"
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace propyard;
using namespace propyard::bench;

namespace {

constexpr int kProps = 1000;
constexpr float kFrame = 1.0f / 60;
constexpr int kFramesPerBlock = 6; // 0.1 s of game time
constexpr int kSettleFrames = 300; // 5 s
constexpr int kBlocks = 300;       // 30 s of game time measured

// The spawn grid: 36 x 36 points 1.4 m apart over x, z in -24.5..24.5; the pit (x 11..17, z -1..5)
// and a margin around it stay free. Neighbours along x and z start at heights 1.5 m apart, so the long
// props (planks along x) cannot overlap a neighbour before they fall.
constexpr int kGridSide = 36;
constexpr float kGridStep = 1.4f;
constexpr float kGridStart = -24.5f;

const char* const kMix[] = {"Props/Crate",  "Props/SmallCrate",  "Props/Barrel", "Props/Crate",
                            "Props/Plank",  "Props/TrafficCone", "Props/SmallCrate", "Props/Barrel",
                            "Props/Anvil",  "Props/Crate"};
constexpr int kMixSize = int(sizeof(kMix) / sizeof(kMix[0]));

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_sandbox: %s\n", what.c_str());
    std::exit(1);
}

long PeakResidentKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss; // kilobytes on Linux
}

EngineConfig Quiet() {
    EngineConfig c;
    c.consoleLog = false;
    const char* data = std::getenv("PROPYARD_DATA");
    c.dataRoot = data ? data : "data";
    return c;
}

bool InPit(float x, float z) { return x > 10 && x < 18 && z > -2 && z < 6; }

struct SandboxWorld {
    Engine e{Quiet()};
    PhysicsWorld* physics = nullptr;
    Renderer* renderer = nullptr;
    int spawned = 0;
    long peakAfterLoadKiB = 0;
    double loadSeconds = 0;

    SandboxWorld() {
        const auto t0 = std::chrono::steady_clock::now();
        renderer = &InstallNullRenderer(e);
        AudioConfig audio;
        audio.backend = AudioBackend::Null;
        audio.nullRecordLimit = 0; // the record of plays is a test facility
        InstallAudio(e, audio);
        InstallGameModules(e, true);
        physics = e.module<PhysicsWorld>();
        std::string error;
        if (!e.scenes().LoadBuildList(error)) Fail("build list: " + error);
        if (!e.scenes().LoadSceneNow("sandbox")) Fail("the sandbox scene did not load");
        e.StepFrames(2, kFrame); // started, the player standing
        SpawnProps();
        e.Frame(kFrame); // the props created and started
        loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        peakAfterLoadKiB = PeakResidentKiB();
        e.StepFrames(kSettleFrames, kFrame);
        if (e.log().errorCount() || e.log().warningCount())
            Fail("the scene logged warnings or errors while loading and settling");
        // The frames measured are those of a game being played: the player is still there and looks
        // over the props.
        if (!e.scene().Find("FirstPersonControllerFinal")) Fail("the player did not survive the settling");
    }

    // Each grid point gets a prop 0.8 m (or 2.3 m) above the static surface found below it. Points
    // are skipped above the pit, above anything that moves (the player, the enemies, the scene's own
    // props, the platforms) and near a trigger volume: the teleport volume moves the player for as long
    // as anything rests in it, the damage and kill volumes would take props away.
    void SpawnProps() {
        std::vector<AssetRef<Template>> templates;
        for (const char* name : kMix) {
            std::string error;
            auto t = e.assets().Resource<Template>(name, &error);
            if (!t) Fail(error);
            templates.push_back(t);
        }
        // The free points first, in the scene as loaded, then the props.
        physics->SyncTransforms();
        struct Point {
            Vector3 position;
            int cell;
        };
        std::vector<Point> points;
        std::vector<Collider*> near;
        for (int iz = 0; iz < kGridSide; ++iz)
            for (int ix = 0; ix < kGridSide; ++ix) {
                const float x = kGridStart + ix * kGridStep, z = kGridStart + iz * kGridStep;
                if (InPit(x, z)) continue;
                RaycastHit hit;
                if (!physics->Raycast(Vector3{x, 30, z}, Vector3{0, -1, 0}, hit, 40, Layers::kDefaultQueryMask,
                                      QueryTriggerInteraction::Ignore))
                    continue;
                if (hit.rigidbody || !hit.collider || hit.collider->object().layer() != 0) continue;
                physics->OverlapSphere(hit.point + Vector3{0, 1.2f, 0}, 1.8f, near, ~0u, QueryTriggerInteraction::Collide);
                bool clear = true;
                for (Collider* c : near)
                    if (c->isTrigger() || c->attachedRigidbody() || c->object().layer() != 0) clear = false;
                if (!clear) continue;
                points.push_back({{x, hit.point.y + 0.8f + ((ix + iz) % 2) * 1.5f, z}, ix + 3 * iz});
            }
        for (const Point& p : points) {
            if (spawned == kProps) break;
            e.scene().Instantiate(*templates[p.cell % kMixSize], p.position, Quaternion::identity());
            ++spawned;
        }
        if (spawned < kProps) Fail("only " + std::to_string(spawned) + " free grid points for the props");
    }

    // Kept out of line so that a profiler can be told to record these frames only
    // (valgrind --tool=callgrind --toggle-collect='*GameBlock*').
    [[gnu::noinline]] void GameBlock() {
        for (int i = 0; i < kFramesPerBlock; ++i) e.Frame(kFrame);
    }
    [[gnu::noinline]] void ReferenceBlock(int steps) {
        for (int i = 0; i < steps; ++i) physics->PhysicsStep(e.time().fixedDeltaTime);
    }
};

SandboxWorld& World() {
    static SandboxWorld* w = new SandboxWorld(); // kept to the end of the process, like the frames' state
    return *w;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Figures {
    double frameMs = 0, stepMs = 0, ratio = 0, allocationsPerFrame = 0;
    long long allocations = 0, frames = 0;
    long peakAfterLoadKiB = 0, peakAfterRunKiB = 0;
    int bodies = 0, awake = 0, colliders = 0, objects = 0, cameras = 0, visible = 0, drawCalls = 0;
    double loadSeconds = 0;
    FrameProfiler::Figures parts[kFrameParts] = {}; // per frame, from the engine's frame profiler
} g_figures;

void SandboxFrame(benchmark::State& state) {
    SandboxWorld& w = World();
    // The physics steps the game frames of one block take (0.1 s of fixed steps).
    const int steps = int(kFramesPerBlock * kFrame / w.e.time().fixedDeltaTime + 0.5f);
    double gameSeconds = 0, physicsSeconds = 0;
    std::vector<double> ratios;
    bool gameFirst = true;
    ResetCountedAllocations();
    for (auto _ : state) {
        double tg = 0, tp = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == gameFirst) {
                CountAllocations(true);
                w.e.profiler().SetEnabled(true);
                const double t0 = ThreadSeconds();
                w.GameBlock();
                tg = ThreadSeconds() - t0;
                w.e.profiler().SetEnabled(false);
                CountAllocations(false);
            } else {
                const double t0 = ThreadSeconds();
                w.ReferenceBlock(steps);
                tp = ThreadSeconds() - t0;
            }
        }
        gameFirst = !gameFirst;
        state.SetIterationTime(tg);
        gameSeconds += tg;
        physicsSeconds += tp;
        ratios.push_back(tg / tp);
    }
    const double n = double(state.iterations());
    Figures& f = g_figures;
    f.frameMs = gameSeconds * 1e3 / (n * kFramesPerBlock);
    f.stepMs = physicsSeconds * 1e3 / (n * steps);
    f.ratio = Median(ratios);
    f.allocations = (long long)CountedAllocations();
    f.frames = (long long)(n * kFramesPerBlock);
    f.allocationsPerFrame = double(f.allocations) / double(f.frames);
    f.bodies = w.physics->bodyCount();
    f.awake = w.physics->awakeBodyCount();
    f.colliders = w.physics->colliderCount();
    f.objects = int(w.e.scene().objectCount());
    f.cameras = w.renderer->stats().cameras;
    f.visible = w.renderer->stats().visibleRenderers;
    f.drawCalls = w.renderer->stats().drawCalls;
    f.peakAfterLoadKiB = w.peakAfterLoadKiB;
    f.loadSeconds = w.loadSeconds;
    for (int p = 0; p < kFrameParts; ++p) f.parts[p] = w.e.profiler().Part(FramePart(p));
    state.counters["frame_ms"] = f.frameMs;
    state.counters["step_ms"] = f.stepMs;
    state.counters["ratio"] = f.ratio;
    state.counters["allocs_per_frame"] = f.allocationsPerFrame;
    state.counters["awake"] = f.awake;
    if (w.e.log().errorCount() || w.e.log().warningCount()) Fail("the frames logged warnings or errors");
}
BENCHMARK(SandboxFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kBlocks);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const size_t ran = benchmark::RunSpecifiedBenchmarks();
    const Figures& f = g_figures;
    if (ran > 0 && f.frameMs > 0) {
        std::printf("\nSummary (the sandbox scene with %d props, %u hardware threads)\n", kProps,
                    std::thread::hardware_concurrency());
        std::printf("  loaded and spawned in %.2f s: %d objects, %d bodies (%d awake after the run), %d colliders, "
                    "%d cameras, %d renderers visible, %d draw calls\n",
                    f.loadSeconds, f.objects, f.bodies, f.awake, f.colliders, f.cameras, f.visible, f.drawCalls);
        std::printf("  game frame %.3f ms, physics step alone %.3f ms (5 steps per 6 frames)\n", f.frameMs, f.stepMs);
        std::printf("  ratio game / physics step per 0.1 s of game time: %.3fx (aim: at most 1.2x)\n", f.ratio);
        std::printf("  where a game frame goes (the engine's frame profiler; physics is the module's steps, 5 per 6 frames,\n"
                    "  with interpolation; render is the null backend): ms per frame, mean and 99th percentile\n");
        for (int p = 0; p < kFrameParts; ++p)
            std::printf("    %-14s %.3f  %.3f\n", FramePartName(FramePart(p)), f.parts[p].meanMs, f.parts[p].p99Ms);
        // The count as well: a rare allocation must not round away to 0.0.
        std::printf("  heap allocations per game frame: %.4f (%lld in %lld frames)\n", f.allocationsPerFrame, f.allocations,
                    f.frames);
        std::printf("  peak memory (max resident): %.1f MiB after loading, %.1f MiB after the run\n",
                    f.peakAfterLoadKiB / 1024.0, PeakResidentKiB() / 1024.0);
    }
    benchmark::Shutdown();
    return 0;
}
