#pragma once
// The graphics options as the settings menu and the settings loader store and apply them: the
// preference keys, and the rules that turn a stored value into a change of the renderer, the screen
// or the cameras. Both components use these, so a value means the same whoever applies it. Without a
// renderer (a bare engine) the renderer-side rules do nothing.
#include "platform/engine.h"

namespace propyard {

class Renderer;

namespace GraphicsOptions {

inline constexpr const char* kDisplayFPS = "Display FPS";
inline constexpr const char* kBloomEffect = "Bloom Effect";
inline constexpr const char* kPostEffects = "Post Effects";
inline constexpr const char* kVSync = "vSync";
inline constexpr const char* kHDR = "HDR";
inline constexpr const char* kDynamicResolution = "Dynamic Resolution";
inline constexpr const char* kTAA = "TAA";
inline constexpr const char* kQualityLevel = "Quality Level";
inline constexpr const char* kResolutionQuality = "Resolution Quality";
inline constexpr const char* kAntiAliasing = "Anti Aliasing";
inline constexpr const char* kOriginalX = "OriginalX";
inline constexpr const char* kOriginalY = "OriginalY";
inline constexpr const char* kFirstRun = "The First Run";

int Get(Engine& engine, const char* key);
void Set(Engine& engine, const char* key, int value);

// The resolution choice against the stored first-run size ("OriginalX" x "OriginalY"): 0 full size,
// 1 70 %, 2 50 %, each truncated from a single-precision product and full screen; other values
// change nothing. The base is always the stored size, never the current one.
void ApplyResolutionQuality(Engine& engine, int choice);
// The size a choice gives for a base size (false for a choice without a rule).
bool ScaledSize(int choice, int baseWidth, int baseHeight, int& width, int& height);
// Multisample count from the stored choice: 0 off, 1 2x, 2 4x, 3 8x; other values change nothing.
void ApplyAntiAliasing(Engine& engine, int choice);
// The engine's quality level, without its expensive changes (its own sample count).
void ApplyQualityLevel(Engine& engine, int level);
// Vertical sync: one frame per refresh for any non-zero value, else none.
void ApplyVSync(Engine& engine, int value);
// The renderer's post effects: bloom ("Bloom Effect"), colour grading with a vignette ("Post
// Effects") and FXAA-style edge anti-aliasing ("TAA"); each on exactly when its value is 1.
void ApplyBloom(Engine& engine, int value);
void ApplyPostEffects(Engine& engine, int value);
void ApplyEdgeAntiAliasing(Engine& engine, int value);

} // namespace GraphicsOptions
} // namespace propyard
