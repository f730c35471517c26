// Audio costs, each next to a reference measured in the same run:
//   - the per-frame source pass for 32 moving 3D sources with one-shots playing (the world sound pool),
//     against a plain loop that reads the same 32 world positions;
//   - starting a one-shot on the null backend, against copying its play record by hand;
//   - resampling one second of 48 kHz capture to 20 kHz, against copying that second;
//   - synthesising a sound-bank sound, against filling its length with a sine.
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "platform/engine/audio/Audio.h"
#include "platform/engine/audio/Resampler.h"
#include "platform/engine/audio/SoundBank.h"
#include "platform/engine/audio/null/NullAudio.h"

using namespace propyard;

namespace {

// Console logging is off so that its output does not add to the measured times.
EngineConfig Quiet() {
    EngineConfig c;
    c.consoleLog = false;
    return c;
}

// An engine with a listener and n spatial sources, each given two one-shots. Members are
// initialised in the order declared: the audio module needs the engine, and the constructor needs
// the clip. The clip has 44100 * 60 samples at 44100 a second, one minute of sound. The scene owns
// the sources; the vector just points at them.
struct World {
    Engine e{Quiet()};
    AudioModule& audio = InstallAudio(e, AudioBackend::Null);
    std::vector<AudioSource*> sources;
    std::shared_ptr<AudioClip> clip = AudioClip::Create("hit", 44100 * 60, 1, 44100, false);
    explicit World(int n) {
        e.scene().CreateObject("Camera").AddComponent<AudioListener>();
        for (int i = 0; i < n; ++i) {
            auto& s = e.scene().CreateObject("SFX").AddComponent<AudioSource>();
            s.spatialBlend = 1;
            s.PlayOneShot(clip);
            s.PlayOneShot(clip);
            sources.push_back(&s);
        }
    }
    // Puts each source on a circle of radius 1 at height 1, its index added to the angle so that
    // they spread out. A new t moves them all.
    void Move(float t) {
        for (size_t i = 0; i < sources.size(); ++i) sources[i]->transform().SetPosition({std::sin(t + i), 1, std::cos(t + i)});
    }
};

// Calls the audio module's pass directly, without running a whole engine frame. The time includes
// Move, as the reference's does, so the two differ only in the work after it.
void SourcePass(benchmark::State& state) {
    World w(32);
    float t = 0;
    for (auto _ : state) {
        w.Move(t += 0.01f);
        w.audio.AfterLateCalls();
    }
    // Counts 32 items per iteration, which gives a rate per source rather than per pass.
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(SourcePass);

void SourcePassReference(benchmark::State& state) {
    World w(32);
    float t = 0;
    for (auto _ : state) {
        w.Move(t += 0.01f);
        Vector3 sum;
        for (AudioSource* s : w.sources) sum += s->transform().position();
        // Keeps the compiler from dropping the sum, and with it the reads being measured.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(SourcePassReference);

void OneShot(benchmark::State& state) {
    World w(1);
    AudioSource& s = *w.sources[0];
    int n = 0;
    for (auto _ : state) {
        s.PlayOneShot(w.clip);
        // The Stop at every 64th start is timed too, so its cost is spread over 64 iterations.
        if (++n % 64 == 0) s.Stop();
    }
}
BENCHMARK(OneShot);

void OneShotReference(benchmark::State& state) {
    World w(1);
    std::vector<PlayRecord> records;
    records.reserve(128);
    for (auto _ : state) {
        PlayRecord r;
        r.clip = w.clip;
        r.clipName = w.clip->name();
        r.position = w.sources[0]->transform().position();
        records.push_back(std::move(r));
        // The list is cleared on reaching 65 records, below the 128 reserved, and clear keeps the
        // capacity, so the vector never reallocates while timed.
        if (records.size() > 64) records.clear();
    }
}
BENCHMARK(OneShotReference);

void Resample48To20(benchmark::State& state) {
    std::vector<float> in(48000), out;
    for (size_t i = 0; i < in.size(); ++i) in[i] = std::sin(float(i) * 0.05f);
    // One second at 20 kHz is about 20000 samples, so 21000 leaves room to append without growing.
    out.reserve(21000);
    for (auto _ : state) {
        // A new Resampler each time makes every iteration start from the same state; its
        // construction is part of the time.
        Resampler r(48000, 20000);
        out.clear();
        r.Process(in, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 48000);
}
BENCHMARK(Resample48To20);

void Resample48To20Reference(benchmark::State& state) {
    std::vector<float> in(48000), out(48000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = std::sin(float(i) * 0.05f);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size() * sizeof(float));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 48000);
}
BENCHMARK(Resample48To20Reference);

void SynthesizeGunshot(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SynthesizeSound("gunshot_pistol"));
}
BENCHMARK(SynthesizeGunshot);

void SynthesizeGunshotReference(benchmark::State& state) {
    // The length is taken from the real sound once, outside the timed loop, so both benchmarks
    // produce the same number of samples.
    const size_t n = size_t(SynthesizeSound("gunshot_pistol")->samples());
    for (auto _ : state) {
        std::vector<float> s(n);
        for (size_t i = 0; i < n; ++i) s[i] = std::sin(float(i) * 0.0627f);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(SynthesizeGunshotReference);

// One iteration synthesises every sound in the bank, so the time is the total, not a cost per
// sound.
void SynthesizeWholeBank(benchmark::State& state) {
    for (auto _ : state)
        for (const std::string& name : SoundBankNames()) benchmark::DoNotOptimize(SynthesizeSound(name));
}
BENCHMARK(SynthesizeWholeBank)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
