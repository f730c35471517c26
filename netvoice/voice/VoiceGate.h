#pragma once
// Voice activity detection for the compact voice format, on the speaker's side: each 20 ms frame goes
// through libspeexdsp's noise suppressor before it is encoded, and only frames with voice in them (and
// a short hang-over after the last, so words do not lose their ends) are sent. A frame has voice when
// the suppressor let most of it through: it learns steady noise (a fan, a hum, in a second or two) and
// takes it down. So a sound that stays the same for seconds counts as noise in the end.
#include <span>
#include <vector>

struct SpeexPreprocessState_;

namespace propyard::voice {

class VoiceGate {
public:
    // `frameSamples` at `rate` per second; `hangoverFrames` sent after the last frame with voice.
    VoiceGate(int frameSamples, int rate, int hangoverFrames = 10);
    ~VoiceGate();
    VoiceGate(const VoiceGate&) = delete;
    VoiceGate& operator=(const VoiceGate&) = delete;
    bool ok() const { return m_state != nullptr; }

    // Suppresses the noise of `frame` in place and tells whether it is to be sent.
    bool Process(std::span<float> frame);
    // The detector's last verdict on its own (without the hang-over).
    bool voice() const { return m_voice; }

private:
    SpeexPreprocessState_* m_state = nullptr;
    int m_frameSamples;
    int m_hangover;
    int m_sinceVoice = 1 << 20;
    bool m_voice = false;
    std::vector<short> m_pcm;
};

} // namespace propyard::voice
