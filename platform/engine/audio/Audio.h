#pragma once
// Audio of one engine: positional sources with pitch and overlapping one-shots, clips from files, from
// samples and from the generated sound bank, microphone capture into a looping clip.
//
// Setting up (once per engine):
//     RegisterAudioTypes(engine.types());            // AudioSource and AudioListener in scene files
//     InstallAudio(engine, AudioBackend::OpenAL);    // or AudioBackend::Null for headless runs and tests
// Components reach the module with engine().module<AudioModule>().
//
// Clips by asset path: "sounds/click" is data/sounds/click.wav when that file exists, otherwise the sound
// bank's generated "click" (see SoundBank.h). Scene files name them as {"asset": "sounds/click"}.
//
// Backends: OpenAL Soft (the system's default output device, or AudioConfig::outputDevice); when it
// cannot open a device the module falls back to the null backend with a warning, so a machine without
// sound still runs the game. The null backend plays silently on the engine's unscaled clock and records
// what played (null/NullAudio.h). Microphones: OpenAL Soft capture, or the test tone device
// (null/TestToneCapture.h), or none.
#include <memory>
#include <string>
#include <vector>
#include "platform/engine/audio/AudioClip.h"
#include "platform/engine/audio/AudioDriver.h"
#include "platform/engine/audio/AudioListener.h"
#include "platform/engine/audio/AudioSource.h"
#include "platform/engine/audio/Microphone.h"
#include "platform/engine/audio/null/TestToneCapture.h"
#include "platform/engine/core/Engine.h"

namespace propyard {

class NullAudio;
class TypeRegistry;

enum class AudioBackend { OpenAL, Null };
// Default: OpenAL Soft capture with the OpenAL backend, the test tone with the null backend.
enum class CaptureBackend { Default, OpenAL, TestTone, None };

struct AudioConfig {
    AudioBackend backend = AudioBackend::OpenAL;
    std::string outputDevice;         // OpenAL Soft output device by name; empty: the default one
    CaptureBackend capture = CaptureBackend::Default;
    TestToneSettings testTone;        // the test capture device, when chosen
    int maxVoices = 128;              // voices playing at once; the oldest one-shot makes room
    bool soundBank = true;            // serve the generated sounds under "sounds/<name>"
    size_t nullRecordLimit = 4096;    // starts the null backend records for tests; 0 keeps none
    size_t nullStreamSampleLimit = 1 << 20; // samples (and pieces) the null backend keeps per stream
};

class AudioModule : public EngineModule {
public:
    AudioModule(Engine& engine, const AudioConfig& config);
    ~AudioModule() override;

    Engine& engine() const { return m_engine; }
    // The backend that runs (Null after a fallback from OpenAL).
    AudioBackend backend() const { return m_backend; }
    const char* backendName() const;
    Microphone& microphone() { return *m_microphone; }
    // The null backend's record, or null when another backend runs.
    NullAudio* nullAudio() const { return m_null; }

    // Master volume 0..1, applied to every voice.
    float volume() const { return m_volume; }
    void SetVolume(float v);
    // Pauses every voice; voices started while paused start paused.
    bool paused() const { return m_paused; }
    void SetPaused(bool paused);

    // The listener sounds are heard from (null: the world origin).
    AudioListener* listener() const;
    Vector3 listenerPosition() const { return m_listenerPosition; }
    Quaternion listenerRotation() const { return m_listenerRotation; }
    int voiceCount() const;

    // Engine side.
    AudioDriver& driver() { return *m_driver; }
    VoiceParams ParamsFor(const AudioSource& source, float volumeScale, bool loop) const;
    void AddSource(AudioSource& s);
    void RemoveSource(AudioSource& s);
    void AddListener(AudioListener& l);
    void RemoveListener(AudioListener& l);

    void BeginFrame() override;
    void AfterLateCalls() override;
    FramePart framePart() const override { return FramePart::Audio; }
    void EndFrame() override;

private:
    void UpdateListener(bool force);

    Engine& m_engine;
    AudioBackend m_backend;
    std::unique_ptr<AudioDriver> m_driver;
    NullAudio* m_null = nullptr;
    std::unique_ptr<Microphone> m_microphone;
    std::vector<AudioSource*> m_sources;
    std::vector<AudioListener*> m_listeners;
    Vector3 m_listenerPosition;
    Quaternion m_listenerRotation;
    bool m_listenerMoved = true;
    float m_volume = 1;
    bool m_paused = false;
};

// Registers AudioSource and AudioListener with their fields and operations.
void RegisterAudioTypes(TypeRegistry& registry);

// Adds the audio module to the engine and registers the AudioClip loader (WAV files under the data
// folder, then the sound bank). Once per engine: a later call returns the module already installed.
AudioModule& InstallAudio(Engine& engine, AudioBackend backend);
AudioModule& InstallAudio(Engine& engine, const AudioConfig& config);

} // namespace propyard
