#include "settings/loader/Load_Settings.h"
#include "platform/engine/render/Camera.h"
#include "platform/engine/render/Renderer.h"
#include "settings/GraphicsOptions.h"
#include "settings/loader/Display_FPS.h"

namespace propyard {

using namespace GraphicsOptions;

void Load_Settings::OnStarted() {
    Engine& e = engine();
    // 1. First-run defaults.
    if (Get(e, kFirstRun) != 1) {
        for (const char* key :
             {kDisplayFPS, kBloomEffect, kPostEffects, kDynamicResolution, kVSync, kTAA, kHDR, kQualityLevel})
            Set(e, key, 0);
        // The base size of the resolution choices is the display's own, not the size this run
        // happens to draw at (a window, or a resolution asked for earlier).
        int w = 0, h = 0;
        if (Renderer* r = e.module<Renderer>()) {
            w = r->screen().currentResolution().width;
            h = r->screen().currentResolution().height;
        }
        Set(e, kOriginalX, w);
        Set(e, kOriginalY, h);
        Set(e, kFirstRun, 1);
    }
    // 2. The scene's cameras, once.
    std::vector<Camera*> cameras = scene().FindObjectsOfType<Camera>();
    // 3. The frame-time label.
    Update_DisplayFPS();
    // 4. Dynamic resolution.
    bool dynamic = Get(e, kDynamicResolution) == 1;
    for (Camera* c : cameras)
        c->allowDynamicResolution = dynamic;
    // 5. The first scene sets what lasts across scenes.
    if (isFirstScene) {
        int choice = Get(e, kResolutionQuality);
        for (int rule : {2, 1, 0})
            if (choice == rule) ApplyResolutionQuality(e, rule);
        ApplyAntiAliasing(e, Get(e, kAntiAliasing));
        ApplyQualityLevel(e, Get(e, kQualityLevel));
    }
    // 6. Vertical sync.
    ApplyVSync(e, Get(e, kVSync));
    // 7. HDR: 1 allows it, 0 disallows it, anything else leaves each camera as it is.
    for (Camera* c : cameras) {
        if (Get(e, kHDR) == 1) c->allowHDR = true;
        if (Get(e, kHDR) == 0) c->allowHDR = false;
    }
    // The post effects the three remaining options switch.
    ApplyBloom(e, Get(e, kBloomEffect));
    ApplyPostEffects(e, Get(e, kPostEffects));
    ApplyEdgeAntiAliasing(e, Get(e, kTAA));
}

void Load_Settings::Update_DisplayFPS() {
    if (Get(engine(), kDisplayFPS) == 1) {
        Display_FPS* label = GetComponent<Display_FPS>();
        if (!label) label = &object().AddComponent<Display_FPS>();
        label->color = fpsColor;
        label->fontStyle = fontStyle;
        label->alignment = alignment;
        label->showFrameParts = fpsFrameParts;
        return;
    }
    for (Display_FPS* label : scene().FindObjectsOfType<Display_FPS>(true))
        scene().Destroy(*label);
}

void Load_Settings::Enable_Object(SceneObject* target) {
    if (!target) {
        log().Error("Load_Settings.Enable_Object: no target object is set", this);
        return;
    }
    target->SetActive(true);
}

void Load_Settings::Disable_Object(SceneObject* target) {
    if (!target) {
        log().Error("Load_Settings.Disable_Object: no target object is set", this);
        return;
    }
    target->SetActive(false);
}

void Load_Settings::Toggle_Object(SceneObject* target) {
    if (!target) {
        log().Error("Load_Settings.Toggle_Object: no target object is set", this);
        return;
    }
    target->SetActive(!target->activeSelf());
}

} // namespace propyard
