#include "netvoice/voice/VoiceChatManager.h"

#include <algorithm>
#include "netvoice/voice/CaptureCursor.h"
#include "netvoice/voice/RawVoiceFormat.h"
#include "platform/engine/audio/Audio.h"
#include "platform/engine/core/Log.h"
#include "platform/engine/core/SceneObject.h"
#include "platform/engine/core/Time.h"

namespace propyard {

std::vector<std::uint8_t> VoiceChatManager::Compress(const std::vector<std::uint8_t>& src) {
    return voice::Deflate(src);
}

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

void VoiceChatManager::OnStarted() {
    if (!isLocalPlayer()) return; // copies of other players' objects never capture
    StartCapture();
}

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
    lastSample = 0;
    m_capturing = true;
}

void VoiceChatManager::OnFrame() {
    if (!m_capturing || !isLocalPlayer()) return;
    AudioModule* audio = engine().module<AudioModule>();
    if (!audio) return;
    const int position = audio->microphone().GetPosition(m_device);
    if (position < 0) return; // the device went away
    const int length = m_captureClip->samples();
    voice::CaptureCursor cursor{lastSample};
    const voice::CaptureCursor::Take take =
        cursor.Next(position, length, micSamplePacketSize, std::max(maxPacketSamples, micSamplePacketSize));
    if (take.count == 0) return;
    lastSample = cursor.lastSample;
    if (take.dropped > 0)
        log().Info("Voice: " + std::to_string(take.dropped + take.count) + " samples gathered since the last packet; " +
                       "sending the newest " + std::to_string(take.count) + " and dropping " +
                       std::to_string(take.dropped) + " older ones",
                   this);
    m_samples.resize(std::size_t(take.count));
    m_captureClip->GetData(m_samples, take.start);
    voice::SamplesToBytes(m_samples, m_bytes);
    SendCommand("CmdSendAudio", m_bytes);
}

void VoiceChatManager::CmdSendAudio(const ByteArray& _data) {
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
    std::vector<std::uint8_t> compressed = Compress(*_data);
    if (compressed.empty()) {
        log().Error("VoiceChatManager: zlib could not compress a voice packet", this);
        return;
    }
    log().Info("CmdSend:dst " + std::to_string(compressed.size()), this);
    CallClients("RpcSendAudio", compressed);
}

void VoiceChatManager::RpcSendAudio(const ByteArray& _data) {
    AudioSource* ear = audioSourceEar.get();
    log().Info(std::string("RpcSend ") + (ear && ear->isPlaying() ? "True" : "False"), this);
    if (!_data) return Drop("it holds no array");
    const std::size_t cap = std::size_t(std::max(maxPacketSamples, 1)) * voice::kBytesPerSample;
    const voice::InflateResult r = voice::Inflate(*_data, cap, m_inflated);
    if (r != voice::InflateResult::Ok) return Drop(voice::InflateResultText(r));
    if (m_inflated.empty() || m_inflated.size() % voice::kBytesPerSample != 0)
        return Drop(std::to_string(m_inflated.size()) + " bytes are not a whole number of 4-byte samples");
    std::string error;
    std::shared_ptr<AudioClip> clip = AudioClip::FromSamples("ear", ToFloatArray(m_inflated), 1, sampleRate, &error);
    if (!clip) return Drop(error);
    clipReceived.Invoke(*clip);
    if (!ear) return;
    ear->SetClip(std::move(clip)); // the clip it replaces is released
    if (!ear->isPlaying()) ear->Play();
}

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

void VoiceChatManager::OnDestroyed() {
    // The microphone is released with the object that records, so it is not left open once the
    // player leaves the session.
    if (!m_captureClip) return;
    m_capturing = false;
    m_captureClip.reset();
    if (AudioModule* audio = engine().module<AudioModule>()) audio->microphone().End(m_device);
}

} // namespace propyard
