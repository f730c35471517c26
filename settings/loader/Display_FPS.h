#pragma once
// The frame-time label: smooths the frame time each frame and draws it, with the frame rate, as one
// line across the top of the screen ("16.7 ms (60 fps)"). The frame time is scaled game time, so a
// time scale of 0.5 shows half the real frame time. Added and removed by Load_Settings.
//
// With `showFrameParts` a second, smaller line below it tells where the frames' time goes, in
// milliseconds of the last frames (the engine's frame profiler, which the label switches on while it
// shows the lines): "input 0.02  components 0.31  physics 1.20", three parts a line. The lines keep
// to the label's side of the screen, just below it, and move further down past the HUD's controls and
// texts in their way (the buttons along the top edge of the sandbox's HUD), so that they cover none;
// where a third of the label's size finds no room above the middle of the screen, a quarter does.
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
    // Below the label: every part of the frame with its recent milliseconds, kFramePartsPerLine a line.
    std::string FramePartsText() const;
    static constexpr int kFramePartsPerLine = 3;
    static constexpr int kFramePartsLines = (kFrameParts + kFramePartsPerLine - 1) / kFramePartsPerLine;
    // The top of the split's lines (overlay pixels from the top) on a w x h screen: `labelBottom`, or
    // lower, below every HUD element that a block of `block` size at the label's side would cover
    // there (layers over most of the screen, such as a touch pad, do not count); -1 when no free
    // place is left above the middle of the screen.
    float FramePartsTop(float labelBottom, Vector2 block, int w, int h) const;
    // The size that lines of `text` take at `fontSize`, a little wider than the font's glyphs.
    static Vector2 FramePartsBlock(const std::string& text, int fontSize);

private:
    bool m_profiling = false; // this label switched the frame profiler on
    // Where the split went, found again every few frames (the HUD rarely moves).
    float m_partsTop = 0;
    int m_partsFont = 1;
    int m_partsPlacedFrame = -1000;
    Vector2 m_partsPlacedScreen;
};

} // namespace propyard
