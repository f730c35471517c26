#pragma once
// The frame-time label: smooths the frame time each frame and draws it, with the frame rate, as one
// line across the top of the screen ("16.7 ms (60 fps)"). The frame time is scaled game time, so a
// time scale of 0.5 shows half the real frame time. Added and removed by Load_Settings.
//
// With `showFrameParts` a second, smaller line below it tells where the frames' time goes, in
// milliseconds of the last frames (the engine's frame profiler, which the label switches on while it
// shows the line): "input 0.02  components 0.31  physics 1.20 ...".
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
    bool showFrameParts = false;

    // deltaTime moves a tenth of the way to this frame's duration.
    void OnFrame() override;
    // The label: the full width of the screen, (height x 2) / 30 pixels high, at the top.
    void OnOverlay() override;
    void OnDisabled() override;

    // The label's text for the current deltaTime. Before any time has passed (deltaTime 0, also while
    // the time scale is 0) the rate reads 0 fps rather than a division by zero.
    std::string LabelText() const;
    // The label's size in pixels for a screen height: (h x 2) / 30, truncated.
    static int LabelHeight(int screenHeight) { return screenHeight * 2 / 30; }
    // The second line: every part of the frame with its recent milliseconds.
    std::string FramePartsText() const;

private:
    bool m_profiling = false; // this label switched the frame profiler on
};

} // namespace propyard
