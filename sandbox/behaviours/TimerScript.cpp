#include "sandbox/behaviours/TimerScript.h"
#include "platform/engine/core/Format.h"
#include <cmath>

namespace propyard {

std::string TimerScript::FormatTime(float currentTime) {
    const float t = currentTime + 1;
    const auto minutes = (long long)std::floor(t / 60);
    const auto seconds = (long long)std::floor(std::fmod(t, 60.0f));
    return Format("{0:00}:{1:00}", minutes, seconds);
}

void TimerScript::OnFrame() {
    if (!TimerOn) return;
    if (TimeLeft > 0) {
        TimeLeft -= time().deltaTime();
        updateTimer(TimeLeft);
    } else {
        log().Info("Time is UP!", this);
        TimeLeft = 0;
        TimerOn = false;
    }
}

void TimerScript::updateTimer(float currentTime) {
    if (TimerTxt) TimerTxt->SetText(FormatTime(currentTime));
}

} // namespace propyard
