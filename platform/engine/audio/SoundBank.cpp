/*
 * Synthesizes a fixed set of game sounds from decaying sines, falling thumps and filtered noise.
 * Make picks a recipe by name; the recipe adds its layers into one Sound buffer and ends with
 * Finish, which scales the peak and hands the samples over. Layer amplitudes therefore matter only
 * relative to each other. Noise seeds are fixed, and the noise layers of a recipe draw from a
 * shared generator in turn, so inserting or lengthening one changes the noise of those after it.
 * SynthesizeSound wraps the result in a mono clip, and WriteSoundBank writes each listed sound to
 * a WAV file.
 */
#include "platform/engine/audio/SoundBank.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include "platform/engine/audio/Wav.h"

namespace propyard {

namespace {

constexpr int kRate = 44100;
constexpr double kTau = 6.283185307179586;

// xorshift32: white noise in -1..1, the same for the same seed.
struct Noise {
    uint32_t s;
    // A zero state would stay zero through every shift and xor, so seed 0 becomes 1.
    explicit Noise(uint32_t seed) : s(seed ? seed : 1) {}
    float Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // Dividing by 2^31 maps the 32-bit state to 0..2, and the subtraction centres it: a state
        // of 2^31 gives 0.
        return float(s) / 2147483648.0f - 1.0f;
    }
    float Uniform() { return 0.5f * (Next() + 1.0f); }
};

// Second-order sections after the usual audio-filter cookbook formulas.
struct Biquad {
    // The default coefficients pass the input through unchanged.
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
    enum Kind { Low, High, Band };
    Biquad() = default;
    Biquad(Kind kind, double freq, double q) { Set(kind, freq, q); }
    // Changes the coefficients but keeps z1 and z2, so a running filter can be swept without
    // restarting it, as Jump and Attack do.
    void Set(Kind kind, double freq, double q) {
        // The frequency is capped at 19845 Hz, below half the sample rate, where the formulas stop
        // being usable.
        const double w = kTau * std::min(freq, kRate * 0.45) / kRate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
        double n0, n1, n2;
        switch (kind) {
        case Low: n0 = (1 - c) / 2, n1 = 1 - c, n2 = (1 - c) / 2; break;
        case High: n0 = (1 + c) / 2, n1 = -(1 + c), n2 = (1 + c) / 2; break;
        default: n0 = alpha, n1 = 0, n2 = -alpha; break;
        }
        const double a0 = 1 + alpha;
        b0 = float(n0 / a0), b1 = float(n1 / a0), b2 = float(n2 / a0);
        a1 = float(-2 * c / a0), a2 = float((1 - alpha) / a0);
    }
    float Run(float x) {
        const float y = b0 * x + z1;
        // z1 takes the old z2, so it must be updated before z2 is overwritten.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

struct Sound {
    std::vector<float> s;
    explicit Sound(double seconds) : s(size_t(seconds * kRate), 0.0f) {}
    size_t size() const { return s.size(); }
    static double T(size_t i) { return double(i) / kRate; }
    // Clamped to the buffer: negative times give 0 and times past the end give size(), so loops
    // bounded by it stay in range. 0.5 s gives 22050.
    size_t At(double t) const { return std::min(s.size(), size_t(std::max(0.0, t) * kRate)); }

    // A struck mode: a sine decaying with time constant `decay`, from time `at`.
    void Mode(double at, double freq, double decay, double amp) {
        for (size_t i = At(at); i < size(); ++i) {
            const double t = T(i) - at;
            const double e = std::exp(-t / decay);
            // Reached after about 9.2 time constants, so a mode with decay 0.02 stops after some
            // 0.18 s instead of running through the whole buffer.
            if (e < 1e-4) break;
            s[i] += float(amp * e * std::sin(kTau * freq * t) * (1 - std::exp(-t / 0.0004)));
        }
    }
    // Filtered noise under an envelope function of the time since `at`.
    void Noisy(double at, double until, Biquad f, Noise& n, double amp, const std::function<double(double)>& env) {
        // The filter comes by value, so each layer starts with the state it was given, while the
        // noise comes by reference and moves on for the next layer. The sum stops hard at `until`,
        // so the envelope should have faded by then.
        for (size_t i = At(at), end = At(until); i < end; ++i) s[i] += float(amp * env(T(i) - at) * f.Run(n.Next()));
    }
    // A falling-pitch sine thump: frequency from f0 to f1 with time constant `glide`.
    void Thump(double at, double f0, double f1, double glide, double decay, double amp) {
        double phase = 0;
        for (size_t i = At(at); i < size(); ++i) {
            const double t = T(i) - at;
            const double f = f1 + (f0 - f1) * std::exp(-t / glide);
            // The phase is summed step by step because the frequency changes; multiplying the
            // current frequency by t would bend the pitch wrongly. From 200 to 60 Hz, the pitch is
            // near 111 Hz after one `glide`.
            phase += kTau * f / kRate;
            const double e = std::exp(-t / decay);
            if (e < 1e-4) break;
            s[i] += float(amp * e * std::sin(phase) * (1 - std::exp(-t / 0.001)));
        }
    }
    // Peak to `peak`, then a short fade at the end so nothing clicks.
    std::vector<float> Finish(float peak) {
        float m = 0;
        for (float v : s) m = std::max(m, std::fabs(v));
        // A silent buffer gets gain 0 instead of a division by zero.
        const float g = m > 0 ? peak / m : 0;
        const size_t fade = std::min(s.size(), size_t(kRate * 0.005));
        for (size_t i = 0; i < s.size(); ++i) {
            s[i] *= g;
            // The fade covers the last 220 samples, from a factor of 219/220 down to exactly 0 on
            // the final one.
            if (i + fade >= s.size()) s[i] *= float(s.size() - 1 - i) / float(fade);
        }
        // Moves the buffer out and leaves this Sound without usable samples, so Finish has to be
        // the last call on it.
        return std::move(s);
    }
};

// The 0.3 ms rise takes a larger share of short decays: with tau 0.0008 the envelope peaks near
// 0.45, so very short layers come out quieter than their amplitude suggests.
auto Decay(double tau) {
    return [tau](double t) { return std::exp(-t / tau) * (1 - std::exp(-t / 0.0003)); };
}

// Mixes a bright crack, a low-passed body, a falling thump and a room tail. The decays are time
// constants in seconds and the cuts are in Hz. A tail may outlast the buffer: after 0.5 s with
// tailDecay 0.22 about 10% is left, and the fade in Finish takes it to zero.
std::vector<float> Gunshot(double length, double crack, double bodyCut, double bodyDecay, double f0, double f1,
                           double thumpDecay, double tailCut, double tailDecay, double tailAmp, uint32_t seed) {
    Sound s(length);
    Noise n(seed);
    s.Noisy(0, length, Biquad(Biquad::High, 2500, 0.7), n, 0.9, Decay(crack));
    s.Noisy(0, length, Biquad(Biquad::Low, bodyCut, 0.8), n, 1.2, Decay(bodyDecay));
    s.Thump(0, f0, f1, 0.03, thumpDecay, 0.9);
    // The room answers: a darker, slower tail that swells in over 15 ms.
    s.Noisy(0, length, Biquad(Biquad::Low, tailCut, 0.7), n, tailAmp,
            [tailDecay](double t) { return std::exp(-t / tailDecay) * (1 - std::exp(-t / 0.015)); });
    return s.Finish(0.9f);
}

// Each further frequency is 30% weaker than the one before: amp 0.6 gives 0.6, 0.42 and 0.294. A
// 10 ms burst of high noise adds the contact itself.
void MetalClick(Sound& s, Noise& n, double at, std::initializer_list<double> freqs, double decay, double amp) {
    double a = amp;
    for (double f : freqs) {
        s.Mode(at, f, decay, a);
        a *= 0.7;
    }
    s.Noisy(at, at + 0.01, Biquad(Biquad::High, 3000, 0.7), n, amp * 0.8, Decay(0.0015));
}

std::vector<float> Reload() {
    Sound s(0.9);
    Noise n(77);
    MetalClick(s, n, 0.00, {2300, 3700, 5100}, 0.012, 0.6); // magazine released
    s.Noisy(0.08, 0.30, Biquad(Biquad::Band, 2500, 2), n, 0.25,
            [](double t) { const double x = std::sin(M_PI * t / 0.22); return x * x; }); // slides out
    s.Mode(0.42, 700, 0.03, 0.8); // magazine seated
    s.Mode(0.42, 1500, 0.02, 0.5);
    s.Noisy(0.42, 0.47, Biquad(Biquad::Low, 900, 0.7), n, 0.9, Decay(0.012));
    MetalClick(s, n, 0.425, {3100, 4700}, 0.01, 0.5);
    MetalClick(s, n, 0.62, {1800, 2900, 4400}, 0.015, 0.7); // bolt back
    MetalClick(s, n, 0.70, {1600, 2600, 4100}, 0.02, 1.0);  // and home
    s.Mode(0.70, 400, 0.03, 0.6);
    return s.Finish(0.8f);
}

// Expects i in 0..3 and shifts the timbre with it: step 0 has a 550 Hz cut, a 68 Hz thump and a
// scuff at 22 ms, while step 3 has 970 Hz, 101 Hz and 46 ms.
std::vector<float> Footstep(int i) {
    Sound s(0.28);
    Noise n(uint32_t(1000 + i * 17));
    const double cut = 550 + 140 * i, thump = 68 + 11 * i, scuff = 0.022 + 0.008 * i;
    s.Noisy(0, 0.28, Biquad(Biquad::Low, cut, 0.9), n, 1.0,
            [](double t) { return std::min(1.0, t / 0.004) * std::exp(-t / 0.035); });
    s.Thump(0, thump * 1.3, thump, 0.02, 0.03, 0.5);
    s.Noisy(scuff, 0.28, Biquad(Biquad::Band, 2800 + 450 * i, 1.5), n, 0.35, Decay(0.04));
    return s.Finish(0.6f);
}

std::vector<float> Jump() {
    Sound s(0.35);
    Noise n(31);
    Biquad whoosh;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = Sound::T(i);
        // Retuned every 64 samples, about 1.5 ms, which spares the trigonometry on each sample.
        // Index 0 also retunes, so the filter is set before its first use. The band climbs from
        // 350 to 1400 Hz over 0.3 s.
        if (i % 64 == 0) whoosh.Set(Biquad::Band, 350 + 1050 * std::min(1.0, t / 0.3), 1.2);
        const double e = t < 0.3 ? std::pow(std::sin(M_PI * t / 0.3), 2) : 0;
        s.s[i] += float(0.8 * e * whoosh.Run(n.Next()));
    }
    s.Thump(0, 120, 85, 0.02, 0.04, 0.5);
    s.Noisy(0, 0.3, Biquad(Biquad::High, 4000, 0.7), n, 0.06,
            [](double t) { return std::pow(std::sin(M_PI * std::min(t, 0.3) / 0.3), 2); });
    return s.Finish(0.5f);
}

std::vector<float> Land() {
    Sound s(0.4);
    Noise n(53);
    s.Thump(0, 80, 50, 0.03, 0.09, 1.0);
    s.Noisy(0, 0.4, Biquad(Biquad::Low, 350, 0.8), n, 1.4, Decay(0.06));
    s.Noisy(0.01, 0.4, Biquad(Biquad::Band, 2500, 1.5), n, 0.25, Decay(0.05));
    s.Noisy(0.06, 0.4, Biquad(Biquad::Low, 500, 0.8), n, 0.6, Decay(0.03)); // the second foot
    return s.Finish(0.75f);
}

// Takes the part of the name after "impact_". An unknown kind gives no samples, which
// SynthesizeSound turns into a null clip.
std::vector<float> Impact(std::string_view kind) {
    if (kind == "wood") {
        Sound s(0.35);
        Noise n(101);
        s.Mode(0, 240, 0.07, 1.0);
        s.Mode(0, 590, 0.05, 0.7);
        s.Mode(0, 1030, 0.035, 0.5);
        s.Mode(0, 1690, 0.02, 0.35);
        s.Mode(0, 2750, 0.012, 0.25);
        s.Noisy(0, 0.02, Biquad(Biquad::High, 2000, 0.7), n, 0.6, Decay(0.002));
        return s.Finish(0.8f);
    }
    if (kind == "metal") {
        Sound s(1.4);
        Noise n(103);
        s.Mode(0, 420, 1.0, 0.6);
        // 3.5 Hz above the mode before it, so the two beat 3.5 times a second.
        s.Mode(0, 423.5, 0.9, 0.4); // a close partner: the slow beating of struck metal
        s.Mode(0, 1130, 0.8, 0.8);
        s.Mode(0, 2180, 0.55, 0.6);
        s.Mode(0, 3390, 0.4, 0.45);
        s.Mode(0, 4870, 0.25, 0.3);
        s.Mode(0, 6550, 0.15, 0.2);
        s.Noisy(0, 0.02, Biquad(Biquad::High, 3000, 0.7), n, 0.8, Decay(0.002));
        return s.Finish(0.7f);
    }
    if (kind == "stone") {
        Sound s(0.3);
        Noise n(107);
        s.Noisy(0, 0.3, Biquad(Biquad::Low, 2200, 0.8), n, 1.0, Decay(0.018));
        s.Thump(0, 160, 120, 0.01, 0.03, 0.6);
        Biquad grit(Biquad::Band, 3000, 2);
        for (size_t i = 0; i < s.At(0.06); ++i) // a few grains breaking off
            s.s[i] += grit.Run(n.Uniform() > 0.985f ? n.Next() * 4.0f : 0.0f) * float(std::exp(-Sound::T(i) / 0.03));
        return s.Finish(0.8f);
    }
    if (kind == "plastic") {
        Sound s(0.25);
        Noise n(109);
        s.Mode(0, 650, 0.03, 0.8);
        s.Mode(0, 1480, 0.02, 0.6);
        s.Mode(0, 2900, 0.012, 0.4);
        s.Noisy(0, 0.05, Biquad(Biquad::Low, 3000, 0.7), n, 0.5, Decay(0.006));
        return s.Finish(0.7f);
    }
    if (kind == "soft") {
        Sound s(0.3);
        Noise n(113);
        s.Noisy(0, 0.3, Biquad(Biquad::Low, 300, 0.8), n, 1.5, Decay(0.05));
        s.Thump(0, 110, 80, 0.02, 0.05, 0.8);
        return s.Finish(0.7f);
    }
    return {};
}

std::vector<float> Click() {
    Sound s(0.04);
    Noise n(7);
    s.Mode(0, 2400, 0.004, 1.0);
    s.Noisy(0, 0.01, Biquad(Biquad::High, 4000, 0.7), n, 0.4, Decay(0.0008));
    return s.Finish(0.6f);
}

std::vector<float> Button() {
    Sound s(0.12);
    auto blip = [&s](double at, double freq) {
        // Each blip lasts 60 ms, so the second, starting at 50 ms, overlaps the faded end of the
        // first and finishes within the 0.12 s buffer.
        for (size_t i = s.At(at); i < s.At(at + 0.06); ++i) {
            const double t = Sound::T(i) - at;
            s.s[i] += float(std::sin(kTau * freq * t) * std::min(1.0, t / 0.002) * std::exp(-t / 0.02));
        }
    };
    blip(0, 1320);
    blip(0.05, 1760);
    return s.Finish(0.5f);
}

std::vector<float> Explosion() {
    Sound s(3.0);
    Noise n(211);
    // Roar: noise through two one-pole low-passes whose cut-off falls from bright to dark.
    double z1 = 0, z2 = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = Sound::T(i);
        const double cut = 180 + 3500 * std::exp(-t / 0.25);
        // Coefficient of a one-pole low-pass for this cut-off: about 0.59 at the initial 3680 Hz,
        // rising towards 0.975 at 180 Hz. Both stages share it and keep their state as it moves.
        const double a = std::exp(-kTau * cut / kRate);
        z1 = (1 - a) * n.Next() + a * z1;
        z2 = (1 - a) * z1 + a * z2;
        const double env = (1 - std::exp(-t / 0.004)) * (0.7 * std::exp(-t / 0.35) + 0.3 * std::exp(-t / 1.2));
        s.s[i] += float(3.0 * env * z2);
    }
    s.Thump(0, 80, 30, 0.2, 0.8, 0.9);
    // Debris crackling, thinning out.
    Noise pick(223);
    for (double t = 0.02; t < 1.2; t += 0.004) {
        // The chance of a crackle in each 4 ms slot falls from about 24% to 1% at 1.2 s, which
        // makes roughly 22 in all. Drawing from `pick` keeps these choices apart from the noise
        // that fills the crackles.
        if (pick.Uniform() > 0.25 * std::exp(-t / 0.4)) continue;
        s.Noisy(t, t + 0.03, Biquad(Biquad::Band, 1500 + 2500 * pick.Uniform(), 3), n, 0.5 * std::exp(-t / 0.5),
                Decay(0.003 + 0.005 * pick.Uniform()));
    }
    return s.Finish(0.95f);
}

std::vector<float> Attack() {
    Sound s(0.45);
    Noise n(307);
    Biquad swoosh;
    for (size_t i = 0; i < s.At(0.25); ++i) {
        const double t = Sound::T(i);
        // The band falls from 2200 towards 400 Hz over the swing. The hit below starts at 0.22 s,
        // while the last of the swing is still fading.
        if (i % 64 == 0) swoosh.Set(Biquad::Band, 2200 - 1800 * (t / 0.25), 1.5);
        s.s[i] += float(0.6 * std::pow(std::sin(M_PI * t / 0.25), 2) * swoosh.Run(n.Next()));
    }
    s.Noisy(0.22, 0.45, Biquad(Biquad::Low, 800, 0.8), n, 1.2, Decay(0.04));
    s.Thump(0.22, 150, 110, 0.02, 0.05, 0.8);
    return s.Finish(0.8f);
}

std::vector<float> Make(std::string_view name) {
    if (name == "gunshot_pistol") return Gunshot(0.5, 0.008, 2500, 0.05, 200, 60, 0.07, 900, 0.22, 0.25, 11);
    if (name == "gunshot_rifle") return Gunshot(0.8, 0.012, 3500, 0.07, 160, 45, 0.09, 1200, 0.35, 0.3, 13);
    if (name == "gunshot_shotgun") return Gunshot(1.0, 0.015, 1800, 0.12, 110, 35, 0.14, 700, 0.45, 0.35, 17);
    if (name == "reload") return Reload();
    // The length and digit tests let through exactly footstep_1 to footstep_4, handed on as 0 to
    // 3; footstep_12 gives no samples.
    if (name.size() == 10 && name.substr(0, 9) == "footstep_" && name[9] >= '1' && name[9] <= '4')
        return Footstep(name[9] - '1');
    if (name == "jump") return Jump();
    if (name == "land") return Land();
    if (name.substr(0, 7) == "impact_") return Impact(name.substr(7));
    if (name == "click") return Click();
    if (name == "button") return Button();
    if (name == "explosion") return Explosion();
    if (name == "attack") return Attack();
    return {};
}

} // namespace

// Every name listed must be one that Make answers, because WriteSoundBank uses the clip without
// testing for null. A new sound needs an entry in both.
const std::vector<std::string>& SoundBankNames() {
    static const std::vector<std::string> names = {
        "gunshot_pistol", "gunshot_rifle", "gunshot_shotgun", "reload",        "footstep_1",  "footstep_2",
        "footstep_3",     "footstep_4",    "jump",            "land",          "impact_wood", "impact_metal",
        "impact_stone",   "impact_plastic", "impact_soft",    "click",         "button",      "explosion",
        "attack"};
    return names;
}

std::shared_ptr<AudioClip> SynthesizeSound(std::string_view name) {
    std::vector<float> samples = Make(name);
    if (samples.empty()) return nullptr;
    return AudioClip::FromSamples(std::string(name), std::move(samples), 1, kRate);
}

bool WriteSoundBank(const std::string& folder, std::string& error) {
    for (const std::string& name : SoundBankNames()) {
        auto clip = SynthesizeSound(name);
        // Stops at the first file that fails and leaves those already written in place.
        if (!WriteWavFile(*clip, folder + "/" + name + ".wav", error)) return false;
    }
    return true;
}

} // namespace propyard
