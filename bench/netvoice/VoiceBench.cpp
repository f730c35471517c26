// Voice chat costs of the client-server mode, each against a reference measured in the same run:
//   BM_ServerVoicePacket/<listeners>: the server's CPU time for one voice packet (a speaker's command
//     arrives, is decoded and checked, compressed, and relayed to every listener: the whole server frame,
//     the network's receive and sends included, less an idle frame), against raw zlib DEFLATE of the same
//     bytes at the same level, set up for each packet (one-shot) and with a compressor kept and reset.
//   BM_WireBytesPerSpeaker: what one speaker costs on the wire, in UDP payload bytes a second, from the
//     speaker to the server and from the server to each listener, counted by a relay between them; for
//     the test tone through the real capture, and for speech-like samples that hardly compress; the
//     compact format (Opus) against the raw one, in the same run.
//   BM_VoiceCodecCpuPerSecond: the CPU one second of voice costs between capture and ear: Opus
//     resampling, encoding and decoding against the raw format's DEFLATE and inflating.
//   BM_MouthToEar: on loopback, from the moment the capture's position passes a word's first sample to
//     the moment that sample begins to play at a listener, in each format.
//   BM_ThirtyTwoSpeakers: 32 clients that all speak and all listen (each hears the 31 others) with a
//     server on loopback, paced to real time: every packet must arrive, in order, before the next
//     packet of its speaker is due.
// Speech-like samples: a few harmonics under a slow envelope plus noise, as a microphone delivers them
// (their low mantissa bits are noise, so DEFLATE gains little).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "netvoice/NetvoiceTypes.h"
#include "netvoice/voice/OpusVoiceFormat.h"
#include "netvoice/voice/RawVoiceFormat.h"
#include "netvoice/voice/VoiceChat.h"
#include "netvoice/voice/VoiceChatManager.h"
#include "platform/clientserver.h"
#include "platform/engine/audio/Audio.h"
#include "platform/engine/audio/Resampler.h"
#include "platform/engine/audio/null/NullAudio.h"
#include "tests/support/UdpRelay.h"

using namespace propyard;

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kDt = 1.0f / 60.0f;
constexpr int kRate = 20000, kMinPacket = 8350;

double ThreadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// `count` speech-like samples; `seed` picks the stretch.
std::vector<float> Speech(std::size_t count, std::uint32_t seed) {
    std::vector<float> out(count);
    std::uint32_t x = 2463534242u ^ seed;
    for (std::size_t i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const double t = double(i + seed * 7919u) / kRate;
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);
        const double voice = 0.3 * std::sin(2 * M_PI * 180 * t) + 0.15 * std::sin(2 * M_PI * 360 * t) + 0.08 * std::sin(2 * M_PI * 540 * t);
        const double noise = (double(x) / 4294967296.0 - 0.5) * 0.04;
        out[i] = float(envelope * voice + noise);
    }
    return out;
}
std::vector<std::uint8_t> SpeechPacket(std::size_t samples, std::uint32_t seed) {
    std::vector<std::uint8_t> b;
    voice::SamplesToBytes(Speech(samples, seed), b);
    return b;
}

EngineConfig Quiet() {
    EngineConfig c;
    c.consoleLog = false;
    return c;
}

enum class Audio { None, Silent, Recorded, ToneMicrophone };

// An engine with the layer, the voice component and a player template of a voice and an ear. With
// audio: the null audio backend, without a microphone (Silent: the bench sends the packets; Recorded:
// and the backend keeps its record of what played) or with the test tone as the microphone.
struct Peer {
    Engine e{Quiet()};
    NetworkManager& net = InstallClientServer(e);
    // `format`: kVoiceRaw keeps this game to the raw-sample format (as a game that knows no other);
    // kVoiceOpus lets it negotiate the compact one. `tone`: the test microphone's settings.
    explicit Peer(Audio kind = Audio::None, int format = kVoiceRaw, TestToneSettings tone = {}) {
        const bool audio = kind != Audio::None;
        if (audio) {
            RegisterAudioTypes(e.types());
            AudioConfig c;
            c.backend = AudioBackend::Null;
            c.capture = kind == Audio::ToneMicrophone ? CaptureBackend::TestTone : CaptureBackend::None;
            c.testTone = std::move(tone);
            c.nullRecordLimit = kind == Audio::Recorded ? 64 : 0;
            InstallAudio(e, c);
        }
        VoiceChat::Of(e).SetClassicOnly(format == kVoiceRaw);
        RegisterNetvoiceTypes(e.types());
        auto t = std::make_shared<Template>(e);
        t->SetRoot(t->prototypes().CreateObject("Player"));
        t->root().AddComponent<NetworkIdentity>();
        VoiceChatManager* v = &t->root().AddComponent<VoiceChatManager>();
        if (audio) {
            t->root().AddComponent<AudioSource>().playOnAwake = false;
            SceneObject& ear = t->prototypes().CreateObject("Ear", &t->root().transform());
            AudioSource* s = &ear.AddComponent<AudioSource>();
            s->playOnAwake = false;
            s->spatialBlend = 1;
            v->audioSourceEar = s;
        }
        e.assets().Add<Template>("resources/Bench/Player", t);
        net.playerTemplate = "resources/Bench/Player";
        net.bindAddress = "127.0.0.1";
        net.port = 0;
    }
    VoiceChatManager* Own() {
        NetworkIdentity* p = net.LocalPlayer();
        return p ? p->GetComponent<VoiceChatManager>() : nullptr;
    }
    VoiceChatManager* Of(int connection) {
        for (NetworkIdentity* id : net.Identities())
            if (id->isPlayerObject() && id->ownerConnection() == connection) return id->GetComponent<VoiceChatManager>();
        return nullptr;
    }
    int Players() {
        int n = 0;
        for (NetworkIdentity* id : net.Identities()) n += id->isPlayerObject() ? 1 : 0;
        return n;
    }
};

// A server and its clients on loopback, every one with every player object; false after 10 s.
bool Connect(Peer& server, const std::vector<Peer*>& clients, std::uint16_t port = 0) {
    if (!server.net.StartServer()) return false;
    for (Peer* c : clients) {
        c->net.networkAddress = "127.0.0.1";
        c->net.port = port ? port : server.net.serverPort();
        c->net.StartClient();
    }
    const int players = int(clients.size());
    for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
        server.e.Frame(kDt);
        bool all = server.Players() == players;
        for (Peer* c : clients) {
            c->e.Frame(kDt);
            all = all && c->Players() == players;
        }
        if (all) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// zlib of the same bytes at the same level, set up for each stream.
std::size_t DeflateOneShot(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    out.resize(deflateBound(&z, uLong(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    deflateEnd(&z);
    return z.total_out;
}
// ... and with one compressor kept and reset for each stream.
struct DeflateKept {
    z_stream z{};
    DeflateKept() { deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); }
    ~DeflateKept() { deflateEnd(&z); }
    std::size_t Run(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
        deflateReset(&z);
        out.resize(deflateBound(&z, uLong(in.size())));
        z.next_in = const_cast<Bytef*>(in.data());
        z.avail_in = uInt(in.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        deflate(&z, Z_FINISH);
        return z.total_out;
    }
};

void BM_ServerVoicePacket(benchmark::State& state) {
    const int listenerCount = int(state.range(0));
    constexpr int kBatch = 16; // packets per server frame
    Peer server, speaker;
    std::vector<std::unique_ptr<Peer>> listeners;
    std::vector<Peer*> clients{&speaker};
    for (int i = 0; i < listenerCount; ++i) {
        listeners.push_back(std::make_unique<Peer>());
        clients.push_back(listeners.back().get());
    }
    if (!Connect(server, clients)) {
        state.SkipWithError("the session did not start");
        return;
    }
    VoiceChatManager* own = speaker.Own();
    // Packets of the size the capture sends at 60 frames a second (26 frames of samples).
    std::vector<std::vector<std::uint8_t>> packets;
    for (int i = 0; i < 64; ++i) packets.push_back(SpeechPacket(8666, std::uint32_t(i + 1)));
    std::size_t rawBytes = 0, packedBytes = 0;
    for (auto& p : packets) {
        rawBytes += p.size();
        packedBytes += VoiceChatManager::Compress(p).size();
    }
    auto drain = [&] {
        for (auto& l : listeners) l->e.Frame(kDt);
    };
    std::vector<double> ours, handler, oneShot, kept, ratioOneShot, ratioHandler, ratioHandlerKept, idle;
    VoiceChatManager* relay = server.Of(speaker.net.connectionId());
    DeflateKept keptStream;
    std::vector<std::uint8_t> out;
    int next = 0;
    for (auto _ : state) {
        // An idle frame of the server: what every frame costs without voice.
        double t0 = ThreadCpuMicros();
        server.e.Frame(kDt);
        idle.push_back(ThreadCpuMicros() - t0);
        std::vector<int> sent;
        for (int i = 0; i < kBatch; ++i) {
            sent.push_back(next);
            own->SendCommand("CmdSendAudio", packets[std::size_t(next)]);
            next = (next + 1) % int(packets.size());
        }
        speaker.e.Frame(kDt); // flushes
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        const std::uint64_t before = server.net.stats().commandsRun;
        t0 = ThreadCpuMicros();
        server.e.Frame(kDt);
        const double frame = ThreadCpuMicros() - t0;
        const std::uint64_t arrived = server.net.stats().commandsRun - before;
        drain();
        if (arrived == 0) continue;
        const double perPacket = (frame - Median(idle)) / double(arrived);
        // The same bytes through zlib alone.
        t0 = ThreadCpuMicros();
        for (std::size_t i = 0; i < arrived; ++i) benchmark::DoNotOptimize(DeflateOneShot(packets[std::size_t(sent[i])], out));
        const double a = (ThreadCpuMicros() - t0) / double(arrived);
        t0 = ThreadCpuMicros();
        for (std::size_t i = 0; i < arrived; ++i) benchmark::DoNotOptimize(keptStream.Run(packets[std::size_t(sent[i])], out));
        const double b = (ThreadCpuMicros() - t0) / double(arrived);
        // The server's own part alone: the command's handler as the layer calls it (on a copy of the
        // decoded bytes), compressing and handing the relay to the network, without the UDP work.
        t0 = ThreadCpuMicros();
        for (std::size_t i = 0; i < arrived; ++i) {
            ByteArray decoded = packets[std::size_t(sent[i])];
            relay->CmdSendAudio(decoded);
        }
        const double c = (ThreadCpuMicros() - t0) / double(arrived);
        server.e.Frame(kDt); // sends what the handlers queued
        drain();
        ours.push_back(perPacket);
        handler.push_back(c);
        oneShot.push_back(a);
        kept.push_back(b);
        ratioOneShot.push_back(perPacket / a);
        ratioHandler.push_back(c / a);
        ratioHandlerKept.push_back(c / b);
        state.SetIterationTime(perPacket / 1e6);
    }
    state.counters["server_frame_us"] = Median(ours);
    state.counters["handler_us"] = Median(handler);
    state.counters["zlib_oneshot_us"] = Median(oneShot);
    state.counters["zlib_kept_us"] = Median(kept);
    state.counters["ratio_frame"] = Median(ratioOneShot);
    state.counters["ratio_handler"] = Median(ratioHandler);
    state.counters["ratio_handler_kept"] = Median(ratioHandlerKept);
    state.counters["idle_frame_us"] = Median(idle);
    state.counters["packed_of_raw"] = double(packedBytes) / double(rawBytes);
}
BENCHMARK(BM_ServerVoicePacket)->Arg(1)->Arg(8)->Iterations(150)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Speech-like samples as the game sends them in the compact format: resampled to the codec's rate,
// 20 ms frames, `framesPerPacket` frames a packet ("CmdOpus"), at the capture's pace.
struct SpeechOpusSender {
    Resampler toOpus{kRate, voice::kOpusRate};
    voice::VoiceEncoder encoder;
    std::vector<float> pending;
    std::vector<std::uint8_t> frame, packet;
    std::uint16_t number = 0;
    int inPacket = 0;
    std::uint32_t seed = 1;
    // One game frame's worth of capture.
    void Frame(VoiceChatManager& own, int framesPerPacket) {
        toOpus.Process(Speech(std::size_t(kRate / 60), seed++), pending);
        std::size_t at = 0;
        for (; pending.size() - at >= std::size_t(voice::kOpusFrameSamples); at += voice::kOpusFrameSamples) {
            encoder.Encode(std::span<const float>(pending.data() + at, std::size_t(voice::kOpusFrameSamples)), frame);
            if (inPacket == 0) voice::BeginOpusPacket(packet, number);
            ++number;
            voice::AppendOpusFrame(packet, frame);
            if (++inPacket == framesPerPacket) {
                own.SendCommand("CmdOpus", packet);
                inPacket = 0;
            }
        }
        pending.erase(pending.begin(), pending.begin() + long(at));
    }
};

struct WireFigures {
    double up = 0, down = 0, packetsPerSecond = 0;
    bool ok = false;
};

// One speaker and one listener for `seconds` of simulated time, each behind a counting relay, both
// games in `format`; the speaker sends the test tone through its capture, or speech-like samples at
// the capture's pace.
WireFigures WireRun(int format, bool speech, double seconds) {
    WireFigures f;
    Peer server(Audio::None, format), speaker(speech ? Audio::None : Audio::ToneMicrophone, format),
        listener(Audio::Silent, format);
    if (!server.net.StartServer()) return f;
    using propyard::test::UdpRelay;
    UdpRelay toSpeaker(server.net.serverPort(), UdpRelay::Drive::Pumped),
        toListener(server.net.serverPort(), UdpRelay::Drive::Pumped);
    speaker.net.networkAddress = listener.net.networkAddress = "127.0.0.1";
    speaker.net.port = toSpeaker.port();
    listener.net.port = toListener.port();
    speaker.net.StartClient();
    listener.net.StartClient();
    auto round = [&] {
        speaker.e.Frame(kDt);
        toSpeaker.Pump();
        toListener.Pump();
        server.e.Frame(kDt);
        toSpeaker.Pump();
        toListener.Pump();
        listener.e.Frame(kDt);
    };
    for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end && !(speaker.Players() == 2 && listener.Players() == 2);)
        round();
    for (int r = 0; r < 10; ++r) round(); // the negotiation's answer
    if (speaker.Players() != 2 || speaker.Own()->sendFormat() != format) return f;
    // From here on: the bytes of `seconds` of speaking.
    const std::uint64_t up0 = toSpeaker.upBytes, down0 = toListener.downBytes;
    std::uint64_t pending = 0, seed = 1;
    SpeechOpusSender opus;
    const std::uint64_t inBefore = server.net.stats().commandsRun;
    const int rounds = int(seconds / kDt);
    for (int r = 0; r < rounds; ++r) {
        if (speech && format == kVoiceOpus) {
            opus.Frame(*speaker.Own(), speaker.Own()->opusFramesPerPacket);
        } else if (speech) {
            pending += kRate / 60; // the capture's samples of one frame
            if (pending >= std::uint64_t(kMinPacket)) {
                speaker.Own()->SendCommand("CmdSendAudio", SpeechPacket(pending, std::uint32_t(seed++)));
                pending = 0;
            }
        }
        round();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (int r = 0; r < 10; ++r) round();
    f.up = double(toSpeaker.upBytes - up0) / seconds;
    f.down = double(toListener.downBytes - down0) / seconds;
    f.packetsPerSecond = double(server.net.stats().commandsRun - inBefore) / seconds;
    f.ok = true;
    return f;
}

// What one speaker costs on the wire in each format, in UDP payload bytes a second (ENet's headers
// and acknowledgements included): speaker to server (up) and server to one listener (down).
void BM_WireBytesPerSpeaker(benchmark::State& state) {
    const bool speech = state.range(0) == 1;
    constexpr double kSeconds = 20;
    for (auto _ : state) {
        const WireFigures raw = WireRun(kVoiceRaw, speech, kSeconds);
        const WireFigures opus = WireRun(kVoiceOpus, speech, kSeconds);
        if (!raw.ok || !opus.ok) {
            state.SkipWithError("a session did not start or did not negotiate its format");
            return;
        }
        state.counters["raw_up_bytes_per_s"] = raw.up;
        state.counters["raw_down_bytes_per_s"] = raw.down;
        state.counters["raw_packets_per_s"] = raw.packetsPerSecond;
        state.counters["opus_up_bytes_per_s"] = opus.up;
        state.counters["opus_down_bytes_per_s"] = opus.down;
        state.counters["opus_packets_per_s"] = opus.packetsPerSecond;
        state.counters["opus_of_raw_down"] = opus.down / raw.down;
        state.counters["raw_samples_bytes_per_s"] = double(kRate * voice::kBytesPerSample);
    }
}
BENCHMARK(BM_WireBytesPerSpeaker)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The CPU that one second of voice costs between the speaker's capture and the listener's ear, on
// speech-like samples: the compact format's resampling to the codec's rate, encoding and decoding,
// against the raw format's bytes, DEFLATE (the server) and inflating back to floats (the listener).
void BM_VoiceCodecCpuPerSecond(benchmark::State& state) {
    constexpr int kSeconds = 10;
    const std::vector<float> voiceSamples = Speech(std::size_t(kRate * kSeconds), 7);
    std::vector<double> opusEncode, opusDecode, rawPack, rawUnpack, ratio;
    for (auto _ : state) {
        // Compact format: game frames of capture (333 samples) into 20 ms frames, encoded, decoded.
        Resampler toOpus(kRate, voice::kOpusRate);
        voice::VoiceEncoder enc;
        voice::VoiceDecoder dec;
        std::vector<float> pending, heard(std::size_t(voice::kOpusFrameSamples));
        std::vector<std::vector<std::uint8_t>> frames;
        std::vector<std::uint8_t> frame;
        double t0 = ThreadCpuMicros();
        for (std::size_t at = 0; at < voiceSamples.size(); at += kRate / 60) {
            const std::size_t n = std::min<std::size_t>(kRate / 60, voiceSamples.size() - at);
            toOpus.Process(std::span<const float>(voiceSamples.data() + at, n), pending);
            std::size_t used = 0;
            for (; pending.size() - used >= std::size_t(voice::kOpusFrameSamples); used += voice::kOpusFrameSamples) {
                enc.Encode(std::span<const float>(pending.data() + used, std::size_t(voice::kOpusFrameSamples)), frame);
                frames.push_back(frame);
            }
            pending.erase(pending.begin(), pending.begin() + long(used));
        }
        const double encode = ThreadCpuMicros() - t0;
        t0 = ThreadCpuMicros();
        for (const auto& f : frames) dec.Decode(f, heard);
        const double decode = ThreadCpuMicros() - t0;
        benchmark::DoNotOptimize(heard.data());
        // Raw format: packets of the size the capture sends at 60 frames a second.
        std::vector<std::uint8_t> bytes, inflated;
        std::vector<float> floats;
        std::vector<std::vector<std::uint8_t>> packed;
        constexpr std::size_t kPacket = 8666;
        t0 = ThreadCpuMicros();
        for (std::size_t at = 0; at < voiceSamples.size(); at += kPacket) {
            const std::size_t n = std::min(kPacket, voiceSamples.size() - at);
            voice::SamplesToBytes(std::span<const float>(voiceSamples.data() + at, n), bytes);
            packed.push_back(voice::Deflate(bytes));
        }
        const double pack = ThreadCpuMicros() - t0;
        t0 = ThreadCpuMicros();
        for (const auto& p : packed) {
            voice::Inflate(p, kPacket * voice::kBytesPerSample, inflated);
            voice::BytesToSamples(inflated, floats);
        }
        const double unpack = ThreadCpuMicros() - t0;
        benchmark::DoNotOptimize(floats.data());
        opusEncode.push_back(encode / kSeconds);
        opusDecode.push_back(decode / kSeconds);
        rawPack.push_back(pack / kSeconds);
        rawUnpack.push_back(unpack / kSeconds);
        ratio.push_back((encode + decode) / (pack + unpack));
        state.SetIterationTime((encode + decode) / 1e6);
    }
    state.counters["opus_encode_us_per_s"] = Median(opusEncode);
    state.counters["opus_decode_us_per_s"] = Median(opusDecode);
    state.counters["raw_deflate_us_per_s"] = Median(rawPack);
    state.counters["raw_inflate_us_per_s"] = Median(rawUnpack);
    state.counters["opus_of_raw_cpu"] = Median(ratio);
}
BENCHMARK(BM_VoiceCodecCpuPerSecond)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

struct DelayFigures {
    std::vector<double> delays; // seconds, one a burst heard
    int bursts = 0;
    bool ok = false;
};

// The first sample of each burst of `s`, as indices: the first above 0.01 after 0.1 s below it, when
// the tone reaches 0.05 within the next 5 ms (a click of the codec is not a word).
std::vector<std::size_t> Onsets(std::span<const float> s, int rate) {
    std::vector<std::size_t> out;
    const std::size_t quiet = std::size_t(rate / 10), confirm = std::size_t(rate / 200);
    std::size_t quietRun = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const float a = std::fabs(s[i]);
        if (a < 0.01f) {
            ++quietRun;
            continue;
        }
        if (quietRun >= quiet)
            for (std::size_t k = i; k < std::min(s.size(), i + confirm); ++k)
                if (std::fabs(s[k]) > 0.05f) {
                    out.push_back(i);
                    break;
                }
        quietRun = 0;
    }
    return out;
}

// Mouth to ear on loopback: a speaker whose microphone says a burst of the tone every 1.5 s, a server
// and one listener, all in `format`, framed in step at 60 frames a second. A burst's mouth time is the
// moment the capture's position passed its first sample; its ear time is the moment its first sample
// began to play at the listener (the compact format's stream, or the raw format's clip). With
// `detection` the speaker sends only what its voice detector takes for voice.
DelayFigures DelayRun(int format, double seconds, bool detection = false) {
    DelayFigures f;
    TestToneSettings tone;
    tone.burstOn = 0.5;
    tone.burstOff = 1.0;
    Peer server(Audio::None, format), speaker(Audio::ToneMicrophone, format, tone), listener(Audio::Recorded, format);
    VoiceChat::Of(speaker.e).SetVoiceDetection(detection);
    if (!Connect(server, {&speaker, &listener})) return f;
    VoiceChatManager* heard = listener.Of(speaker.net.connectionId());
    VoiceChatManager* own = speaker.Own();
    NullAudio* ear = listener.e.module<AudioModule>()->nullAudio();
    Microphone& mic = speaker.e.module<AudioModule>()->microphone();
    if (!heard || !own || !ear) return f;
    // Raw clips as they began to play: when, and their samples.
    struct Clip {
        double at;
        std::vector<float> samples;
    };
    std::vector<Clip> clips;
    heard->clipReceived.AddListener([&](const AudioClip& c) {
        clips.push_back({ear->time(), c.data()});
    });
    double captureStart = 1e9; // the speaker's clock when its capture recorded sample 0
    const int rounds = int(seconds / kDt);
    for (int r = 0; r < rounds; ++r) {
        speaker.e.Frame(kDt);
        if (own->capturing()) {
            const int p = mic.GetPosition(own->recordingDevice());
            if (p > 0) captureStart = std::min(captureStart, double(speaker.e.time().unscaledTime()) - double(p) / kRate);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(150));
        server.e.Frame(kDt);
        std::this_thread::sleep_for(std::chrono::microseconds(150));
        listener.e.Frame(kDt);
    }
    if (own->sendFormat() != format || captureStart > 1e8) return f;
    // Ear times of the bursts' first samples.
    std::vector<double> earTimes;
    if (format == kVoiceOpus) {
        for (const StreamRecord& stream : ear->streams()) {
            std::vector<std::size_t> onsets = Onsets(stream.samples, stream.frequency);
            std::size_t piece = 0;
            long long pieceStart = 0;
            for (std::size_t i : onsets) {
                while (piece < stream.pieces.size() && pieceStart + stream.pieces[piece].frames <= (long long)i)
                    pieceStart += stream.pieces[piece++].frames;
                if (piece == stream.pieces.size() || stream.pieces[piece].playedAt < 0) break;
                earTimes.push_back(stream.pieces[piece].playedAt + double((long long)i - pieceStart) / stream.frequency);
            }
        }
    } else {
        std::vector<float> all;
        std::vector<std::pair<std::size_t, double>> starts; // where each clip begins in `all`, and when it played
        for (const Clip& c : clips) {
            starts.push_back({all.size(), c.at});
            all.insert(all.end(), c.samples.begin(), c.samples.end());
        }
        std::size_t k = 0;
        for (std::size_t i : Onsets(all, kRate)) {
            while (k + 1 < starts.size() && starts[k + 1].first <= i) ++k;
            earTimes.push_back(starts[k].second + double(i - starts[k].first) / kRate);
        }
    }
    const double period = tone.burstOn + tone.burstOff;
    f.bursts = int(std::floor((seconds - captureStart - tone.burstOff) / period)) + 1;
    for (double t : earTimes) {
        // The burst said last before it was heard.
        const double j = std::floor((t - captureStart - tone.burstOff) / period);
        if (j < 0) continue;
        f.delays.push_back(t - (captureStart + tone.burstOff + j * period));
    }
    f.ok = true;
    return f;
}

void BM_MouthToEar(benchmark::State& state) {
    constexpr double kSeconds = 20;
    for (auto _ : state) {
        const DelayFigures raw = DelayRun(kVoiceRaw, kSeconds);
        const DelayFigures opus = DelayRun(kVoiceOpus, kSeconds);
        const DelayFigures spurts = DelayRun(kVoiceOpus, kSeconds, true);
        if (!raw.ok || !opus.ok || !spurts.ok || raw.delays.empty() || opus.delays.empty() || spurts.delays.empty()) {
            state.SkipWithError("a session did not start, negotiate, or carry its voice");
            return;
        }
        auto max = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
        auto min = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
        state.counters["opus_median_ms"] = Median(opus.delays) * 1e3;
        state.counters["opus_max_ms"] = max(opus.delays) * 1e3;
        state.counters["opus_bursts_heard"] = double(opus.delays.size());
        // With voice detection each word is a talk spurt that the listener's buffer starts afresh.
        state.counters["opus_detection_median_ms"] = Median(spurts.delays) * 1e3;
        state.counters["opus_detection_max_ms"] = max(spurts.delays) * 1e3;
        state.counters["opus_detection_bursts_heard"] = double(spurts.delays.size());
        state.counters["raw_median_ms"] = Median(raw.delays) * 1e3;
        state.counters["raw_min_ms"] = min(raw.delays) * 1e3;
        state.counters["raw_max_ms"] = max(raw.delays) * 1e3;
        state.counters["raw_bursts_heard"] = double(raw.delays.size());
        state.counters["bursts_said"] = double(opus.bursts);
        state.counters["opus_of_raw_delay"] = Median(opus.delays) / Median(raw.delays);
    }
}
BENCHMARK(BM_MouthToEar)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ThirtyTwoSpeakers(benchmark::State& state) {
    constexpr int kClients = 32;
    constexpr double kSeconds = 8;
    const double period = std::ceil(kMinPacket / (kRate / 60.0)) / 60.0; // 26 frames of samples
    for (auto _ : state) {
        Peer server;
        std::vector<std::unique_ptr<Peer>> clients;
        std::vector<Peer*> all;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<Peer>(Audio::Silent));
            all.push_back(clients.back().get());
        }
        if (!Connect(server, all)) {
            state.SkipWithError("the session did not start");
            return;
        }
        // Each speaker's packets are numbered in their first two samples; each listener notes when
        // each one came.
        std::map<int, int> connectionOf;
        for (int i = 0; i < kClients; ++i) connectionOf[i] = clients[std::size_t(i)]->net.connectionId();
        struct Arrival {
            int seq;
            Clock::time_point at;
        };
        std::map<std::pair<int, int>, std::vector<Arrival>> arrivals; // (listener, speaker) -> arrivals
        for (int l = 0; l < kClients; ++l)
            for (int s = 0; s < kClients; ++s) {
                if (s == l) continue;
                VoiceChatManager* copy = clients[std::size_t(l)]->Of(connectionOf[s]);
                copy->clipReceived.AddListener([&arrivals, l, s](const AudioClip& c) {
                    arrivals[{l, s}].push_back({int(c.data()[0]), Clock::now()});
                });
            }
        std::vector<std::vector<Clock::time_point>> sentAt(kClients);
        // The speakers started talking at different moments: their packets fall in different frames.
        // (All 32 in one frame would put a megabyte into each listener's socket at once, four times
        // what its receive buffer holds.)
        std::vector<int> pending(kClients, 0);
        for (int s = 0; s < kClients; ++s) pending[std::size_t(s)] = s * kMinPacket / kClients;
        double serverCpu = 0;
        const auto start = Clock::now();
        const int rounds = int(kSeconds * 60);
        for (int r = 0; r < rounds; ++r) {
            for (int s = 0; s < kClients; ++s) {
                pending[std::size_t(s)] += kRate / 60;
                if (pending[std::size_t(s)] >= kMinPacket) {
                    std::vector<float> samples = Speech(std::size_t(pending[std::size_t(s)]), std::uint32_t(r * 64 + s));
                    samples[0] = float(sentAt[std::size_t(s)].size());
                    std::vector<std::uint8_t> bytes;
                    voice::SamplesToBytes(samples, bytes);
                    clients[std::size_t(s)]->Own()->SendCommand("CmdSendAudio", bytes);
                    sentAt[std::size_t(s)].push_back(Clock::now());
                    pending[std::size_t(s)] = 0;
                }
                clients[std::size_t(s)]->e.Frame(kDt);
            }
            const double t0 = ThreadCpuMicros();
            server.e.Frame(kDt);
            serverCpu += ThreadCpuMicros() - t0;
            // Paced to real time: 60 rounds a second.
            std::this_thread::sleep_until(start + std::chrono::microseconds(std::int64_t((r + 1) * 1e6 / 60)));
        }
        for (int r = 0; r < 30; ++r) {
            server.e.Frame(kDt);
            for (Peer* c : all) c->e.Frame(kDt);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Every packet that was sent, early enough to be relayed before the end, must have come, in order,
        // before its speaker's next one was due.
        std::uint64_t expected = 0, lost = 0, outOfOrder = 0, late = 0;
        double worst = 0;
        for (int l = 0; l < kClients; ++l)
            for (int s = 0; s < kClients; ++s) {
                if (s == l) continue;
                const auto& got = arrivals[{l, s}];
                const auto& sent = sentAt[std::size_t(s)];
                expected += sent.size();
                lost += sent.size() - std::min(sent.size(), got.size());
                for (std::size_t i = 0; i < got.size(); ++i) {
                    if (got[i].seq != int(i)) {
                        ++outOfOrder;
                        continue;
                    }
                    const double delay = std::chrono::duration<double>(got[i].at - sent[i]).count();
                    worst = std::max(worst, delay);
                    if (delay >= period) ++late;
                }
            }
        for (auto& [kind, n] : server.net.stats().refusals) state.counters["server_" + kind] = double(n);
        std::uint64_t clientRefusals = 0;
        for (Peer* c : all)
            for (auto& [kind, n] : c->net.stats().refusals) clientRefusals += n;
        state.counters["client_refusals"] = double(clientRefusals);
        state.counters["packets"] = double(expected);
        state.counters["lost"] = double(lost);
        state.counters["out_of_order"] = double(outOfOrder);
        state.counters["delayed_past_next"] = double(late);
        state.counters["worst_delay_ms"] = worst * 1e3;
        state.counters["packet_period_ms"] = period * 1e3;
        state.counters["server_cpu_share"] = serverCpu / (kSeconds * 1e6);
    }
}
BENCHMARK(BM_ThirtyTwoSpeakers)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
