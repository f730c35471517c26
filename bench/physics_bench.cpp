// Physics through the engine against raw Bullet stepping an identical world, in one run:
//   settle    1,000 unit boxes dropped in a 10 x 10 x 10 grid onto a floor, 200 steps of 0.02 s
//             (through Engine::Frame: the components, the sync, the step, write-back and reports)
//   rays      10,000 rays at the settled pile (closest hit, 100 m long)
//   overlap   one sphere of radius 5 in the settled pile, against the raw broadphase box query with
//             the same exact distance test, in turns (raw contactTest for scale)
// The summary at the end prints the ratios engine / raw Bullet.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <btBulletDynamicsCommon.h>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include "platform/engine.h"
#include "platform/engine/physics/BoxCollider.h"
#include "platform/engine/physics/Contact.h"
#include "platform/engine/physics/PhysicsWorld.h"
#include "platform/engine/physics/Rigidbody.h"
#include "bench/support/ThreadClock.h"

using namespace propyard;

namespace {

constexpr int kSide = 10; // 10 x 10 x 10 boxes
constexpr int kSteps = 200;
constexpr float kStep = 0.02f;
constexpr int kRays = 10000;
constexpr float kRayLength = 100;

Vector3 BoxPosition(int i) {
    int x = i % kSide, z = (i / kSide) % kSide, y = i / (kSide * kSide);
    return {(x - kSide / 2) * 1.1f, 0.6f + y * 1.1f, (z - kSide / 2) * 1.1f};
}

// ---------------------------------------------------------------- the engine's world

struct Counter : Component {
    int contacts = 0;
    void OnContactEnter(const Contact&) override { ++contacts; }
    void OnContactStay(const Contact&) override { ++contacts; }
};

struct EngineWorld {
    std::unique_ptr<Engine> engine;
    PhysicsWorld* world = nullptr;
    explicit EngineWorld(bool listeners) {
        EngineConfig c;
        c.consoleLog = false;
        c.dataRoot = "data";
        engine = std::make_unique<Engine>(c);
        world = &InstallPhysics(*engine);
        SceneObject& floor = engine->scene().CreateObject("Floor");
        floor.transform().SetPosition({0, -0.5f, 0});
        floor.AddComponent<BoxCollider>().SetSize({100, 1, 100});
        for (int i = 0; i < kSide * kSide * kSide; ++i) {
            SceneObject& o = engine->scene().CreateObject("Box");
            o.transform().SetPosition(BoxPosition(i));
            o.AddComponent<BoxCollider>();
            o.AddComponent<Rigidbody>();
            if (listeners) o.AddComponent<Counter>();
        }
        engine->Frame(0); // created and started, no step yet
    }
    void Step() { engine->Frame(kStep); }
};

// ---------------------------------------------------------------- raw Bullet, the same world

struct RawWorld {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    btBoxShape floorShape{btVector3(50, 0.5f, 50)};
    btBoxShape boxShape{btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    RawWorld() {
        world.setGravity(btVector3(0, -9.81f, 0));
        // What the engine gives every object: friction sqrt(0.6) per side (0.6 together), no bounce,
        // and the angular drag 0.05 of a Rigidbody mapped to Bullet's damping for 0.02 s steps.
        const btScalar friction = btSqrt(btScalar(0.6));
        const btScalar angularDamping = btScalar(1.0 - std::pow(1.0 / (1.0 + 0.05 * kStep), 1.0 / kStep));
        btVector3 inertia;
        boxShape.calculateLocalInertia(1, inertia);
        for (int i = 0; i < kSide * kSide * kSide; ++i) {
            auto b = std::make_unique<btRigidBody>(1, nullptr, &boxShape, inertia);
            Vector3 p = BoxPosition(i);
            b->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
            b->setFriction(friction);
            b->setDamping(0, angularDamping);
            world.addRigidBody(b.get());
            bodies.push_back(std::move(b));
        }
        // The engine adds bodies before static colliders; the same order gives the same simulation.
        auto floor = std::make_unique<btRigidBody>(0, nullptr, &floorShape);
        floor->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
        floor->setFriction(friction);
        world.addRigidBody(floor.get());
        bodies.push_back(std::move(floor));
    }
    ~RawWorld() {
        for (auto& b : bodies) world.removeRigidBody(b.get());
    }
    void Step() { world.stepSimulation(kStep, 0, kStep); }
};

// ---------------------------------------------------------------- settling

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Each iteration settles a fresh engine world and a fresh raw world side by side: the kSteps steps go
// in turns of kTurn steps (which world goes first alternates), so both see the same machine load even
// when it changes within a settle; the times are the thread's CPU time (ThreadClock.h). The benchmark's
// time is the engine's, the raw time and the median of the per-iteration ratios are counters.
constexpr int kTurn = 10;
void Settle(benchmark::State& state) {
    const bool listeners = state.range(0) != 0;
    double rawSeconds = 0;
    std::vector<double> ratios;
    int awakeEngine = 0, awakeRaw = 0;
    bool engineFirst = true;
    for (auto _ : state) {
        auto e = std::make_unique<EngineWorld>(listeners);
        auto r = std::make_unique<RawWorld>();
        double te = 0, tr = 0;
        for (int done = 0; done < kSteps; done += kTurn) {
            const int n = std::min(kTurn, kSteps - done);
            for (int turn = 0; turn < 2; ++turn) {
                const double t0 = propyard::bench::ThreadSeconds();
                if ((turn == 0) == engineFirst) {
                    for (int i = 0; i < n; ++i) e->Step();
                    te += propyard::bench::ThreadSeconds() - t0;
                } else {
                    for (int i = 0; i < n; ++i) r->Step();
                    tr += propyard::bench::ThreadSeconds() - t0;
                }
            }
            engineFirst = !engineFirst;
        }
        awakeEngine = e->world->awakeBodyCount();
        awakeRaw = 0;
        for (auto& b : r->bodies) awakeRaw += b->getInvMass() > 0 && b->isActive() ? 1 : 0;
        state.SetIterationTime(te);
        rawSeconds += tr;
        ratios.push_back(te / tr);
    }
    state.counters["raw_ms"] = rawSeconds * 1e3 / double(state.iterations());
    state.counters["ratio"] = Median(ratios);
    state.counters["awake_engine"] = awakeEngine;
    state.counters["awake_raw"] = awakeRaw;
}
BENCHMARK(Settle)->Arg(0)->Arg(1)->ArgName("listeners")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

// ---------------------------------------------------------------- queries in the settled pile

struct RayCase {
    Vector3 from, dir;
};

const std::vector<RayCase>& RayCases() {
    static const std::vector<RayCase> rays = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> angle(0, 2 * Maths::PI), height(1, 15), spread(-5.5f, 5.5f), up(0, 10);
        std::vector<RayCase> r;
        for (int i = 0; i < kRays; ++i) {
            float a = angle(rng);
            Vector3 from{30 * std::cos(a), height(rng), 30 * std::sin(a)};
            Vector3 to{spread(rng), up(rng), spread(rng)};
            r.push_back({from, (to - from).normalized()});
        }
        return r;
    }();
    return rays;
}

EngineWorld& SettledEngine() {
    static EngineWorld* w = [] {
        auto* e = new EngineWorld(false);
        for (int i = 0; i < kSteps; ++i) e->Step();
        return e;
    }();
    return *w;
}

RawWorld& SettledRaw() {
    static RawWorld* w = [] {
        auto* r = new RawWorld();
        for (int i = 0; i < kSteps; ++i) r->Step();
        return r;
    }();
    return *w;
}

// Engine and raw rays alternate within each iteration; the time is the engine's.
void Rays(benchmark::State& state) {
    PhysicsWorld& world = *SettledEngine().world;
    RawWorld& raw = SettledRaw();
    const auto& rays = RayCases();
    using Clock = std::chrono::steady_clock;
    double rawSeconds = 0;
    std::vector<double> ratios;
    int hits = 0, rawHits = 0;
    for (auto _ : state) {
        hits = rawHits = 0;
        auto t0 = Clock::now();
        RaycastHit hit;
        for (const RayCase& r : rays)
            hits += world.Raycast(r.from, r.dir, hit, kRayLength, Layers::kDefaultQueryMask, QueryTriggerInteraction::Ignore);
        double te = std::chrono::duration<double>(Clock::now() - t0).count();
        t0 = Clock::now();
        for (const RayCase& r : rays) {
            btVector3 from(r.from.x, r.from.y, r.from.z);
            btVector3 to = from + btVector3(r.dir.x, r.dir.y, r.dir.z) * kRayLength;
            btCollisionWorld::ClosestRayResultCallback cb(from, to);
            raw.world.rayTest(from, to, cb);
            rawHits += cb.hasHit();
        }
        double tr = std::chrono::duration<double>(Clock::now() - t0).count();
        benchmark::DoNotOptimize(hits + rawHits);
        state.SetIterationTime(te);
        rawSeconds += tr;
        ratios.push_back(te / tr);
    }
    state.counters["hits"] = hits;
    state.counters["raw_hits"] = rawHits;
    state.counters["raw_ms"] = rawSeconds * 1e3 / double(state.iterations());
    state.counters["ratio"] = Median(ratios);
}
BENCHMARK(Rays)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The quick raw way: the broadphase's box query, then an exact sphere-box distance test.
struct RawOverlap : btBroadphaseAabbCallback {
    btVector3 center{0, 3, 0};
    btScalar radius = 5;
    std::vector<const btCollisionObject*> found;
    bool process(const btBroadphaseProxy* p) override {
        auto* o = static_cast<const btCollisionObject*>(p->m_clientObject);
        auto* box = static_cast<const btBoxShape*>(o->getCollisionShape());
        btVector3 lc = o->getWorldTransform().invXform(center);
        btVector3 he = box->getHalfExtentsWithMargin();
        btVector3 q(btClamped(lc.x(), -he.x(), he.x()), btClamped(lc.y(), -he.y(), he.y()), btClamped(lc.z(), -he.z(), he.z()));
        if ((lc - q).length2() <= radius * radius) found.push_back(o);
        return true;
    }
};

// Our sphere overlap against the raw box query with the same distance test, in turns within each
// iteration (kOverlaps of each, in the thread's CPU time); the time is ours, "ratio" the median.
constexpr int kOverlaps = 20;
void Overlap(benchmark::State& state) {
    PhysicsWorld& world = *SettledEngine().world;
    RawWorld& w = SettledRaw();
    std::vector<Collider*> found;
    RawOverlap q;
    std::vector<double> ratios;
    double raw = 0;
    bool engineFirst = true;
    for (auto _ : state) {
        double te = 0, tr = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const double t0 = propyard::bench::ThreadSeconds();
            if ((turn == 0) == engineFirst) {
                for (int i = 0; i < kOverlaps; ++i) {
                    world.OverlapSphere({0, 3, 0}, 5, found);
                    benchmark::DoNotOptimize(found.data());
                }
                te = propyard::bench::ThreadSeconds() - t0;
            } else {
                for (int i = 0; i < kOverlaps; ++i) {
                    q.found.clear();
                    w.broadphase.aabbTest(q.center - btVector3(5, 5, 5), q.center + btVector3(5, 5, 5), q);
                    benchmark::DoNotOptimize(q.found.data());
                }
                tr = propyard::bench::ThreadSeconds() - t0;
            }
        }
        engineFirst = !engineFirst;
        state.SetIterationTime(te / kOverlaps);
        raw += tr / kOverlaps;
        if (tr > 0) ratios.push_back(te / tr);
    }
    state.counters["colliders"] = double(found.size());
    state.counters["raw_colliders"] = double(q.found.size());
    state.counters["raw_us"] = raw * 1e6 / double(state.iterations());
    state.counters["ratio"] = Median(ratios);
}
BENCHMARK(Overlap)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

void OverlapRawContactTest(benchmark::State& state) {
    RawWorld& w = SettledRaw();
    btSphereShape sphere(5);
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, 3, 0)));
    struct Collect : btCollisionWorld::ContactResultCallback {
        std::vector<const btCollisionObject*> found;
        btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper* a, int, int,
                                 const btCollisionObjectWrapper* b, int, int) override {
            found.push_back(b->getCollisionObject());
            (void)a;
            return 0;
        }
    };
    size_t n = 0;
    for (auto _ : state) {
        Collect cb;
        w.world.contactTest(&probe, cb);
        n = cb.found.size();
        benchmark::DoNotOptimize(n);
    }
    state.counters["contact_points"] = double(n);
}
BENCHMARK(OverlapRawContactTest)->Unit(benchmark::kMicrosecond);

// Collects each run's time per iteration for the summary.
class Summary : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    std::map<std::string, double> counters;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.iterations > 0) ns[r.benchmark_name()] = r.real_accumulated_time * 1e9 / double(r.iterations);
            for (auto& [k, c] : r.counters) counters[r.benchmark_name() + ":" + k] = c.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    auto get = [&](const std::string& prefix) {
        for (auto& [name, t] : summary.ns)
            if (name.rfind(prefix, 0) == 0) return t;
        return 0.0;
    };
    auto counter = [&](const std::string& prefix, const std::string& key) {
        for (auto& [name, v] : summary.counters)
            if (name.rfind(prefix, 0) == 0 && name.size() > key.size() && name.compare(name.size() - key.size(), key.size(), key) == 0)
                return v;
        return 0.0;
    };
    double rays = get("Rays"), rawRays = counter("Rays", ":raw_ms"), rayRatio = counter("Rays", ":ratio");
    double overlap = get("Overlap/"), overlapRaw = counter("Overlap/", ":raw_us") * 1e3,
           overlapRatio = counter("Overlap/", ":ratio"), contactTest = get("OverlapRawContactTest");
    double found = counter("Overlap/", ":colliders");
    std::printf("\nSummary (engine against raw Bullet in this run)\n");
    for (int listeners = 0; listeners < 2; ++listeners) {
        std::string name = "Settle/listeners:" + std::to_string(listeners);
        double engine = get(name), raw = counter(name, ":raw_ms"), ratio = counter(name, ":ratio");
        if (engine > 0)
            std::printf("  settle 1000 boxes, %d steps%s: engine %.1f ms, raw Bullet %.1f ms, ratio %.3fx\n", kSteps,
                        listeners ? " (a contact listener on every box)" : "", engine / 1e6, raw, ratio);
    }
    if (rays > 0)
        std::printf("  %d rays: engine %.2f ms, raw Bullet %.2f ms, ratio %.3fx\n", kRays, rays / 1e6, rawRays, rayRatio);
    if (overlap > 0)
        std::printf("  sphere overlap r = 5 (%d colliders found): %.2f us per query; raw box query + distance test %.2f us "
                    "(ratio %.3fx), raw contactTest %.2f us\n",
                    int(found), overlap / 1e3, overlapRaw / 1e3, overlapRatio, contactTest / 1e3);
    benchmark::Shutdown();
    return 0;
}
