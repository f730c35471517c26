#pragma once
// The graphics options panel: seven toggles and three drop-down lists, each bound in the scene to the
// operation of its option. The preference store is the only copy of the settings: when the menu
// starts it shows the stored values (applying nothing); a drop-down change is stored and applied at
// once; a toggle change starts a one-shot sequence that, at the end of the frame, stores the toggle's
// state as 0 or 1 and applies it. If the menu's object is deactivated before then, that change is
// dropped. Keys and rules: GraphicsOptions.h.
//
// Every control must be set in the scene; an operation that meets a missing one logs an error and
// stops there (what it stored before stays stored).
#include "platform/engine.h"

namespace propyard {

class Toggle;
class Dropdown;

class Settings_Menu : public Component {
public:
    Ref<Toggle> displayFPS;
    Ref<Toggle> bloomEffect;
    Ref<Toggle> postEffects;
    Ref<Toggle> dynamicResolution;
    Ref<Toggle> temporalAntiAliasing;
    Ref<Toggle> vSync;
    Ref<Toggle> HDR;
    Ref<Dropdown> qualityLevel;      // one entry per quality level, in the engine's order
    Ref<Dropdown> resolutionQuality; // full size, 70 %, 50 %
    Ref<Dropdown> antiAliasing;      // off, 2x, 4x, 8x

    // Shows the stored state on the controls (without raising their change events). An empty quality
    // list is filled with the engine's level names.
    void OnStarted() override;

    void Set_Quality_Level();
    void Set_Resolution_Quality();
    void Set_Anti_Aliasing();

    void Set_Display_FPS();
    void Set_Bloom_Effect();
    void Set_Post_Effects();
    void Set_Dynamic_Resolution();
    void Set_Temporal_AA();
    void Set_vSync();
    void Set_HDR();

    // Deactivates the target (a control's fixed argument); a missing target is an error.
    void Disable_Object(SceneObject* target);

    // The toggles' end-of-frame sequences.
    Sequence Display_FPS();
    Sequence Bloom_Effect();
    Sequence Post_Effects_Save();
    Sequence Dynamic_Resolution();
    Sequence Temporal_AA();
    Sequence v_Sync();
    Sequence Toggle_HDR();

private:
    // The control, or null with the missing-reference error logged.
    template <class T> T* Control(const Ref<T>& ref, const char* field);
    // Waits for the end of the frame, then stores the toggle's state under `key`; false when the toggle
    // is missing.
    bool StoreToggle(const Ref<Toggle>& toggle, const char* field, const char* key);
};

} // namespace propyard
