/*
 * Carries one player's voice from the microphone to the other players, as raw samples or as Opus.
 * The local player's hello tells the server which formats it knows, and the reply picks the one to
 * send. OnFrame then reads the capture and sends commands; the server checks each packet and
 * relays it to the listeners, translating where formats differ. At a listener a raw packet becomes
 * a clip at once, while Opus frames pass through the jitter buffer, the decoder and the ear's
 * queue. The same class thus acts as sender, relay and listener, and some scratch buffers serve
 * several of these roles.
 */
#include "netvoice/voice/VoiceChatManager.h"

#include <algorithm>
#include <cmath>
#include "netvoice/voice/CaptureCursor.h"
#include "netvoice/voice/OpusVoiceFormat.h"
#include "netvoice/voice/RawVoiceFormat.h"
#include "netvoice/voice/VoiceChat.h"
#include "netvoice/voice/VoiceGate.h"
#include "platform/engine/audio/Audio.h"
#include "platform/engine/audio/Resampler.h"
#include "platform/engine/core/Log.h"
#include "platform/engine/core/SceneObject.h"
#include "platform/engine/core/Time.h"
#include "platform/touch.h"

namespace propyard {

namespace {

constexpr double kSpeakingHold = 0.25;     // seconds the meter shows after the last voice sent
constexpr double kRelayTailSeconds = 0.12; // no compact packet for this long: the speaker stopped
constexpr int kRelayConcealMax = 5;        // missing frames the relay fills in; more is a new spurt
constexpr std::size_t kMaxNameBytes = 32;

// A name as players see it: no control characters, no surrounding blanks, at most 32 bytes (never
// cutting a character in two).
std::string CleanName(const std::string& in) {
    std::string out;
    // Bytes are compared unsigned, so those of multi-byte UTF-8 characters (0x80 and up) pass the
    // control character test.
    for (unsigned char c : in)
        if (c >= 0x20 && c != 0x7f) out.push_back(char(c));
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    out = out.substr(first, out.find_last_not_of(' ') - first + 1);
    if (out.size() > kMaxNameBytes) {
        // Steps back while the first byte to be dropped continues a character (10xxxxxx in UTF-8).
        // With a two-byte character at offsets 31 and 32, the cut moves from 32 to 31 and the
        // character goes whole.
        std::size_t cut = kMaxNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

std::string FallbackName(int connection) {
    return connection == kLocalConnection ? "Host" : "Player " + std::to_string(connection);
}

} // namespace

// Constructor and destructor are defined here, where the codec, gate and resampler types are
// complete, as deleting them through a unique_ptr needs.
VoiceChatManager::VoiceChatManager() = default;
VoiceChatManager::~VoiceChatManager() = default;

std::vector<std::uint8_t> VoiceChatManager::Compress(const std::vector<std::uint8_t>& src) {
    return voice::Deflate(src);
}

// Any failure gives nullopt and no partial output; why, which may be null, is written only then.
std::optional<std::vector<std::uint8_t>> VoiceChatManager::Decompress(const std::vector<std::uint8_t>& src,
                                                                      std::size_t maxBytes, std::string* why) {
    std::vector<std::uint8_t> out;
    const voice::InflateResult r = voice::Inflate(src, maxBytes, out);
    if (r != voice::InflateResult::Ok) {
        if (why) *why = voice::InflateResultText(r);
        return std::nullopt;
    }
    return out;
}

std::vector<float> VoiceChatManager::ToFloatArray(const std::vector<std::uint8_t>& byteArray) {
    std::vector<float> samples;
    voice::BytesToSamples(byteArray, samples);
    return samples;
}

// ---- start and stop -----------------------------------------------------------------------------

void VoiceChatManager::OnStartServer() { VoiceChat::Of(*this).Add(*this); }

void VoiceChatManager::OnStartClient() {
    VoiceChat::Of(*this).Add(*this);
    if (m_name.empty()) m_name = FallbackName(ownerConnection());
}

void VoiceChatManager::OnStartLocalPlayer() {
    VoiceChat& chat = VoiceChat::Of(*this);
    // Comes before the return below because push-to-talk works the same way in the raw format.
    chat.ApplyTalkKey(talkButton);
    // A game kept to the raw format says nothing, exactly like one that knows no other.
    if (chat.classicOnly()) return;
    SendCommand("CmdVoiceHello", int(kVoiceRaw | kVoiceOpus), chat.LocalName());
}

void VoiceChatManager::OnStarted() {
    if (!isLocalPlayer()) return; // copies of other players' objects never capture
    StartCapture();
}

// Every early return leaves m_capturing false, and OnFrame then sends nothing; hearing others does
// not depend on it. A missing audio module counts as an empty device list, so audio is not null
// once that test is passed.
void VoiceChatManager::StartCapture() {
    AudioModule* audio = engine().module<AudioModule>();
    const std::vector<std::string> names = audio ? audio->microphone().devices() : std::vector<std::string>{};
    for (const std::string& name : names) log().Info("Name: " + name, this);
    audioSource = GetComponent<AudioSource>();
    if (names.empty()) {
        log().Warning("Voice chat is off: there is no capture device (the other players are still heard)", this);
        return;
    }
    if (sampleRate < 1 || captureLength < 1 || micSamplePacketSize < 1) {
        log().Error("VoiceChatManager: sampleRate, captureLength and micSamplePacketSize must be above 0; voice chat is off",
                    this);
        return;
    }
    Microphone& mic = audio->microphone();
    const bool named = std::find(names.begin(), names.end(), captureDevice) != names.end();
    // An empty name stands for the default device. It is kept because GetPosition and End must
    // name the same device as Start.
    m_device = named ? captureDevice : std::string();
    if (named)
        log().Info("Voice: recording from '" + captureDevice + "'", this);
    else
        log().Info("Voice: there is no capture device named '" + captureDevice + "'; recording from the default device '" +
                       names.front() + "'",
                   this);
    m_captureClip = mic.Start(m_device, true, captureLength, sampleRate);
    if (!m_captureClip) return; // a bad length or rate, reported by the microphone
    if (AudioSource* source = audioSource.get()) source->SetClip(m_captureClip);
    // The capture reports a position at once, or -1 when its device records nothing (the microphone
    // said why): nothing would come by waiting.
    if (mic.GetPosition(m_device) < 0) {
        log().Info("Voice chat is off: the capture device records nothing", this);
        return;
    }
    // Reading starts at the clip's beginning; from here on the send methods move lastSample after
    // the recording position.
    lastSample = 0;
    m_capturing = true;
}

void VoiceChatManager::OnDestroyed() {
    VoiceChat::Of(*this).Remove(*this);
    // The microphone is released with the object that records, so it is not left open once the
    // player leaves the session.
    if (!m_captureClip) return;
    // Only an object that started a recording gets this far, so the copies of other players'
    // objects do not end the local player's capture.
    m_capturing = false;
    m_captureClip.reset();
    if (AudioModule* audio = engine().module<AudioModule>()) audio->microphone().End(m_device);
}

// ---- negotiation --------------------------------------------------------------------------------

void VoiceChatManager::CmdVoiceHello(int formats, const std::string& name) {
    // Unknown bits are dropped and raw is added whatever was sent, so formats of 0 becomes
    // kVoiceRaw. The result is therefore nonzero after any hello, and the loop below uses that to
    // tell who has said one.
    m_peerFormats = (formats & (kVoiceRaw | kVoiceOpus)) | kVoiceRaw;
    const std::string clean = CleanName(name);
    const bool named = !clean.empty();
    // A hello without a usable name leaves the present name in place, but it is not passed on to
    // others.
    if (named) m_name = clean;
    const int to = commandSender();
    CallClient(to, "RpcVoiceFormat", int((m_peerFormats & kVoiceOpus) ? kVoiceOpus : kVoiceRaw));
    // Names go between the games that said hello: this player's to the others, theirs to this one.
    ForEachListener([&](VoiceChatManager& other) {
        // With two players, the first hello finds nobody to exchange with. The second sends its
        // own name to the first player and fetches the first one's through other.m_nameGiven, so
        // both end up knowing each other whichever came first.
        if (named && other.m_peerFormats != 0) CallClient(other.ownerConnection(), "RpcVoiceName", m_name);
        if (other.m_nameGiven) other.CallClient(to, "RpcVoiceName", other.m_name);
    });
    m_nameGiven = named;
}

void VoiceChatManager::RpcVoiceFormat(int format) {
    if (!isLocalPlayer()) return;
    // The local setting has the last word: with classicOnly on, even a reply of Opus leaves the
    // sender on raw samples. Any value other than kVoiceOpus means raw too.
    m_sendFormat = format == kVoiceOpus && !VoiceChat::Of(*this).classicOnly() ? kVoiceOpus : kVoiceRaw;
    log().Info(m_sendFormat == kVoiceOpus ? "Voice: sending Opus at " + std::to_string(opusBitrate / 1000) + " kbit/s"
                                          : std::string("Voice: sending raw samples (the server asked for them)"),
               this);
}

void VoiceChatManager::RpcVoiceName(const std::string& name) {
    // Cleaned again on arrival, so the length and character rules hold here whatever the sender
    // did.
    const std::string clean = CleanName(name);
    if (clean.empty() || isLocalPlayer()) return;
    m_name = clean;
    m_nameGiven = true;
    // The name is the key to the stored mute, so this is the first moment an earlier session's
    // choice can be applied.
    const bool muted = VoiceChat::Of(*this).IsMuted(m_name);
    if (muted != m_muted) SetMuted(muted);
}

void VoiceChatManager::SetMuted(bool muted) {
    m_muted = muted;
    // Without a given name the mute lives only in m_muted, for as long as this object does. When
    // RpcVoiceName calls here the store already holds the same value, so nothing is written and no
    // event is raised.
    if (m_nameGiven) VoiceChat::Of(*this).SetMuted(m_name, muted);
    if (!muted) return;
    // Buffered frames and the decoder's memory are dropped, or unmuting would begin with the
    // remains of old speech.
    m_jitter.Clear();
    if (m_decoder) m_decoder->Reset();
    m_decoding = false;
    if (AudioSource* ear = audioSourceEar.get()) ear->Stop();
}

// ---- per frame ----------------------------------------------------------------------------------

void VoiceChatManager::OnFrame() {
    const float dt = time().unscaledDeltaTime();
    if (m_capturing && isLocalPlayer()) {
        // The meter falls by 2 a second, so from full to nothing in half a second; Meter lifts it
        // again at once.
        m_level = std::max(0.0f, m_level - 2.0f * dt);
        AudioModule* audio = engine().module<AudioModule>();
        const int position = audio ? audio->microphone().GetPosition(m_device) : -1;
        if (position >= 0) { // else the device went away
            const bool talking = m_talking = TalkHeld();
            if (m_sendFormat == kVoiceOpus) SendOpus(position, talking);
            else SendRaw(position, talking);
        }
    }
    // Only objects of other players play Opus. A host is client and server at once, so one object
    // may play here and relay below in the same frame.
    if (isClient() && !isLocalPlayer()) PlayOpus();
    // Samples left at the end of a spurt may be too few for a raw packet, and no further packet
    // comes to push them out. After 0.12 s of quiet they go out filled up with silence.
    if (isServer() && !m_rawOut.empty() && VoiceChat::Of(*this).now() - m_lastOpusIn > kRelayTailSeconds)
        FlushRawRelay(true);
}

// Decides whether this frame's sound may be sent: without push-to-talk it may, with it the button
// or the latch decides. The latch is cleared whenever push-to-talk or latching is off, so turning
// them on does not start with the player talking.
bool VoiceChatManager::TalkHeld() {
    VoiceChat& chat = VoiceChat::Of(*this);
    if (!chat.pushToTalk()) {
        m_latched = false;
        return true;
    }
    TouchKit& kit = TouchKit::Of(*this);
    if (kit.HasButton(talkButton)) {
        if (!chat.talkLatch()) return m_latched = false, kit.GetButton(talkButton);
        // Only the press toggles, so holding the button for many frames flips the latch once.
        if (kit.GetButtonDown(talkButton)) m_latched = !m_latched;
        return m_latched;
    }
    if (!m_warnedNoTalkButton) {
        m_warnedNoTalkButton = true;
        log().Warning("Voice: push-to-talk is on but the scene has no '" + talkButton + "' button; nothing is sent", this);
    }
    return false;
}

bool VoiceChatManager::speaking() const {
    return m_capturing && VoiceChat::Of(const_cast<VoiceChatManager&>(*this)).now() - m_lastSent < kSpeakingHold;
}

// The ear may still be playing queued sound after the jitter buffer has fallen idle, and raw clips
// do not pass through the buffer, so both are asked.
bool VoiceChatManager::heard() const {
    if (isLocalPlayer() || m_muted) return false;
    const AudioSource* ear = audioSourceEar.get();
    return m_jitter.playing() || (ear && ear->isPlaying());
}

// Lifts the level to the loudness of what is being sent: an RMS of 0.1 is -20 dB and shows as (−20
// + 50) / 50 = 0.6. A quieter packet does not pull the level down, since OnFrame does that. The
// time noted here keeps speaking() true for a quarter of a second.
void VoiceChatManager::Meter(std::span<const float> samples) {
    if (samples.empty()) return;
    double energy = 0;
    for (float v : samples) energy += double(v) * v;
    const double rms = std::sqrt(energy / double(samples.size()));
    // -50 dB of full scale and below shows nothing, full scale the whole bar.
    const float db = rms > 1e-9 ? float(20 * std::log10(rms)) : -100.0f;
    m_level = std::max(m_level, std::clamp((db + 50.0f) / 50.0f, 0.0f, 1.0f));
    m_lastSent = VoiceChat::Of(*this).now();
}

// ---- sending ------------------------------------------------------------------------------------

void VoiceChatManager::SendRaw(int position, bool talking) {
    const int length = m_captureClip->samples();
    // Uses the larger of the two settings, as the server's check in CmdSendAudio does, so one
    // whole packet fits even when maxPacketSamples is set lower.
    const int cap = std::max(maxPacketSamples, micSamplePacketSize);
    voice::CaptureCursor cursor{lastSample};
    if (!talking) {
        // Push-to-talk released: what gathered since the last packet goes, filled up with silence to a
        // whole packet; while the button stays up nothing gathers.
        if (m_wasTalking) {
            const voice::CaptureCursor::Take take = cursor.Next(position, length, 1, cap);
            lastSample = cursor.lastSample;
            if (take.count > 0) {
                m_samples.resize(std::size_t(take.count));
                m_captureClip->GetData(m_samples, take.start);
                // The server refuses fewer than micSamplePacketSize samples. With a size of 1000
                // and 300 left over, 700 zeros follow; a longer remainder keeps its length.
                m_samples.resize(std::max<std::size_t>(m_samples.size(), std::size_t(micSamplePacketSize)), 0.0f);
                Meter(m_samples);
                voice::SamplesToBytes(m_samples, m_bytes);
                SendCommand("CmdSendAudio", m_bytes);
            }
        } else {
            // Keeps the cursor at the recording position, so the next press does not begin by
            // sending what was recorded while the button was up.
            lastSample = position;
        }
        m_wasTalking = false;
        return;
    }
    m_wasTalking = true;
    const voice::CaptureCursor::Take take = cursor.Next(position, length, micSamplePacketSize, cap);
    // Too little has gathered for a packet. lastSample is left as it was, so the same samples are
    // counted again next frame together with the new ones.
    if (take.count == 0) return;
    lastSample = cursor.lastSample;
    if (take.dropped > 0)
        log().Info("Voice: " + std::to_string(take.dropped + take.count) + " samples gathered since the last packet; " +
                       "sending the newest " + std::to_string(take.count) + " and dropping " +
                       std::to_string(take.dropped) + " older ones",
                   this);
    m_samples.resize(std::size_t(take.count));
    m_captureClip->GetData(m_samples, take.start);
    Meter(m_samples);
    voice::SamplesToBytes(m_samples, m_bytes);
    SendCommand("CmdSendAudio", m_bytes);
}

void VoiceChatManager::SendOpus(int position, bool talking) {
    // Unlike SendRaw, this reads the capture whether or not the player talks: frames held back
    // must still be counted, and the voice detector must hear them.
    const int length = m_captureClip->samples();
    voice::CaptureCursor cursor{lastSample};
    const voice::CaptureCursor::Take take = cursor.Next(position, length, 1, std::max(maxPacketSamples, 1));
    if (take.count == 0) return;
    lastSample = cursor.lastSample;
    if (take.dropped > 0) {
        // A stall: the frames of the samples dropped are skipped in the numbering too, so listeners
        // see a gap in time and not a jump in the voice.
        FlushOpusPacket();
        m_spurt = false;
        // With a sampleRate of 20000 a frame is 400 samples, so 10000 dropped samples advance the
        // number by 25. The packet in progress had to go first, because the frames in one packet
        // are numbered consecutively from its first.
        m_frameNumber = std::uint16_t(m_frameNumber + std::lround(double(take.dropped) / (sampleRate * voice::kOpusFrameSeconds)));
        log().Info("Voice: " + std::to_string(take.dropped + take.count) + " samples gathered since the last packet; " +
                       "sending the newest " + std::to_string(take.count) + " and dropping " +
                       std::to_string(take.dropped) + " older ones",
                   this);
    }
    m_samples.resize(std::size_t(take.count));
    m_captureClip->GetData(m_samples, take.start);
    if (!m_toOpusRate || m_toOpusRate->inRate() != sampleRate)
        m_toOpusRate = std::make_unique<Resampler>(sampleRate, voice::kOpusRate);
    // The resampled sound joins what the last call left in m_opusPending, since a capture step
    // seldom ends on a frame boundary.
    m_toOpusRate->Process(m_samples, m_opusPending);

    const bool detection = VoiceChat::Of(*this).voiceDetection();
    if (detection && !m_gate) m_gate = std::make_unique<voice::VoiceGate>(voice::kOpusFrameSamples, voice::kOpusRate);
    // Made on first use with the bitrate of that moment; changing opusBitrate later does not alter
    // an encoder that exists.
    if (!m_encoder) m_encoder = std::make_unique<voice::VoiceEncoder>(opusBitrate);
    const int perPacket = std::clamp(opusFramesPerPacket, 1, voice::kMaxOpusFramesPerPacket);
    std::size_t at = 0;
    while (m_opusPending.size() - at >= std::size_t(voice::kOpusFrameSamples)) {
        const std::span<float> frame(m_opusPending.data() + at, std::size_t(voice::kOpusFrameSamples));
        at += frame.size();
        // Taken before deciding whether to send, so silent frames use up numbers too and listeners
        // see a pause as a gap of the right length.
        const std::uint16_t number = m_frameNumber++;
        bool send = talking;
        if (detection) send = m_gate->Process(frame) && send; // the detector hears every frame
        if (!send) {
            // Closes the packet before the gap: only its first frame carries a number, so frames
            // after a pause need a packet of their own. This also sends a short last packet
            // without waiting for it to fill.
            FlushOpusPacket();
            m_spurt = false;
            continue;
        }
        if (!m_spurt) m_encoder->Reset(); // each spurt starts clean
        m_spurt = true;
        if (!m_encoder->Encode(frame, m_frameBytes)) continue;
        // The header carries the number of the first frame that goes in; BeginOpusPacket also
        // clears out the packet sent before.
        if (m_packetFrames == 0) voice::BeginOpusPacket(m_packet, number);
        voice::AppendOpusFrame(m_packet, m_frameBytes);
        Meter(frame);
        if (++m_packetFrames >= perPacket) FlushOpusPacket();
    }
    // Fewer than 480 samples remain and wait for the next call. Erasing once after the loop avoids
    // shifting the vector for every frame.
    m_opusPending.erase(m_opusPending.begin(), m_opusPending.begin() + long(at));
}

// Does nothing when no frame is waiting, so callers may flush at every silent frame without
// sending empty packets.
void VoiceChatManager::FlushOpusPacket() {
    if (m_packetFrames == 0) return;
    m_packetFrames = 0;
    SendCommand("CmdOpus", m_packet);
}

// ---- the server's relay -------------------------------------------------------------------------

template <class F> void VoiceChatManager::ForEachListener(F&& f) {
    // Runs f for each player object on the server except the speaker's own and any other object of
    // the same connection, so nobody is sent their own voice. It walks the live roster, so f must
    // not add or remove voice components.
    for (const Ref<VoiceChatManager>& r : VoiceChat::Of(*this).voices()) {
        VoiceChatManager* v = r.get();
        if (!v || v == this || !v->isServer() || !v->identity()->isPlayerObject()) continue;
        const int owner = v->ownerConnection();
        if (owner == kNoConnection || owner == ownerConnection()) continue;
        f(*v);
    }
}

void VoiceChatManager::CmdSendAudio(const ByteArray& _data) {
    // Checked against the server's own settings before anything is spent on resampling or
    // compression. A refused packet is reported with its kind and sender and reaches no listener.
    const voice::RawCheck check =
        voice::CheckRawPacket(_data ? &*_data : nullptr, std::size_t(std::max(micSamplePacketSize, 1)),
                              std::size_t(std::max(maxPacketSamples, micSamplePacketSize)));
    if (check != voice::RawCheck::Ok) {
        std::string what;
        switch (check) {
        case voice::RawCheck::Missing: what = "it holds no array"; break;
        case voice::RawCheck::NotSamples: what = std::to_string(_data->size()) + " bytes are not a whole number of 4-byte samples"; break;
        case voice::RawCheck::TooShort:
            what = std::to_string(_data->size() / 4) + " samples are fewer than " + std::to_string(micSamplePacketSize);
            break;
        default:
            what = std::to_string(_data->size() / 4) + " samples are more than " + std::to_string(maxPacketSamples);
            break;
        }
        NetworkManager::Of(*this).ReportRefusal(voice::RawCheckKind(check), "Refused a voice packet from connection " +
                                                                                std::to_string(commandSender()) + " for " +
                                                                                object().Path() + ": " + what);
        return;
    }
    log().Info("CmdSend:src " + std::to_string(_data->size()), this);
    bool raw = false, opus = false;
    // One pass finds which formats are wanted, so each conversion is done at most once per packet
    // and not per listener. A listener whose m_peerFormats is 0, having said no hello, counts as
    // raw.
    ForEachListener([&](VoiceChatManager& v) { (v.m_peerFormats & kVoiceOpus ? opus : raw) = true; });
    if (opus) RelayRawToOpus(*_data);
    if (!raw) return; // nobody plays the raw format: nothing to compress
    std::vector<std::uint8_t> compressed = Compress(*_data);
    if (compressed.empty()) {
        log().Error("VoiceChatManager: zlib could not compress a voice packet", this);
        return;
    }
    log().Info("CmdSend:dst " + std::to_string(compressed.size()), this);
    ForEachListener([&](VoiceChatManager& v) {
        // Called on the speaker's object and not on v's, so the listener plays the sound through
        // the copy of the player who spoke.
        if (!(v.m_peerFormats & kVoiceOpus)) CallClient(v.ownerConnection(), "RpcSendAudio", compressed);
    });
}

void VoiceChatManager::RelayRawToOpus(const std::vector<std::uint8_t>& raw) {
    voice::BytesToSamples(raw, m_relayScratch);
    // The resampler is kept from packet to packet and replaced only when sampleRate no longer
    // matches it.
    if (!m_relayToOpus || m_relayToOpus->inRate() != sampleRate)
        m_relayToOpus = std::make_unique<Resampler>(sampleRate, voice::kOpusRate);
    m_relayToOpus->Process(m_relayScratch, m_relayPending);
    if (!m_relayEncoder) m_relayEncoder = std::make_unique<voice::VoiceEncoder>(opusBitrate);
    const int perPacket = std::clamp(opusFramesPerPacket, 1, voice::kMaxOpusFramesPerPacket);
    std::size_t at = 0;
    int frames = 0;
    auto flush = [&] {
        if (frames == 0) return;
        ForEachListener([&](VoiceChatManager& v) {
            if (v.m_peerFormats & kVoiceOpus) CallClient(v.ownerConnection(), "RpcOpus", m_packet);
        });
        frames = 0;
    };
    while (m_relayPending.size() - at >= std::size_t(voice::kOpusFrameSamples)) {
        const std::span<const float> frame(m_relayPending.data() + at, std::size_t(voice::kOpusFrameSamples));
        at += frame.size();
        // Raw packets carry no numbers, so the relay counts the frames it makes in m_relayFrame.
        const std::uint16_t number = m_relayFrame++;
        if (!m_relayEncoder->Encode(frame, m_frameBytes)) continue;
        if (frames == 0) voice::BeginOpusPacket(m_packet, number);
        voice::AppendOpusFrame(m_packet, m_frameBytes);
        if (++frames >= perPacket) flush();
    }
    // Sends a packet that is not full yet instead of holding its frames until more raw samples
    // arrive. Nothing is left in m_packet between calls; only samples short of a whole frame wait
    // in m_relayPending.
    flush();
    m_relayPending.erase(m_relayPending.begin(), m_relayPending.begin() + long(at));
}

void VoiceChatManager::CmdOpus(const ByteArray& _data) {
    voice::OpusPacketView view;
    const voice::OpusCheck check = voice::ParseOpusPacket(_data ? &*_data : nullptr, view);
    if (check != voice::OpusCheck::Ok) {
        NetworkManager::Of(*this).ReportRefusal(voice::OpusCheckKind(check), "Refused a voice packet from connection " +
                                                                                  std::to_string(commandSender()) + " for " +
                                                                                  object().Path() + ": " +
                                                                                  voice::OpusCheckText(check));
        return;
    }
    // Set only after the check, so refused packets do not put off the padded end of a spurt in
    // OnFrame.
    m_lastOpusIn = VoiceChat::Of(*this).now();
    bool raw = false;
    ForEachListener([&](VoiceChatManager& v) {
        // Opus listeners get the speaker's bytes unchanged, with no second loss of quality.
        // Decoding is done only if someone needs raw samples.
        if (v.m_peerFormats & kVoiceOpus) CallClient(v.ownerConnection(), "RpcOpus", _data);
        else raw = true;
    });
    if (raw) RelayOpusToRaw(view);
}

void VoiceChatManager::RelayOpusToRaw(const voice::OpusPacketView& packet) {
    if (!m_relayDecoder) m_relayDecoder = std::make_unique<voice::VoiceDecoder>();
    if (!m_relayToRaw || m_relayToRaw->outRate() != sampleRate)
        m_relayToRaw = std::make_unique<Resampler>(voice::kOpusRate, sampleRate);
    m_relayScratch.resize(std::size_t(voice::kOpusFrameSamples));
    // Extends the 16-bit number by taking the signed difference from the expected one. With 65535
    // expected, a packet numbered 1 is 2 ahead and becomes 65537; with 65540 expected (4 on the
    // wire), a packet numbered 2 is 2 behind and becomes 65538. With m_relayNext at -1 the number
    // is taken as it comes.
    const long long first = m_relayNext < 0 ? packet.firstFrame
                                            : m_relayNext + std::int16_t(std::uint16_t(packet.firstFrame - std::uint16_t(m_relayNext)));
    for (int i = 0; i < packet.frameCount; ++i) {
        const long long n = first + i;
        // The relay keeps no reordering buffer: once a frame's turn has passed, its place is
        // already filled, so a late or repeated one is skipped.
        if (m_relayNext >= 0 && n < m_relayNext) continue; // had it
        if (m_relayNext >= 0 && n > m_relayNext) {
            // With 100 expected and 103 arriving, frames 100 to 102 are concealed, so raw
            // listeners keep the right timing. A gap of 6 or more is treated as a pause and not
            // filled.
            if (n - m_relayNext <= kRelayConcealMax) {
                for (long long k = m_relayNext; k < n; ++k) {
                    m_relayDecoder->Conceal(m_relayScratch);
                    m_relayToRaw->Process(m_relayScratch, m_rawOut);
                }
            } else {
                FlushRawRelay(true); // a silence: the spurt before ends with a whole packet
                if (!m_relayDecoder) m_relayDecoder = std::make_unique<voice::VoiceDecoder>();
            }
        }
        // A frame the codec refuses comes back as silence of the same length, so the timing holds
        // and the result needs no test.
        m_relayDecoder->Decode(packet.frames[std::size_t(i)], m_relayScratch);
        m_relayToRaw->Process(m_relayScratch, m_rawOut);
        m_relayNext = n + 1;
    }
    // Waits for at least the smallest raw packet, then sends all that has gathered, which may be
    // somewhat more.
    if (m_rawOut.size() >= std::size_t(std::max(micSamplePacketSize, 1))) FlushRawRelay(false);
}

// With pad the spurt ends: the rest is filled up to a whole packet, 640 samples to 1000 if that is
// the packet size, and numbering and decoder start afresh. Without pad the spurt goes on and both
// are kept.
void VoiceChatManager::FlushRawRelay(bool pad) {
    if (m_rawOut.empty()) return;
    if (pad) {
        m_rawOut.resize(std::max(m_rawOut.size(), std::size_t(std::max(micSamplePacketSize, 1))), 0.0f);
        m_relayNext = -1; // the next spurt starts the decoder afresh
        if (m_relayDecoder) m_relayDecoder->Reset();
    }
    SendRawToListeners(m_rawOut);
    m_rawOut.clear();
}

void VoiceChatManager::SendRawToListeners(std::span<const float> samples) {
    voice::SamplesToBytes(samples, m_bytes);
    const std::vector<std::uint8_t> compressed = Compress(m_bytes);
    if (compressed.empty()) return;
    ForEachListener([&](VoiceChatManager& v) {
        if (!(v.m_peerFormats & kVoiceOpus)) CallClient(v.ownerConnection(), "RpcSendAudio", compressed);
    });
}

// ---- listening ----------------------------------------------------------------------------------

void VoiceChatManager::RpcSendAudio(const ByteArray& _data) {
    AudioSource* ear = audioSourceEar.get();
    log().Info(std::string("RpcSend ") + (ear && ear->isPlaying() ? "True" : "False"), this);
    if (m_muted) return;
    if (!_data) return Drop("it holds no array");
    // Inflation stops at this many bytes, so a small packet cannot grow without bound in memory.
    const std::size_t cap = std::size_t(std::max(maxPacketSamples, 1)) * voice::kBytesPerSample;
    const voice::InflateResult r = voice::Inflate(*_data, cap, m_inflated);
    if (r != voice::InflateResult::Ok) return Drop(voice::InflateResultText(r));
    // An empty result is dropped as well, since there would be nothing to make a clip from.
    if (m_inflated.empty() || m_inflated.size() % voice::kBytesPerSample != 0)
        return Drop(std::to_string(m_inflated.size()) + " bytes are not a whole number of 4-byte samples");
    std::string error;
    std::shared_ptr<AudioClip> clip = AudioClip::FromSamples("ear", ToFloatArray(m_inflated), 1, sampleRate, &error);
    if (!clip) return Drop(error);
    // Raised before the clip is moved to the ear, and also when there is no ear to play it.
    clipReceived.Invoke(*clip);
    if (!ear) return;
    ear->SetClip(std::move(clip)); // the clip it replaces is released
    if (!ear->isPlaying()) ear->Play();
}

void VoiceChatManager::RpcOpus(const ByteArray& _data) {
    if (isLocalPlayer()) return;
    voice::OpusPacketView view;
    const voice::OpusCheck check = voice::ParseOpusPacket(_data ? &*_data : nullptr, view);
    // The packet is checked before the mute, so malformed ones are still warned about for a muted
    // player.
    if (check != voice::OpusCheck::Ok) return Drop(voice::OpusCheckText(check));
    if (m_muted) return;
    const double now = VoiceChat::Of(*this).now();
    // All frames of a packet share one arrival time, from which the buffer measures jitter. The
    // cast wraps the numbers as the speaker does: 65535 is followed by 0.
    for (int i = 0; i < view.frameCount; ++i)
        m_jitter.Put(std::uint16_t(view.firstFrame + i), view.frames[std::size_t(i)], now);
}

// Tops up the ear's queue once per game frame, taking from the jitter buffer only as many frames
// as the lead needs. Sound is decoded as late as possible that way, leaving late frames time to
// arrive.
void VoiceChatManager::PlayOpus() {
    if (!m_jitter.playing() && m_jitter.buffered() == 0) {
        // m_decoding notes that the decoder has been used since its last reset, so the idle frames
        // that follow do not reset it again.
        if (m_decoding && m_decoder) m_decoder->Reset(); // the spurt ended: the next starts clean
        m_decoding = false;
        return;
    }
    AudioSource* ear = audioSourceEar.get();
    if (!ear) return;
    // The ear's queue is kept a little over one frame of the game ahead, so it never runs dry between
    // two frames; that lead is part of the jitter buffer's delay.
    const double lead = std::clamp(1.5 * double(time().unscaledDeltaTime()) + 0.005, 0.02, 0.1);
    // At 60 frames a second the lead is 1.5 × 0.0167 + 0.005, about 0.03 s; at 10 a second it
    // would be 0.155 and is held to 0.1.
    m_jitter.SetOutputLead(lead);
    const double now = VoiceChat::Of(*this).now();
    if (!m_decoder) m_decoder = std::make_unique<voice::VoiceDecoder>();
    m_decoded.resize(std::size_t(voice::kOpusFrameSamples));
    // Sixteen frames are 320 ms, well above the longest lead of 100 ms, so the count only bounds
    // the loop if the queue does not grow as expected.
    for (int guard = 0; guard < 16; ++guard) {
        // Read again on each pass, because every frame queued is heard 20 ms after the one before;
        // Pop needs that to judge whether its next frame is due.
        const double ahead = double(ear->queuedSamples()) / voice::kOpusRate;
        if (ahead >= lead) break;
        const voice::JitterBuffer::Next next = m_jitter.Pop(now, ahead, m_popped);
        if (next == voice::JitterBuffer::Next::Idle) break;
        if (next == voice::JitterBuffer::Next::Frame) {
            if (!m_heardOnce) log().Info("Voice: hearing '" + m_name + "' in Opus", this);
            m_heardOnce = true;
            m_decoder->Decode(m_popped, m_decoded);
        }
        else m_decoder->Conceal(m_decoded);
        m_decoding = true;
        // If the ear does not take the samples the loop ends, and samplesQueued tells only of
        // sound that was accepted.
        if (!ear->QueueSamples(m_decoded, 1, voice::kOpusRate)) break;
        samplesQueued.Invoke(m_decoded);
    }
}

// Warns at most once a second, so a stream of bad packets does not flood the log. Those in between
// are counted: after 49 held back, the next warning ends with "and 49 more".
void VoiceChatManager::Drop(const std::string& why) {
    const float now = time().unscaledTime();
    if (now - m_lastDropWarning < 1) {
        ++m_dropsHeldBack;
        return;
    }
    std::string text = "Voice: dropped a packet for " + object().Path() + ": " + why;
    if (m_dropsHeldBack > 0) text += " (and " + std::to_string(m_dropsHeldBack) + " more since the last warning)";
    log().Warning(text, this);
    m_lastDropWarning = now;
    m_dropsHeldBack = 0;
}

} // namespace propyard
