#include "sandbox/behaviours/TimerScript.h"
#include <cmath>
#include <cstdio>

namespace propyard {

namespace {
// "{0:00}" for a whole number: at least two digits, zero-padded, sign first.
std::string TwoDigits(long long n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, n < 0 ? "-%02lld" : "%02lld", n < 0 ? -n : n);
    return buf;
}
} // namespace

std::string TimerScript::FormatTime(float currentTime) {
    const float t = currentTime + 1;
    const auto minutes = (long long)std::floor(t / 60);
    const auto seconds = (long long)std::floor(std::fmod(t, 60.0f));
    return TwoDigits(minutes) + ":" + TwoDigits(seconds);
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
