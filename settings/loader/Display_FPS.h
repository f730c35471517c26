#pragma once
// The frame-time label: smooths the frame time each frame and draws it, with the frame rate, as one
// line across the top of the screen ("16.7 ms (60 fps)"). The frame time is scaled game time, so a
// time scale of 0.5 shows half the real frame time. Added and removed by Load_Settings.
#include "platform/engine.h"
#include "platform/engine/ui/UiTypes.h"
#include <string>

namespace propyard {

class Display_FPS : public Component {
public:
    float deltaTime = 0; // smoothed frame time, seconds
    Color color{1, 0.92156863f, 0.015686275f, 1};
    UiTextAnchor alignment = UiTextAnchor::UpperLeft;
    FontStyle fontStyle = FontStyle::Normal;

    // deltaTime moves a tenth of the way to this frame's duration.
    void OnFrame() override;
    // The label: the full width of the screen, (height x 2) / 30 pixels high, at the top.
    void OnOverlay() override;

    // The label's text for the current deltaTime. Before any time has passed (deltaTime 0, also while
    // the time scale is 0) the rate reads 0 fps rather than a division by zero.
    std::string LabelText() const;
    // The label's size in pixels for a screen height: (h x 2) / 30, truncated.
    static int LabelHeight(int screenHeight) { return screenHeight * 2 / 30; }
};

} // namespace propyard
