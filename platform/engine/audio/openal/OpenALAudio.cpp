/*
 * Plays clips and streams through OpenAL and records through its capture devices. A started voice
 * takes a source from a pool, and a clip's samples are uploaded once and shared by the voices that
 * play it, while a stream owns the buffers of its queue. Release sends a voice's source back to
 * the pool, and EndFrame finds clip voices that ended by themselves and then deletes clip buffers
 * out of use. OpenAL calls act on the current context, so the driver's public methods select
 * theirs before they touch a source or buffer.
 */
#include "platform/engine/audio/openal/OpenALAudio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <span>
#include <unordered_map>
#include <vector>
#include "platform/engine/audio/AudioClip.h"
#include "platform/engine/audio/VoiceTable.h"

namespace propyard {

namespace {

class OpenALAudio : public AudioDriver {
public:
    OpenALAudio(ALCdevice* device, ALCcontext* context, int maxVoices)
        : m_device(device), m_context(context), m_maxVoices(maxVoices), m_voices(maxVoices) {
        // Room for the whole pool, so handing sources back does not reallocate in play.
        m_free.reserve(size_t(std::max(1, maxVoices)));
        // Must come first: the distance model and the extension queries below apply to the current
        // context.
        MakeCurrent();
        alDistanceModel(AL_NONE); // attenuation is computed by the front end
        m_float = alIsExtensionPresent("AL_EXT_FLOAT32") == AL_TRUE;
        m_radius = alIsExtensionPresent("AL_EXT_SOURCE_RADIUS") == AL_TRUE;
    }

    ~OpenALAudio() override {
        MakeCurrent();
        // The order matters: voices let go of their buffers and return their sources to m_free,
        // then sources, buffers, context and device go, each after what depends on it.
        m_voices.ForEach([&](VoiceId id, Voice&) { Release(id); });
        if (!m_free.empty()) alDeleteSources(ALsizei(m_free.size()), m_free.data());
        for (auto& [id, b] : m_buffers) alDeleteBuffers(1, &id);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
        alcCloseDevice(m_device);
    }

    const char* name() const override { return "OpenAL Soft"; }

    VoiceId Start(const std::shared_ptr<AudioClip>& clip, const VoiceParams& params, bool oneShot, bool paused,
                  const AudioSource*) override {
        if (!clip) return 0;
        MakeCurrent();
        // The buffer comes before the source, because AcquireSource may stop a playing voice and a
        // failed upload should not cost one.
        const ALuint buffer = BufferFor(clip);
        if (!buffer) return 0;
        const ALuint source = AcquireSource();
        if (!source) return 0;
        alGetError(); // forget errors of earlier calls
        alSourcei(source, AL_BUFFER, ALint(buffer));
        if (alGetError() != AL_NO_ERROR) {
            m_free.push_back(source);
            return 0;
        }
        // Counted from here until Release, which keeps EndFrame from deleting the buffer under the
        // voice.
        ++m_buffers[buffer].users;
        Apply(source, params);
        Voice v{source, buffer, clip, oneShot, paused, m_order++};
        const VoiceId id = m_voices.Insert(std::move(v));
        if (!id) { // cannot happen: a source was free, so a slot is
            --m_buffers[buffer].users;
            alSourcei(source, AL_BUFFER, 0);
            m_free.push_back(source);
            return 0;
        }
        if (!paused) alSourcePlay(source);
        return id;
    }

    void Update(VoiceId voice, const VoiceParams& params) override {
        Voice* v = m_voices.Find(voice);
        if (!v) return;
        MakeCurrent();
        Apply(v->source, params);
    }

    void Stop(VoiceId voice) override {
        if (!m_voices.Find(voice)) return;
        MakeCurrent();
        Release(voice);
    }

    void SetPaused(VoiceId voice, bool paused) override {
        Voice* v = m_voices.Find(voice);
        if (!v || v->paused == paused) return;
        MakeCurrent();
        v->paused = paused;
        if (paused) alSourcePause(v->source);
        else alSourcePlay(v->source); // resumes a paused source, starts one that never played
    }

    // Asking also cleans up: a clip voice found stopped is released at once, so its id is dead and
    // its source free before EndFrame runs.
    bool IsAlive(VoiceId voice) override {
        Voice* v = m_voices.Find(voice);
        if (!v) return false;
        if (v->stream) return true; // a stream lives until it is stopped, also while starved
        MakeCurrent();
        // OpenAL leaves the variable alone when a query fails, so a failed query reads as ended.
        ALint state = AL_STOPPED;
        alGetSourcei(v->source, AL_SOURCE_STATE, &state);
        if (state == AL_STOPPED) {
            Release(voice);
            return false;
        }
        return true;
    }

    // The offset counts from the oldest buffer still queued, so a stream adds the frames already
    // taken back: two pieces of 1024 reclaimed and an offset of 300 give 2348. A clip's
    // playedFrames stays 0 and the offset alone is the position.
    double Position(VoiceId voice) override {
        Voice* v = m_voices.Find(voice);
        if (!v) return 0;
        MakeCurrent();
        ALint offset = 0;
        if (v->stream) Reclaim(*v);
        alGetSourcei(v->source, AL_SAMPLE_OFFSET, &offset);
        return double(v->playedFrames) + offset;
    }

    int aliveVoices() const override { return m_voices.size(); }

    VoiceId StartStream(int channels, int frequency, const VoiceParams& params, bool paused, const AudioSource*) override {
        if (channels < 1 || channels > 8 || frequency < 1) return 0;
        MakeCurrent();
        const ALuint source = AcquireSource();
        if (!source) return 0;
        alSourcei(source, AL_BUFFER, 0);
        VoiceParams p = params;
        // A looping source does not report its buffers as processed, so Reclaim would get nothing
        // back.
        p.loop = false;
        Apply(source, p);
        Voice v;
        v.source = source;
        v.paused = paused;
        v.order = m_order++;
        v.stream = true;
        v.channels = channels;
        v.frequency = frequency;
        const VoiceId id = m_voices.Insert(std::move(v));
        if (!id) m_free.push_back(source);
        return id;
    }

    bool QueueStream(VoiceId voice, std::span<const float> samples) override {
        Voice* v = m_voices.Find(voice);
        if (!v || !v->stream) return false;
        // A trailing partial frame is dropped: 7 samples in stereo make 3 frames, and 6 samples
        // are uploaded.
        const size_t frames = samples.size() / size_t(v->channels);
        if (frames == 0) return true;
        MakeCurrent();
        // Played buffers leave before new ones join: a stopped source starts again at the head of
        // its queue and would repeat them. This also fills the spare list that is used next.
        Reclaim(*v);
        ALuint buffer = 0;
        if (!v->spare.empty()) {
            buffer = v->spare.back();
            v->spare.pop_back();
        } else {
            alGetError();
            alGenBuffers(1, &buffer);
            if (alGetError() != AL_NO_ERROR) return false;
        }
        if (!Upload(buffer, samples.subspan(0, frames * size_t(v->channels)), v->channels, v->frequency)) {
            // Kept as a spare, so the next piece can use it and Release deletes it with the
            // stream.
            v->spare.push_back(buffer);
            return false;
        }
        alSourceQueueBuffers(v->source, 1, &buffer);
        v->queue.push_back({buffer, int(frames)});
        if (!v->paused) {
            ALint state = AL_STOPPED;
            alGetSourcei(v->source, AL_SOURCE_STATE, &state);
            if (state != AL_PLAYING) alSourcePlay(v->source); // the first samples, or more after running dry
        }
        return true;
    }

    // Frames not yet heard: with two pieces of 1024 queued and an offset of 300, 1748 remain. A
    // stream that ran dry has its whole queue reclaimed and reports 0.
    int StreamQueued(VoiceId voice) override {
        Voice* v = m_voices.Find(voice);
        if (!v || !v->stream) return 0;
        MakeCurrent();
        Reclaim(*v);
        long long total = 0;
        for (const auto& q : v->queue) total += q.frames;
        ALint offset = 0;
        alGetSourcei(v->source, AL_SAMPLE_OFFSET, &offset);
        return int(std::max<long long>(0, total - offset));
    }

    void EndFrame() override {
        MakeCurrent();
        // Ended voices go first, so that their buffers' user counts have dropped when the sweep
        // below looks at them.
        m_voices.ForEach([&](VoiceId id, Voice& v) {
            if (v.stream) return; // stopped while it waits for samples, not ended
            ALint state = AL_STOPPED;
            alGetSourcei(v.source, AL_SOURCE_STATE, &state);
            if (state == AL_STOPPED) Release(id);
        });
        // Buffers of clips that are gone, or of older versions of a clip, once nothing plays them.
        for (auto it = m_buffers.begin(); it != m_buffers.end();) {
            Buffer& b = it->second;
            const bool expired = b.clip.expired();
            // The key is an address, which a newer clip may have taken over. The entry therefore
            // counts as current only when it names this very buffer, and only then is it erased
            // along with it.
            auto cur = m_current.find(b.key);
            const bool current = cur != m_current.end() && cur->second == it->first;
            if (b.users == 0 && (expired || !current)) {
                if (current) m_current.erase(cur);
                ALuint id = it->first;
                alDeleteBuffers(1, &id);
                it = m_buffers.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    // One sounding clip or one stream. A clip voice uses `buffer`, which it shares through
    // m_buffers; a stream leaves that 0 and owns what is in `queue` and `spare`.
    struct Voice {
        ALuint source = 0;
        ALuint buffer = 0;
        std::shared_ptr<AudioClip> clip; // kept alive while it plays
        bool oneShot = false;
        bool paused = false;
        uint64_t order = 0;
        // Streams: the buffers queued on the source, oldest first, with their frames, and the ones
        // played and taken back for reuse.
        bool stream = false;
        int channels = 1;
        int frequency = 0;
        struct Queued {
            ALuint buffer;
            int frames;
        };
        std::deque<Queued> queue;
        std::vector<ALuint> spare;
        // Frames of the reclaimed buffers, the base that Position adds the source's offset to.
        long long playedFrames = 0;
    };
    // An uploaded clip. The weak pointer lets the clip die while its samples are still cached, and
    // `key` is used just for lookup in m_current, never dereferenced, since the clip may be gone.
    struct Buffer {
        std::weak_ptr<AudioClip> clip;
        const AudioClip* key;
        uint64_t version;
        int users = 0;
    };

    // Compares first, so a run of calls from one engine does not switch contexts each time.
    void MakeCurrent() {
        if (alcGetCurrentContext() != m_context) alcMakeContextCurrent(m_context);
    }

    // Takes back the buffers a stream has played.
    void Reclaim(Voice& v) {
        ALint processed = 0;
        alGetSourcei(v.source, AL_BUFFERS_PROCESSED, &processed);
        // OpenAL hands buffers back oldest first, the same order as `queue`, so the front entry is
        // the one being unqueued.
        for (; processed > 0 && !v.queue.empty(); --processed) {
            ALuint b = v.queue.front().buffer;
            alSourceUnqueueBuffers(v.source, 1, &b);
            v.playedFrames += v.queue.front().frames;
            v.spare.push_back(b);
            v.queue.pop_front();
        }
    }

    // Fills an OpenAL buffer from interleaved samples: float where the extension is there, else 16-bit;
    // more than two channels fold to stereo (even channels left, odd ones right).
    bool Upload(ALuint id, std::span<const float> data, int ch, int frequency) {
        const size_t frames = data.size() / size_t(ch);
        std::vector<float> folded;
        std::span<const float> src = data;
        if (ch > 2) {
            folded.assign(frames * 2, 0.0f);
            // Both sides are scaled by the count of even channels, the larger side, so the fold
            // cannot exceed the input's peak. Five channels put three left and two right, each
            // times 1/3.
            const float scale = 1.0f / float((ch + 1) / 2);
            for (size_t f = 0; f < frames; ++f)
                for (int c = 0; c < ch; ++c) folded[f * 2 + size_t(c & 1)] += data[f * size_t(ch) + size_t(c)] * scale;
            src = folded;
        }
        const bool stereo = ch >= 2;
        alGetError();
        if (m_float) {
            alBufferData(id, stereo ? AL_FORMAT_STEREO_FLOAT32 : AL_FORMAT_MONO_FLOAT32, src.data(),
                         ALsizei(src.size() * sizeof(float)), frequency);
        } else {
            m_pcm.resize(src.size());
            for (size_t i = 0; i < m_pcm.size(); ++i) {
                // Without this check fmin would pick 32767 for a NaN and turn it into a full-scale
                // click.
                const float v = std::isnan(src[i]) ? 0.0f : src[i];
                // 0.5 becomes 16384 and -1.0 becomes -32768, but 1.0 would be 32768, one more than
                // 16 bits hold, hence the clamp.
                m_pcm[i] = int16_t(std::lround(std::fmax(-32768.0f, std::fmin(32767.0f, v * 32768.0f))));
            }
            alBufferData(id, stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, m_pcm.data(),
                         ALsizei(m_pcm.size() * sizeof(int16_t)), frequency);
        }
        return alGetError() == AL_NO_ERROR;
    }

    // Ends a voice of either kind; the id must be alive, since the lookup is not checked. The
    // source is stopped and detached first because OpenAL refuses to delete a buffer that a source
    // still holds.
    void Release(VoiceId id) {
        Voice& v = *m_voices.Find(id);
        alSourceStop(v.source);
        alSourcei(v.source, AL_BUFFER, 0);
        if (v.stream) {
            for (const auto& q : v.queue) alDeleteBuffers(1, &q.buffer);
            if (!v.spare.empty()) alDeleteBuffers(ALsizei(v.spare.size()), v.spare.data());
        }
        // A stream's buffer is 0, which is not in the map, so this counts down for clips only.
        if (auto b = m_buffers.find(v.buffer); b != m_buffers.end()) --b->second.users;
        // Read before Erase, after which `v` is no longer valid.
        m_free.push_back(v.source);
        m_voices.Erase(id);
    }

    // Tries a free source, then a new one while the limit allows, then the source of a voice it
    // stops. Returns 0 when all three fail.
    ALuint AcquireSource() {
        if (m_free.empty() && m_sourceCount < m_maxVoices) {
            ALuint s = 0;
            alGetError();
            alGenSources(1, &s);
            if (alGetError() == AL_NO_ERROR) {
                ++m_sourceCount;
                // Positions are relative to the listener, so the direction given by the front end
                // can be used as it is.
                alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
                alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
                m_free.push_back(s);
            } else {
                // Lowering the limit keeps later calls from asking the device again and sends them
                // straight to stopping a voice.
                m_maxVoices = m_sourceCount; // the device has no more
            }
        }
        if (m_free.empty() && m_voices.size() > 0) {
            // Out of voices: the oldest one-shot (or else the oldest voice) makes room.
            VoiceId victim = 0;
            const Voice* worst = nullptr;
            m_voices.ForEach([&](VoiceId id, const Voice& a) {
                // With a looping voice of order 3 and one-shots of order 5 and 7, the one-shot 5
                // wins: being a one-shot counts before age.
                if (!worst || (a.oneShot && !worst->oneShot) || (a.oneShot == worst->oneShot && a.order < worst->order)) {
                    worst = &a;
                    victim = id;
                }
            });
            Release(victim);
        }
        if (m_free.empty()) return 0;
        const ALuint s = m_free.back();
        m_free.pop_back();
        return s;
    }

    // Returns the clip's buffer, uploading it on first use or when its version has changed; 0 when
    // OpenAL cannot make or fill one.
    ALuint BufferFor(const std::shared_ptr<AudioClip>& clip) {
        if (auto cur = m_current.find(clip.get()); cur != m_current.end()) {
            Buffer& b = m_buffers[cur->second];
            // The address alone is not enough, as a new clip can sit where a dead one was; the
            // weak pointer tells them apart.
            if (b.clip.lock() == clip && b.version == clip->version()) return cur->second;
            m_current.erase(cur); // stale: released once its voices end
        }
        ALuint id = 0;
        alGetError();
        alGenBuffers(1, &id);
        if (alGetError() != AL_NO_ERROR) return 0;
        if (!Upload(id, clip->data(), clip->channels(), clip->frequency())) {
            alDeleteBuffers(1, &id);
            return 0;
        }
        // Starts with no users; Start adds one once a source has accepted the buffer.
        m_buffers[id] = Buffer{clip, clip.get(), clip->version(), 0};
        m_current[clip.get()] = id;
        return id;
    }

    void Apply(ALuint s, const VoiceParams& p) {
        alSourcef(s, AL_GAIN, std::clamp(p.gain, 0.0f, 1.0f));
        alSourcef(s, AL_PITCH, std::clamp(p.pitch, 0.0f, 10.0f));
        alSourcei(s, AL_LOOPING, p.loop ? AL_TRUE : AL_FALSE);
        // A direction shorter than about 0.7 counts as none, and the sound is then placed on the
        // listener, which leaves it unpanned.
        const bool panned = p.spatialBlend > 0 && p.direction.sqrMagnitude() > 0.5f;
        // Our axes are left-handed with +Z ahead; OpenAL's listener looks down -Z.
        if (panned) alSource3f(s, AL_POSITION, p.direction.x, p.direction.y, -p.direction.z);
        else alSource3f(s, AL_POSITION, 0, 0, 0);
        if (m_radius) {
            // A partial blend spreads the sound around the listener: radius 0 is a point, a radius far
            // beyond the unit distance surrounds the listener.
            const float blend = p.spatialBlend;
            // A blend of 1 gives radius 0, 0.5 gives 1 and 0.1 gives 9; the floor of 1e-3 keeps a
            // tiny blend from dividing by almost nothing. Unpanned sounds write 0 too, which
            // clears a radius left on a reused source.
            const float radius = !panned || blend >= 1 ? 0.0f : std::min(1000.0f, (1 - blend) / std::max(blend, 1e-3f));
            alSourcef(s, AL_SOURCE_RADIUS, radius);
        }
    }

    ALCdevice* m_device;
    ALCcontext* m_context;
    int m_maxVoices;
    // Sources made so far, whether free or playing.
    int m_sourceCount = 0;
    bool m_float = false;
    bool m_radius = false;
    uint64_t m_order = 0;
    VoiceTable<Voice> m_voices;
    std::vector<ALuint> m_free;
    // Clip buffers by OpenAL name, including outdated ones that voices still play.
    std::unordered_map<ALuint, Buffer> m_buffers;
    // The newest buffer of each clip, by address; a buffer missing here is deleted once it has no
    // users.
    std::unordered_map<const AudioClip*, ALuint> m_current;
    std::vector<int16_t> m_pcm; // conversion room where float buffers are not supported
};

// Splits OpenAL's device list, where each name ends in a zero and an empty name closes the list:
// "A\0B\0\0" gives A and B. A null list gives none.
std::vector<std::string> SplitList(const ALCchar* list) {
    std::vector<std::string> out;
    while (list && *list) {
        out.emplace_back(list);
        list += std::strlen(list) + 1;
    }
    return out;
}

// Owns the opened device: recording starts with the object, and the destructor stops it and closes
// the device.
class OpenALCaptureStream : public CaptureStream {
public:
    OpenALCaptureStream(ALCdevice* device, int rate, bool isFloat) : m_device(device), m_rate(rate), m_float(isFloat) {
        alcCaptureStart(m_device);
    }
    ~OpenALCaptureStream() override {
        alcCaptureStop(m_device);
        alcCaptureCloseDevice(m_device);
    }
    int rate() const override { return m_rate; }
    void Read(std::vector<float>& out) override {
        ALCint n = 0;
        alcGetIntegerv(m_device, ALC_CAPTURE_SAMPLES, 1, &n);
        if (n <= 0) return;
        // New samples go after what the caller already has in `out`.
        const size_t at = out.size();
        out.resize(at + size_t(n));
        if (m_float) {
            alcCaptureSamples(m_device, out.data() + at, n);
        } else {
            m_pcm.resize(size_t(n));
            alcCaptureSamples(m_device, m_pcm.data(), n);
            // Maps 16-bit values to the float range: -32768 becomes -1 and 16384 becomes 0.5.
            for (ALCint i = 0; i < n; ++i) out[at + size_t(i)] = float(m_pcm[size_t(i)]) / 32768.0f;
        }
    }

private:
    ALCdevice* m_device;
    int m_rate;
    bool m_float;
    std::vector<int16_t> m_pcm;
};

class OpenALCapture : public CaptureSystem {
public:
    std::vector<std::string> Devices() override { return SplitList(alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER)); }
    std::string DefaultDevice() override {
        const ALCchar* d = alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER);
        return d ? d : "";
    }
    std::unique_ptr<CaptureStream> Open(const std::string& device, int rate, std::string& error) override {
        // Two seconds of room: a long frame (a scene load) loses nothing.
        const ALCsizei frames = ALCsizei(rate) * 2;
        const ALCchar* name = device.empty() ? nullptr : device.c_str();
        // Float is tried first since it needs no conversion; 16-bit is the fallback, and the flag
        // tells the stream which one it reads.
        if (ALCdevice* d = alcCaptureOpenDevice(name, ALCuint(rate), AL_FORMAT_MONO_FLOAT32, frames))
            return std::make_unique<OpenALCaptureStream>(d, rate, true);
        if (ALCdevice* d = alcCaptureOpenDevice(name, ALCuint(rate), AL_FORMAT_MONO16, frames))
            return std::make_unique<OpenALCaptureStream>(d, rate, false);
        error = "OpenAL Soft cannot record from it at " + std::to_string(rate) + " Hz";
        return nullptr;
    }
};

} // namespace

std::unique_ptr<AudioDriver> OpenOpenALAudio(const std::string& device, int maxVoices, std::string& error) {
    ALCdevice* d = alcOpenDevice(device.empty() ? nullptr : device.c_str());
    if (!d) {
        error = device.empty() ? "no audio output device could be opened"
                               : "the audio output device '" + device + "' could not be opened";
        return nullptr;
    }
    ALCcontext* c = alcCreateContext(d, nullptr);
    if (!c) {
        // The driver takes over the device only when it is built, so this path has to close it.
        alcCloseDevice(d);
        error = "OpenAL Soft could not make a context on the audio output device";
        return nullptr;
    }
    return std::make_unique<OpenALAudio>(d, c, maxVoices);
}

std::unique_ptr<CaptureSystem> MakeOpenALCapture() { return std::make_unique<OpenALCapture>(); }

} // namespace propyard
