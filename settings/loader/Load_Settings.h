#pragma once
// Makes a scene honour the stored graphics options. When it starts it writes the first-run defaults
// once per installation (the eight option keys as 0, the display's size as "OriginalX" and "OriginalY",
// then "The First Run" = 1), then applies: the frame-time label, dynamic resolution on the scene's
// cameras, and (in the first scene only, `isFirstScene`) resolution, anti-aliasing and quality level;
// then vertical sync, HDR on the cameras and the post effects ("Bloom Effect", "Post Effects", "TAA").
// The keys and their rules are in GraphicsOptions.h.
#include "platform/engine.h"
#include "platform/engine/ui/UiTypes.h"

namespace propyard {

class Load_Settings : public Component {
public:
    bool isFirstScene = true;
    Color fpsColor{1, 0.92156863f, 0.015686275f, 1};
    UiTextAnchor alignment = UiTextAnchor::UpperRight;
    FontStyle fontStyle = FontStyle::Bold;
    bool fpsFrameParts = false; // the label also shows where the frames' time goes

    void OnStarted() override;

    // "Display FPS" 1: a label on this object (added if there is none), given this loader's colour,
    // font style and alignment (and fpsFrameParts); otherwise every label in the scene is removed (the
    // components only).
    void Update_DisplayFPS();
    // Activate, deactivate or flip the target's own active flag; a missing target is an error.
    void Enable_Object(SceneObject* target);
    void Disable_Object(SceneObject* target);
    void Toggle_Object(SceneObject* target);
};

} // namespace propyard
