// Engine overhead against plain C++: the per-frame pass over 10,000 components against a plain loop of
// the same virtual calls, template copies per second, and reading the sandbox scene's JSON into data
// values against the JSON library's own parse of the same text.
#include <benchmark/benchmark.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>
#include "platform/engine.h"
#include "platform/engine/core/Reflect.h"

using namespace propyard;

namespace {

struct Empty : Component {
    void OnFrame() override { benchmark::ClobberMemory(); }
};

struct PlainBase {
    virtual ~PlainBase() = default;
    virtual void Update() = 0;
};
struct PlainEmpty : PlainBase {
    void Update() override { benchmark::ClobberMemory(); }
};
struct PlainOther : PlainBase {
    int n = 0;
    void Update() override { benchmark::ClobberMemory(); }
};

constexpr int kObjects = 10000;

EngineConfig Quiet() {
    EngineConfig c;
    c.consoleLog = false;
    c.dataRoot = "data";
    return c;
}

void EngineFrame(benchmark::State& state) {
    Engine e(Quiet());
    for (int i = 0; i < kObjects; ++i) e.scene().CreateObject("o").AddComponent<Empty>();
    e.Frame(0.0f); // starts
    for (auto _ : state) e.Frame(0.0f);
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(EngineFrame);

// The reference: the same number of objects, each behind a pointer, called through a virtual function
// (two kinds mixed, so the compiler cannot turn the calls into direct ones).
void PlainLoop(benchmark::State& state) {
    std::vector<std::unique_ptr<PlainBase>> objects;
    for (int i = 0; i < kObjects; ++i) {
        if (i % 7 == 3) objects.push_back(std::make_unique<PlainOther>());
        else objects.push_back(std::make_unique<PlainEmpty>());
    }
    benchmark::DoNotOptimize(objects.data());
    for (auto _ : state)
        for (auto& o : objects) o->Update();
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(PlainLoop);

struct Holder : Component {
    Ref<SceneObject> target;
    float value = 1;
};

void TemplateCopies(benchmark::State& state) {
    Engine e(Quiet());
    ComponentType<Holder>(e.types(), "Holder").Field("target", &Holder::target).Field("value", &Holder::value);
    // A 20-object tree with one component per object that points at another object of the tree.
    Scene& protos = e.scene();
    SceneObject& root = protos.CreateObject("root");
    root.SetActive(false);
    std::vector<SceneObject*> all{&root};
    for (int i = 1; i < 20; ++i) all.push_back(&protos.CreateObject("part", &all[size_t((i - 1) / 3)]->transform()));
    for (size_t i = 0; i < all.size(); ++i) all[i]->AddComponent<Holder>().target = all[(i + 7) % all.size()];
    int n = 0;
    for (auto _ : state) {
        protos.Instantiate(root);
        if (++n % 1000 == 0) {
            state.PauseTiming();
            for (auto* o : protos.RootObjects())
                if (o != &root) protos.Destroy(*o);
            protos.EndFrame();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * 20);
    state.counters["objects/s"] = benchmark::Counter(double(state.iterations() * 20), benchmark::Counter::kIsRate);
}
BENCHMARK(TemplateCopies)->Iterations(10000);

std::string SandboxText() {
    std::string text, error;
    if (!ReadTextFile("data/scenes/sandbox.json", text, error)) std::fprintf(stderr, "%s\n", error.c_str());
    return text;
}

void ParseSceneData(benchmark::State& state) {
    const std::string text = SandboxText();
    std::string error;
    for (auto _ : state) benchmark::DoNotOptimize(DataValue::Parse(text, error));
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(ParseSceneData);

// The reference: the library's own document of the same text (ordered keys, comments allowed).
void ParseSceneRawLibrary(benchmark::State& state) {
    const std::string text = SandboxText();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text, nullptr, true, true));
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(ParseSceneRawLibrary);

} // namespace

BENCHMARK_MAIN();
