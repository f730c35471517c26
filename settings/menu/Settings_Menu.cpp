/*
 * Moves the graphics options between the panel's controls, the preference store and the engine.
 * Start-up copies stored values into the controls; the Set_ operations go the other way. Drop-down
 * handlers finish in the same call, while toggle handlers start a sequence that resumes at the end
 * of the frame, stores through StoreToggle and then applies. Except for the resolution list, what
 * is applied is read back from the store, so the engine follows the stored value and not the
 * control. Controls are reached through Control, whose null result ends the operation.
 */
#include "settings/menu/Settings_Menu.h"
#include "platform/engine/render/Camera.h"
#include "platform/engine/render/Renderer.h"
#include "platform/engine/ui/Dropdown.h"
#include "platform/engine/ui/Toggle.h"
#include "settings/GraphicsOptions.h"
#include "settings/loader/Load_Settings.h"

namespace propyard {

using namespace GraphicsOptions;

// The field name serves only the log message, telling which reference to look for in the scene.
// Callers must test for null before they touch the control.
template <class T> T* Settings_Menu::Control(const Ref<T>& ref, const char* field) {
    if (T* c = ref.get()) return c;
    log().Error(std::string("Settings_Menu: the control '") + field + "' is not set (or was destroyed)",
                this);
    return nullptr;
}

// Works through two tables, toggles first, and returns at the first missing control. Controls
// further down keep what they showed, so one missing toggle also leaves all three lists without
// their stored values.
void Settings_Menu::OnStarted() {
    Engine& e = engine();
    // The tables hold references to the members, not copies, which is what lets the loop below
    // recognise a list by its address.
    struct ToggleKey {
        Ref<Toggle>& toggle;
        const char* field;
        const char* key;
    };
    ToggleKey toggles[] = {{displayFPS, "displayFPS", kDisplayFPS},
                           {bloomEffect, "bloomEffect", kBloomEffect},
                           {postEffects, "postEffects", kPostEffects},
                           {vSync, "vSync", kVSync},
                           {HDR, "HDR", kHDR},
                           {dynamicResolution, "dynamicResolution", kDynamicResolution},
                           {temporalAntiAliasing, "temporalAntiAliasing", kTAA}};
    for (auto& t : toggles) {
        Toggle* toggle = Control(t.toggle, t.field);
        if (!toggle) return;
        // Only a stored 1 shows as on; any other number shows as off. A notifying setter would run
        // the bound operations and so store and apply values merely being displayed.
        toggle->SetIsOnWithoutNotify(Get(e, t.key) == 1);
    }
    struct ListKey {
        Ref<Dropdown>& list;
        const char* field;
        const char* key;
    };
    ListKey lists[] = {{qualityLevel, "qualityLevel", kQualityLevel},
                       {resolutionQuality, "resolutionQuality", kResolutionQuality},
                       {antiAliasing, "antiAliasing", kAntiAliasing}};
    for (auto& l : lists) {
        Dropdown* list = Control(l.list, l.field);
        if (!list) return;
        // The names go in before the value is set, so that the stored index has an entry to
        // select. A list already filled in the scene keeps its own entries.
        if (&l.list == &qualityLevel && list->options.empty())
            if (Renderer* r = e.module<Renderer>()) list->AddOptions(r->quality().names());
        list->SetValueWithoutNotify(Get(e, l.key));
    }
}

void Settings_Menu::Set_Quality_Level() {
    Dropdown* list = Control(qualityLevel, "qualityLevel");
    if (!list) return;
    Set(engine(), kQualityLevel, list->value());
    ApplyQualityLevel(engine(), Get(engine(), kQualityLevel));
}

// Unlike the other two lists, this one applies first and stores afterwards. The value is taken
// from the list once, so both steps work with the same number.
void Settings_Menu::Set_Resolution_Quality() {
    Dropdown* list = Control(resolutionQuality, "resolutionQuality");
    if (!list) return;
    int choice = list->value();
    ApplyResolutionQuality(engine(), choice);
    Set(engine(), kResolutionQuality, choice);
}

void Settings_Menu::Set_Anti_Aliasing() {
    Dropdown* list = Control(antiAliasing, "antiAliasing");
    if (!list) return;
    Set(engine(), kAntiAliasing, list->value());
    ApplyAntiAliasing(engine(), Get(engine(), kAntiAliasing));
}

// Inside this class the name Display_FPS means the member sequence, not the label component of the
// same name.
void Settings_Menu::Set_Display_FPS() {
    StartSequence(Display_FPS());
}
void Settings_Menu::Set_Bloom_Effect() {
    StartSequence(Bloom_Effect());
}
void Settings_Menu::Set_Post_Effects() {
    StartSequence(Post_Effects_Save());
}
void Settings_Menu::Set_Dynamic_Resolution() {
    StartSequence(Dynamic_Resolution());
}
void Settings_Menu::Set_Temporal_AA() {
    StartSequence(Temporal_AA());
}
void Settings_Menu::Set_vSync() {
    StartSequence(v_Sync());
}
void Settings_Menu::Set_HDR() {
    StartSequence(Toggle_HDR());
}

// Does no waiting itself: the sequences await the end of the frame before they call it, so the
// toggle is read at that point. A toggle switched on and off again within one frame starts two
// sequences, and both store 0.
bool Settings_Menu::StoreToggle(const Ref<Toggle>& toggle, const char* field, const char* key) {
    Toggle* t = Control(toggle, field);
    if (!t) return false;
    Set(engine(), key, t->isOn() ? 1 : 0);
    return true;
}

// The loader reads the key again, so the store must come first. In a scene without a loader the
// choice is only stored, and shows once a scene with one starts.
Sequence Settings_Menu::Display_FPS() {
    co_await WaitEndOfFrame{};
    if (!StoreToggle(displayFPS, "displayFPS", kDisplayFPS)) co_return;
    if (Load_Settings* loader = scene().FindObjectOfType<Load_Settings>()) loader->Update_DisplayFPS();
}

Sequence Settings_Menu::Bloom_Effect() {
    co_await WaitEndOfFrame{};
    if (!StoreToggle(bloomEffect, "bloomEffect", kBloomEffect)) co_return;
    ApplyBloom(engine(), Get(engine(), kBloomEffect));
}

Sequence Settings_Menu::Post_Effects_Save() {
    co_await WaitEndOfFrame{};
    if (!StoreToggle(postEffects, "postEffects", kPostEffects)) co_return;
    ApplyPostEffects(engine(), Get(engine(), kPostEffects));
}

// Reaches only the cameras found at this moment. Cameras of a scene loaded later get the stored
// value from that scene's Load_Settings.
Sequence Settings_Menu::Dynamic_Resolution() {
    co_await WaitEndOfFrame{};
    if (!StoreToggle(dynamicResolution, "dynamicResolution", kDynamicResolution)) co_return;
    bool on = Get(engine(), kDynamicResolution) == 1;
    for (Camera* c : scene().FindObjectsOfType<Camera>())
        c->allowDynamicResolution = on;
}

Sequence Settings_Menu::Temporal_AA() {
    co_await WaitEndOfFrame{};
    if (!StoreToggle(temporalAntiAliasing, "temporalAntiAliasing", kTAA)) co_return;
    ApplyEdgeAntiAliasing(engine(), Get(engine(), kTAA));
}

Sequence Settings_Menu::v_Sync() {
    co_await WaitEndOfFrame{};
    if (!StoreToggle(vSync, "vSync", kVSync)) co_return;
    ApplyVSync(engine(), Get(engine(), kVSync));
}

// Uses the same two tests as Load_Settings, where a value other than 0 or 1 leaves the cameras
// alone.
Sequence Settings_Menu::Toggle_HDR() {
    co_await WaitEndOfFrame{};
    if (!StoreToggle(HDR, "HDR", kHDR)) co_return;
    for (Camera* c : scene().FindObjectsOfType<Camera>()) {
        if (Get(engine(), kHDR) == 1) c->allowHDR = true;
        if (Get(engine(), kHDR) == 0) c->allowHDR = false;
    }
}

void Settings_Menu::Disable_Object(SceneObject* target) {
    if (!target) {
        log().Error("Settings_Menu.Disable_Object: no target object is set", this);
        return;
    }
    target->SetActive(false);
}

} // namespace propyard
