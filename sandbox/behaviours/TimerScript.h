#pragma once
// A countdown label: from its start it counts TimeLeft down by the frame time and shows the time as
// "mm:ss", rounded up to whole seconds (0.4 s left shows 00:01); when the time has run out it logs
// "Time is UP!" once and stops.
#include "platform/engine.h"
#include "platform/engine/ui/Text.h"
#include <string>

namespace propyard {

class TimerScript : public Component {
public:
    float TimeLeft = 0;
    bool TimerOn = false;
    Ref<Text> TimerTxt;

    void OnStarted() override { TimerOn = true; }
    void OnFrame() override;

    // The label for `currentTime` seconds left: minutes and seconds of currentTime + 1, two digits each
    // (minutes may have more).
    static std::string FormatTime(float currentTime);

private:
    void updateTimer(float currentTime);
    // What the label shows, so the text is made again only when the seconds change.
    const Text* m_shownOn = nullptr;
    long long m_shownMinutes = -1, m_shownSeconds = -1;
};

} // namespace propyard
