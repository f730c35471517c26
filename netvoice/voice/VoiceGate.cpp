#include "netvoice/voice/VoiceGate.h"

#include <algorithm>
#include <cmath>
#include <speex/speex_preprocess.h>

namespace propyard::voice {

VoiceGate::VoiceGate(int frameSamples, int rate, int hangoverFrames)
    : m_frameSamples(frameSamples), m_hangover(std::max(0, hangoverFrames)), m_pcm(std::size_t(std::max(1, frameSamples))) {
    m_state = speex_preprocess_state_init(frameSamples, rate);
    if (!m_state) return;
    int on = 1, off = 0;
    speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_VAD, &on);
    speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_DEREVERB, &off);
}

VoiceGate::~VoiceGate() {
    if (m_state) speex_preprocess_state_destroy(m_state);
}

bool VoiceGate::Process(std::span<float> frame) {
    if (!m_state || frame.size() != std::size_t(m_frameSamples)) return true; // without a detector, all goes
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const float v = std::isfinite(frame[i]) ? frame[i] : 0.0f;
        m_pcm[i] = short(std::lround(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)));
    }
    m_voice = speex_preprocess_run(m_state, m_pcm.data()) != 0;
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = float(m_pcm[i]) / 32768.0f;
    m_sinceVoice = m_voice ? 0 : std::min(m_sinceVoice + 1, 1 << 20);
    return m_sinceVoice <= m_hangover;
}

} // namespace propyard::voice
