/*
 * Counts a time down each frame and rewrites a label only when the minutes or seconds it shows
 * would change. Split supplies both numbers to the change test and to the formatting, so the two
 * agree.
 */
#include "sandbox/behaviours/TimerScript.h"
#include "platform/engine/core/Format.h"
#include <cmath>
#include <cstdio>
#include <string>

namespace propyard {

namespace {
void Split(float currentTime, long long& minutes, long long& seconds) {
    // The added second makes a started second count in full: 59.5 becomes 60.5, which gives 1
    // minute and 0 seconds.
    const float t = currentTime + 1;
    minutes = (long long)std::floor(t / 60);
    seconds = (long long)std::floor(std::fmod(t, 60.0f));
}
} // namespace

std::string TimerScript::FormatTime(float currentTime) {
    long long minutes, seconds;
    Split(currentTime, minutes, seconds);
    if (minutes < 0 || seconds < 0 || minutes > 99999) return Format("{0:00}:{1:00}", minutes, seconds);
    // The countdown's usual case without the formatter, whose parsing allocates: short enough for the
    // string's own room.
    char text[16];
    // The test above limits minutes to five digits, so the longest text is eight characters and
    // fits with its terminator.
    const int n = std::snprintf(text, sizeof text, "%02lld:%02lld", minutes, seconds);
    return std::string(text, size_t(n));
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
    Text* label = TimerTxt.get();
    if (!label) return;
    long long minutes, seconds;
    Split(currentTime, minutes, seconds);
    // The label is compared too, so another Text put into TimerTxt is filled at once.
    if (label == m_shownOn && minutes == m_shownMinutes && seconds == m_shownSeconds) return; // the same text
    label->SetText(FormatTime(currentTime));
    m_shownOn = label;
    m_shownMinutes = minutes;
    m_shownSeconds = seconds;
}

} // namespace propyard
