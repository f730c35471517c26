/*
 * Reads and writes stored option values and turns them into renderer changes. Set only stores and
 * the Apply functions only apply, so a caller that wants both must call both.
 * ApplyResolutionQuality also reads the stored original size, which has to be written beforehand.
 */
#include "settings/GraphicsOptions.h"
#include "platform/engine/prefs/Preferences.h"
#include "platform/engine/render/Renderer.h"

namespace propyard::GraphicsOptions {

int Get(Engine& engine, const char* key) {
    return Prefs(engine).GetInt(key);
}
void Set(Engine& engine, const char* key, int value) {
    Prefs(engine).SetInt(key, value);
}

// A base of 1366 x 768 gives 956 x 537 for choice 1 and 683 x 384 for choice 2. For an unknown
// choice the outputs keep their old values.
bool ScaledSize(int choice, int baseWidth, int baseHeight, int& width, int& height) {
    // Single-precision products truncated toward zero: for sizes up to 5000 pixels this is 7 x size / 10
    // and the integer half.
    switch (choice) {
    case 0:
        width = baseWidth;
        height = baseHeight;
        return true;
    case 1:
        width = int(float(baseWidth) * 0.7f);
        height = int(float(baseHeight) * 0.7f);
        return true;
    case 2:
        width = int(float(baseWidth) * 0.5f);
        height = int(float(baseHeight) * 0.5f);
        return true;
    default:
        return false;
    }
}

void ApplyResolutionQuality(Engine& engine, int choice) {
    Renderer* r = engine.module<Renderer>();
    int w = 0, h = 0;
    // Starting from the stored size keeps repeated calls from shrinking the screen further: at
    // width 1920, choice 1 gives 1344 each time, not 940 the second time.
    if (!r || !ScaledSize(choice, Get(engine, kOriginalX), Get(engine, kOriginalY), w, h)) return;
    r->screen().SetResolution(w, h, true);
}

void ApplyAntiAliasing(Engine& engine, int choice) {
    Renderer* r = engine.module<Renderer>();
    // The range check keeps the index inside kSamples.
    if (!r || choice < 0 || choice > 3) return;
    static constexpr int kSamples[4] = {0, 2, 4, 8};
    r->quality().SetAntiAliasing(kSamples[choice]);
}

void ApplyQualityLevel(Engine& engine, int level) {
    if (Renderer* r = engine.module<Renderer>()) r->quality().SetQualityLevel(level, false);
}

void ApplyVSync(Engine& engine, int value) {
    // Any non-zero value turns this on, whereas the post effects below need exactly 1: a stored 2
    // means on here and off there.
    if (Renderer* r = engine.module<Renderer>()) r->quality().SetVSyncCount(value != 0 ? 1 : 0);
}

void ApplyBloom(Engine& engine, int value) {
    if (Renderer* r = engine.module<Renderer>()) r->postEffects().bloom = value == 1;
}

void ApplyPostEffects(Engine& engine, int value) {
    if (Renderer* r = engine.module<Renderer>()) r->postEffects().colorGrading = value == 1;
}

void ApplyEdgeAntiAliasing(Engine& engine, int value) {
    if (Renderer* r = engine.module<Renderer>()) r->postEffects().edgeAntiAliasing = value == 1;
}

} // namespace propyard::GraphicsOptions
