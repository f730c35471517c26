// The renderer with 1,000 boxes and 6 materials under a shadowing sun: draw calls per frame and the
// renderer's CPU time per frame, for the null backend (the shared front end: culling, batching,
// sorting, shadows) and the GLES backend (front end plus GL submission; on a virtual display or SDL's
// off-screen driver when there is no display). Each time is also given as a ratio against a plain
// loop that only gathers the 1,000 model matrices into an instance array, measured in the same run.
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <vector>
#include "platform/engine.h"
#include "platform/engine/render/Camera.h"
#include "platform/engine/render/Light.h"
#include "platform/engine/render/Material.h"
#include "platform/engine/render/MeshRenderer.h"
#include "platform/engine/render/null/NullRenderer.h"
#include "platform/engine/window/InstallRenderer.h"

using namespace propyard;

namespace {

constexpr int kBoxes = 1000;
constexpr int kMaterials = 6;

EngineConfig Quiet() {
    EngineConfig c;
    c.consoleLog = false;
    c.dataRoot = "data";
    return c;
}

std::vector<Transform*> BuildScene(Engine& e) {
    SceneObject& cam = e.scene().CreateObject("Main Camera");
    cam.SetTag("MainCamera");
    cam.transform().SetPositionAndRotation({0, 12, -14}, Quaternion::Euler(35, 0, 0));
    cam.AddComponent<Camera>().farClipPlane = 200;
    SceneObject& sun = e.scene().CreateObject("Sun");
    sun.transform().SetRotation(Quaternion::Euler(50, -30, 0));
    auto& l = sun.AddComponent<Light>();
    l.type = LightType::Directional;
    l.shadows = LightShadows::Soft;
    std::vector<std::shared_ptr<Material>> mats;
    for (int i = 0; i < kMaterials; ++i) {
        auto m = Material::Create("Standard", &e.assets());
        m->SetColor({0.2f + 0.13f * float(i), 0.5f, 0.9f - 0.12f * float(i), 1});
        mats.push_back(m);
    }
    auto box = e.assets().Load<Mesh>("meshes/box");
    std::vector<Transform*> transforms;
    for (int i = 0; i < kBoxes; ++i) {
        SceneObject& o = e.scene().CreateObject("Box");
        o.transform().SetPositionAndRotation({float(i % 40) - 20, 0.5f + float(i % 3), float(i / 40) * 1.2f},
                                             Quaternion::Euler(0, float(i * 37 % 360), 0));
        auto& mr = o.AddComponent<MeshRenderer>();
        mr.mesh = box;
        mr.materials = {mats[size_t(i % kMaterials)]};
        transforms.push_back(&o.transform());
    }
    return transforms;
}

// The reference: gather every box's model matrix into an instance array, nothing else.
double PlainLoopNanoseconds(const std::vector<Transform*>& ts) {
    std::vector<InstanceData> out(ts.size());
    auto run = [&] {
        for (size_t i = 0; i < ts.size(); ++i) out[i].model = ts[i]->localToWorldMatrix();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    };
    for (int i = 0; i < 100; ++i) run();
    const int n = 2000;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) run();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / n;
}

void Report(benchmark::State& state, Renderer& r, double plainNs, double frameNs) {
    const RenderStats& s = r.stats();
    state.counters["draw_calls"] = s.drawCalls;
    state.counters["opaque_draws"] = s.opaqueDrawCalls;
    state.counters["shadow_draws"] = s.shadowDrawCalls;
    state.counters["draws_per_material_pass"] = double(s.opaqueDrawCalls) / kMaterials;
    state.counters["visible"] = s.visibleRenderers;
    state.counters["renderer_cpu_ms"] = s.cpuMilliseconds;
    state.counters["plain_loop_us"] = plainNs / 1000.0;
    state.counters["x_plain_loop"] = frameNs / plainNs;
}

void NullRendererFrame(benchmark::State& state) {
    Engine e(Quiet());
    NullRenderer& r = InstallNullRenderer(e, 1920, 1080);
    auto ts = BuildScene(e);
    e.StepFrames(2);
    double plain = PlainLoopNanoseconds(ts);
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        r.Render();
        total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        ++n;
    }
    Report(state, r, plain, total / double(std::max<int64_t>(1, n)));
}
BENCHMARK(NullRendererFrame)->Unit(benchmark::kMicrosecond);

void GlesRendererFrame(benchmark::State& state) {
    // Without a display, draw through SDL's off-screen driver (EGL without a window system).
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("SDL_VIDEODRIVER"))
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Engine e(Quiet());
    HostOptions o;
    o.windowed = true;
    Renderer& r = InstallRenderer(e, o);
    if (std::string(r.backendName()) != "gles") {
        state.SkipWithError("no OpenGL ES 3 context here");
        return;
    }
    r.quality().SetVSyncCount(0);
    auto ts = BuildScene(e);
    e.StepFrames(3);
    double plain = PlainLoopNanoseconds(ts);
    // The main thread's CPU time per frame (a software driver rasterises on other threads, and the
    // wall time then measures the rasteriser, not the renderer).
    auto threadNs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
    };
    double cpu = 0, wall = 0;
    int64_t n = 0;
    for (auto _ : state) {
        double c0 = threadNs();
        auto t0 = std::chrono::steady_clock::now();
        r.Render();
        wall += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        cpu += threadNs() - c0;
        ++n;
    }
    double frames = double(std::max<int64_t>(1, n));
    Report(state, r, plain, cpu / frames);
    state.counters["renderer_cpu_ms"] = cpu / frames / 1e6;
    state.counters["wall_ms"] = wall / frames / 1e6;
}
BENCHMARK(GlesRendererFrame)->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace

BENCHMARK_MAIN();
