/*
 * Runs the audio of one engine: it picks the output and capture devices, keeps the lists of
 * sources and listeners, and turns a source's settings into voice parameters. Each frame
 * BeginFrame advances the driver and the microphone, AfterLateCalls reads the listener's final
 * pose and syncs the sources, and EndFrame lets the driver clean up. m_listenerMoved is shared by
 * listener, pose and master volume changes, and asks the next sync to cover everything.
 * InstallAudio adds the module and the clip loader together.
 */
#include <algorithm>
#include <cmath>
#include "platform/engine/audio/Audio.h"
#include "platform/engine/audio/SoundBank.h"
#include "platform/engine/audio/Wav.h"
#include "platform/engine/audio/null/NullAudio.h"
#include "platform/engine/audio/openal/OpenALAudio.h"
#include "platform/engine/core/Reflect.h"
#include "platform/engine/core/SceneObject.h"

namespace propyard {

namespace {

// Capture with no device at all: lists nothing, opens nothing.
class NoCapture : public CaptureSystem {
public:
    std::vector<std::string> Devices() override { return {}; }
    std::string DefaultDevice() override { return {}; }
    std::unique_ptr<CaptureStream> Open(const std::string&, int, std::string& error) override {
        error = "no capture devices";
        return nullptr;
    }
};

// Gain by distance. With minimum 1 and maximum 5, distance 3 gives 1 - 2/4 = 0.5 in Linear mode
// and 1/3 otherwise. Past the maximum, Linear is silent while the other curve holds at 1/5.
float Attenuation(float distance, float minDistance, float maxDistance, AudioRolloffMode mode) {
    // The floor keeps the inverse curve's divisor and result above zero; raising hi to lo keeps
    // the range from being negative.
    const float lo = std::max(minDistance, 0.01f);
    const float hi = std::max(maxDistance, lo);
    if (distance <= lo) return 1;
    if (mode == AudioRolloffMode::Linear) return hi > lo ? 1 - (std::min(distance, hi) - lo) / (hi - lo) : 0;
    return lo / std::min(distance, hi);
}

} // namespace

AudioModule::AudioModule(Engine& engine, const AudioConfig& config) : m_engine(engine), m_backend(config.backend) {
    const int maxVoices = std::max(1, config.maxVoices);
    if (m_backend == AudioBackend::OpenAL) {
        std::string error;
        m_driver = OpenOpenALAudio(config.outputDevice, maxVoices, error);
        if (!m_driver) {
            engine.log().Warning("Audio: " + error + "; running without sound");
            // Recorded so that backend() reports what really runs.
            m_backend = AudioBackend::Null;
        }
    }
    if (!m_driver) {
        auto n = std::make_unique<NullAudio>(maxVoices, config.nullRecordLimit, config.nullStreamSampleLimit);
        // Taken before the move below, which empties n; the driver keeps ownership.
        m_null = n.get();
        m_driver = std::move(n);
    }
    CaptureBackend capture = config.capture;
    // Decided by the requested backend, not m_backend: when output falls back to null, capture
    // still uses OpenAL.
    if (capture == CaptureBackend::Default)
        capture = config.backend == AudioBackend::OpenAL ? CaptureBackend::OpenAL : CaptureBackend::TestTone;
    std::unique_ptr<CaptureSystem> system;
    if (capture == CaptureBackend::OpenAL) system = MakeOpenALCapture();
    else if (capture == CaptureBackend::TestTone) system = std::make_unique<TestToneCapture>(config.testTone);
    else system = std::make_unique<NoCapture>();
    m_microphone = std::make_unique<Microphone>(engine.log(), std::move(system));
}

AudioModule::~AudioModule() {
    // Sources of scenes that outlive the module (none in an engine's normal order) forget it.
    for (AudioSource* s : m_sources) {
        s->m_module = nullptr;
        s->m_voice = 0;
        s->m_stream = 0;
        s->m_oneShots.clear();
    }
    // Clearing the pointer keeps a listener destroyed later from calling into a dead module.
    for (AudioListener* l : m_listeners) l->m_module = nullptr;
    m_microphone.reset();
    m_driver.reset();
}

const char* AudioModule::backendName() const { return m_driver->name(); }

void AudioModule::SetVolume(float v) {
    v = Maths::Clamp01(v);
    // Master volume is part of every voice's gain, so a change needs a full sync even if the
    // listener stands still.
    if (v != m_volume) m_listenerMoved = true;
    m_volume = v;
}

void AudioModule::SetPaused(bool paused) {
    if (paused == m_paused) return;
    m_paused = paused;
    for (AudioSource* s : m_sources) s->SetPausedByModule(paused);
}

// Listeners are appended as they are enabled, so the last one wins; when it goes, the one enabled
// before it takes over.
AudioListener* AudioModule::listener() const { return m_listeners.empty() ? nullptr : m_listeners.back(); }

int AudioModule::voiceCount() const { return m_driver->aliveVoices(); }

VoiceParams AudioModule::ParamsFor(const AudioSource& s, float volumeScale, bool loop) const {
    VoiceParams p;
    p.position = s.transform().position();
    p.volume = Maths::Clamp01(s.volume) * volumeScale;
    p.pitch = Maths::Clamp(s.pitch, 0.0f, 10.0f);
    p.loop = loop;
    p.spatialBlend = Maths::Clamp01(s.spatialBlend);
    float attenuation = 1;
    if (p.spatialBlend > 0) {
        // The inverse rotation brings the offset into the listener's own axes, as the driver
        // expects for panning.
        const Vector3 local = Quaternion::Inverse(m_listenerRotation) * (p.position - m_listenerPosition);
        const float d = local.magnitude();
        attenuation = Attenuation(d, s.minDistance, s.maxDistance, s.rolloffMode);
        // Almost on top of the listener there is no usable direction, and dividing by d could blow
        // up; zero stands for none.
        p.direction = d > 1e-4f ? local / d : Vector3{};
    }
    // The blend fades distance in: volume 0.5, attenuation 0.5, blend 0.5 and master 1 give 0.5 *
    // 0.75 = 0.375.
    p.gain = s.mute ? 0.0f : p.volume * Maths::LerpUnclamped(1.0f, attenuation, p.spatialBlend) * m_volume;
    return p;
}

void AudioModule::AddSource(AudioSource& s) {
    if (s.m_module) return;
    s.m_module = this;
    s.m_slot = m_sources.size();
    m_sources.push_back(&s);
}

void AudioModule::RemoveSource(AudioSource& s) {
    if (s.m_module != this) return;
    // Constant-time removal: the last source moves into the freed slot and learns its new index.
    // The order of m_sources therefore means nothing. Removing the last source just assigns it to
    // itself.
    const size_t slot = s.m_slot;
    m_sources[slot] = m_sources.back();
    m_sources[slot]->m_slot = slot;
    m_sources.pop_back();
    s.m_module = nullptr;
}

void AudioModule::AddListener(AudioListener& l) {
    if (l.m_module) return;
    l.m_module = this;
    m_listeners.push_back(&l);
    m_listenerMoved = true;
}

void AudioModule::RemoveListener(AudioListener& l) {
    if (l.m_module != this) return;
    std::erase(m_listeners, &l);
    l.m_module = nullptr;
    m_listenerMoved = true;
}

void AudioModule::UpdateListener(bool force) {
    // Without a listener these defaults stand, which puts the ear at the origin.
    Vector3 p;
    Quaternion q;
    if (AudioListener* l = listener()) {
        p = l->transform().position();
        q = l->transform().rotation();
    }
    // Only ever raises the flag, so a volume or listener change made earlier in the frame is not
    // lost.
    if (force || !(p == m_listenerPosition) || !(q == m_listenerRotation)) m_listenerMoved = true;
    m_listenerPosition = p;
    m_listenerRotation = q;
}

void AudioModule::BeginFrame() {
    const double dt = m_engine.time().unscaledDeltaTime();
    m_driver->Advance(dt);
    m_microphone->Update(dt);
}

void AudioModule::AfterLateCalls() {
    UpdateListener(false);
    const bool everything = m_listenerMoved;
    // Cleared before the loop, so a change flagged during a sync survives to the next frame.
    m_listenerMoved = false;
    for (size_t i = 0; i < m_sources.size(); ++i) m_sources[i]->Sync(everything);
}

void AudioModule::EndFrame() { m_driver->EndFrame(); }

void RegisterAudioTypes(TypeRegistry& r) {
    ComponentType<AudioSource>(r, "AudioSource")
        .Property<std::shared_ptr<AudioClip>>("clip", &AudioSource::clip, &AudioSource::SetClip)
        .Field("volume", &AudioSource::volume)
        .Field("pitch", &AudioSource::pitch)
        .Field("loop", &AudioSource::loop)
        .Field("playOnAwake", &AudioSource::playOnAwake)
        .Field("mute", &AudioSource::mute)
        .Field("spatialBlend", &AudioSource::spatialBlend)
        .Field("minDistance", &AudioSource::minDistance)
        .Field("maxDistance", &AudioSource::maxDistance)
        .Field("rolloffMode", &AudioSource::rolloffMode)
        .Operation("Play", &AudioSource::Play)
        .Operation("Stop", &AudioSource::Stop)
        .Operation("Pause", &AudioSource::Pause)
        .Operation("UnPause", &AudioSource::UnPause);
    ComponentType<AudioListener>(r, "AudioListener");
}

AudioModule& InstallAudio(Engine& engine, AudioBackend backend) {
    AudioConfig c;
    c.backend = backend;
    return InstallAudio(engine, c);
}

AudioModule& InstallAudio(Engine& engine, const AudioConfig& config) {
    // The config of a later call is ignored, and the loader is not registered twice.
    if (AudioModule* existing = engine.module<AudioModule>()) return *existing; // once per engine
    AudioModule& m = engine.AddModule(std::make_unique<AudioModule>(engine, config));
    // Copied for the lambda, which outlives `config`.
    const bool bank = config.soundBank;
    engine.assets().RegisterLoader<AudioClip>([bank](Assets& assets, const std::string& path, std::string& error)
                                                  -> std::shared_ptr<Asset> {
        // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole path is the
        // name.
        const std::string name = path.substr(path.rfind('/') + 1);
        // An existing file settles the matter: if reading it fails, the sound bank is not tried.
        if (assets.FileExists(path, "wav")) return ReadWavFile(assets.FilePath(path, "wav"), name, error);
        // Matches only at the start of the path; "sounds/click" asks the bank for "click". A null
        // result falls through to the error below.
        if (bank && path.rfind("sounds/", 0) == 0)
            if (auto clip = SynthesizeSound(path.substr(7))) return clip;
        error = "no sound file " + assets.FilePath(path, "wav");
        return nullptr;
    });
    return m;
}

} // namespace propyard
