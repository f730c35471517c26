#include "netvoice/voice/VoiceGate.h"

#include <algorithm>
#include <cmath>
#include <speex/speex_preprocess.h>

namespace propyard::voice {

namespace {
constexpr double kPassRatio = 0.25; // -6 dB: what the suppressor passed of the frame, at least
} // namespace

VoiceGate::VoiceGate(int frameSamples, int rate, int hangoverFrames)
    : m_frameSamples(frameSamples), m_hangover(std::max(0, hangoverFrames)), m_pcm(std::size_t(std::max(1, frameSamples))) {
    m_state = speex_preprocess_state_init(frameSamples, rate);
    if (!m_state) return;
    int on = 1, off = 0;
    speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_DENOISE, &on);
    // The preprocessor's own detector flags most noise as voice (the library says it is a stopgap);
    // the suppressor's verdict is the better one (see Process). Its detector is off by default, and
    // is left alone: touching it prints the library's warning to stderr.
    speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_DEREVERB, &off);
}

VoiceGate::~VoiceGate() {
    if (m_state) speex_preprocess_state_destroy(m_state);
}

bool VoiceGate::Process(std::span<float> frame) {
    if (!m_state || frame.size() != std::size_t(m_frameSamples)) return true; // without a detector, all goes
    double in = 0, out = 0;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const float v = std::isfinite(frame[i]) ? frame[i] : 0.0f;
        m_pcm[i] = short(std::lround(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)));
        in += double(m_pcm[i]) * m_pcm[i];
    }
    speex_preprocess_run(m_state, m_pcm.data());
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = float(m_pcm[i]) / 32768.0f;
        out += double(m_pcm[i]) * m_pcm[i];
    }
    // Voice is what the noise suppressor lets through: it takes steady noise down by 15 dB or more and
    // leaves speech within a few dB. Frames below -60 dB of full scale are silence whatever they hold.
    const double full = 32768.0 * 32768.0 * double(frame.size());
    const bool loud = in > full * 1e-6;
    m_voice = loud && out > in * kPassRatio;
    m_sinceVoice = m_voice ? 0 : std::min(m_sinceVoice + 1, 1 << 20);
    return m_sinceVoice <= m_hangover;
}

} // namespace propyard::voice
