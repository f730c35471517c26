#pragma once
// The on-screen controls kit: named virtual buttons, the movement joystick, the look touch pad, the
// aim-assist auto-fire, the weapon slot switcher and the switch that makes them all interactable or
// not. Game code reaches the kit of its engine with TouchKit::Of(*this):
//
//   if (TouchKit::Of(*this).GetButton("Fire")) ...
//   Vector2 look = TouchKit::Of(*this).TouchPadValue(10, 0);
//
// Every control is also worked by the mouse (as a finger while the cursor is free; the locked cursor
// looks around), by keys and gamepad buttons through the key map (data/input/keymap.json, overridden
// per scene by the scene's "settings": {"keymap": {...}}), and by named buttons of scripted input.
// In a scene with a look pad, a left click on free screen captures the mouse (that click does nothing
// else); the pause key (Escape) or the cursor-lock key (M) frees it.
// A scene's "settings": {"touchOverlay": "resources/UI/TouchOverlay"} makes the kit add that template's
// controls when the scene loads (scenes can also place the template as an object of their own);
// "touchOverlayHidden": ["Weapon Slots", "Reload"] leaves out the controls (by their path below the
// overlay) that nothing in the scene uses; "settings": {"inputMapping": {...}} has engine keys and
// axes stand for the controls (InputMapping.h).
// Several fingers act at once: one walks, one looks, one fires. (TouchKit::Of, not a free function
// Touch(), which would hide the input's Touch record.)
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/Event.h"
#include "platform/engine/math/Math.h"
#include "platform/touch/InputMapping.h"
#include "platform/touch/KeyMap.h"
#include "platform/touch/TouchButton.h"
#include "platform/touch/TouchJoystick.h"
#include "platform/touch/TouchPad.h"
#include "platform/touch/AutoFire.h"
#include "platform/touch/WeaponSlotSwitcher.h"
#include "platform/touch/TouchControls.h"

namespace propyard {

class Component;
class Scene;
class SceneObject;
class Text;

// The change event of the slot switcher: the listener reads `forward` and sets `done` when it switched
// weapons, and the switcher then moves its own display one slot, or shows `slot` when the listener
// set it to the slot now in hand (so the display follows the listener's list whatever its length).
struct WeaponChangeEventArgs {
    bool forward = true;
    bool done = false;
    int slot = -1;
};

// What the aim assist looks along: the first object hit by a ray from `origin` along `direction`
// within `range`, or null. The physics module provides it (a ray cast); tests give their own.
using AimProbe = std::function<SceneObject*(Vector3 origin, Vector3 direction, float range)>;

class TouchKit : public EngineModule {
public:
    explicit TouchKit(Engine& engine);
    ~TouchKit() override;
    // The kit of a component's engine (installed on first use when the executable did not install it).
    static TouchKit& Of(Component& c);
    static TouchKit& Of(Engine& e);
    Engine& engine() const { return m_engine; }

    // Virtual buttons by name. Held: from the touch-down until the finger lifts (or while a mapped key,
    // gamepad button or scripted named button is held). Went down: true for the first such query after
    // a press began, false for every later one during that press. Went up: true for the first query
    // after it ended. An unregistered name reads as not pressed, with a warning.
    bool GetButton(std::string_view name);
    bool GetButtonDown(std::string_view name);
    bool GetButtonUp(std::string_view name);
    // Whether a button of that name is registered (no warning).
    bool HasButton(std::string_view name) const;
    // The on-screen button registered under that name, shown or hidden; null without one (no warning).
    TouchButton* ButtonControl(std::string_view name) const;
    // The control at `path` below the scene's overlay (its touchOverlay setting), for a component that
    // shows it only where it acts; null without one, and for a control the scene hides for good
    // (its touchOverlayHidden setting).
    SceneObject* OverlayControl(std::string_view path) const;

    // The movement joystick: each axis in -1..1 (the stick's offset from its centre over the area's
    // half size, scaled down to unit length when longer; 0 untouched); running while the vertical
    // value is at least the joystick's running threshold.
    float JoystickHorizontal();
    float JoystickVertical();
    Vector2 JoystickValue();
    bool JoystickRunning();

    // The look input: the finger's movement in pixels since the previous frame x sensitivity x frame
    // time (sensitivity 0: the touch pad's configured one), followed by the returned value moving from
    // its previous value towards it by the fraction frame time x smoothing (clamped to 1). Worked out
    // once per frame: later calls in the same frame return the same value. The finger followed is the
    // first one down that did not begin on a button blocking the touch pad, on the joystick or on a
    // widget; it is followed until it lifts. A locked mouse and the gamepad's right stick add to it.
    Vector2 TouchPadValue(float smoothing, float sensitivity);

    // Aim assist: true once the player camera's forward ray has seen an object with one of the
    // AutoFire component's detection tags within its range for at least its waiting time, and as long
    // as it stays seen. The global setting switches it; the equipment manager reads it.
    bool AutoFireTriggered();
    bool autoFire() const { return m_autoFire; }
    void SetAutoFire(bool on);
    void SetAimProbe(AimProbe probe) { m_probe = std::move(probe); }

    // The weapon slot switcher of the scene (null without one) and shortcuts that do nothing without it.
    WeaponSlotSwitcher* SlotSwitcher() const;
    void SetSlots(const std::vector<WeaponSlot>& slots);
    void AddSlot(const WeaponSlot& slot);
    void ShowSlot(int index);
    Text* AmmoText() const;
    // Raised by the switcher's next and previous controls (one event per engine, for every switcher).
    Event<WeaponSlotSwitcher*, WeaponChangeEventArgs&> weaponChanged;
    // The step the key map's slot keys (the gamepad's bumpers) asked of the switcher this frame: +1
    // next, -1 previous, 0 none. The first caller in the frame takes it (the switcher, each frame).
    int TakeSlotStep();

    // While not interactable, every query above reads released, centred or zero.
    void SetInteractable(bool on) { m_controlsOn = m_padOn = on; }
    void SetControlsInteractable(bool on) { m_controlsOn = on; }
    void SetTouchPadInteractable(bool on) { m_padOn = on; }
    bool controlsInteractable() const { return m_controlsOn; }
    bool touchPadInteractable() const { return m_padOn; }

    // The key map in force (the data file merged with the scene's override).
    const KeyMap& keyMap() const { return m_keys; }
    // Replaces the base map (from code or tests); false, with the error logged, when keys clash.
    bool SetKeyMap(KeyMap map);
    // The scene's input mapping (empty without one).
    const InputMapping& inputMapping() const { return m_mapping; }
    void SetInputMapping(InputMapping mapping);

    // Rebinds the keyboard keys of one button in the map in force until the next scene loads (a
    // player's own choice, applied by its owner at each start); its gamepad bindings stay. False, with
    // the reason in `error` and the map unchanged, when a key already means something else.
    bool SetButtonKeys(std::string_view button, const std::vector<KeyCode>& keys, std::string& error);
    // Declares keys that a component of the scene reads itself (the physics gun's rotation keys); a key
    // that the map gives another meaning is reported with a warning and the call returns false.
    bool ReserveKeys(std::string_view owner, const std::vector<KeyCode>& keys);

    // Engine side: controls register while they exist.
    bool RegisterButton(TouchButton& b);
    void UnregisterButton(TouchButton& b);
    void AddJoystick(TouchJoystick& j);
    void AddTouchPad(TouchPad& p);
    void AddSlotSwitcher(WeaponSlotSwitcher& s);
    // The held state a button shows.
    bool IsShownPressed(const TouchButton& b);
    Vector2 ShownJoystick(const TouchJoystick& j);

    // Reads this frame's input into the controls: once per frame, at the first query (every module has
    // fed its input by then) or at the end of the frame.
    void Sync();

    void BeginFrame() override {
        m_frameOpen = true;
        m_synced = false;
    }
    // Applies the input mapping (every source has fed the frame by then).
    void InputReady() override;
    void EndFrame() override {
        Sync();
        m_frameOpen = false;
    }
    void SceneUnloading() override;
    void SceneLoaded() override;
    FramePart framePart() const override { return FramePart::Input; }

private:
    struct Impl;
    struct ButtonState;
    ButtonState* Find(std::string_view name, bool warn);
    void LoadBaseMap();
    void HideUnused(Scene& scene, SceneObject& overlay);
    void UseKeys(KeyMap map);
    Engine& m_engine;
    std::unique_ptr<Impl> m_impl;
    KeyMap m_baseKeys, m_keys;
    InputMapping m_mapping;
    bool m_mappingChecked = false;
    std::vector<KeyBinding> m_chords; // of m_keys
    AimProbe m_probe;
    bool m_autoFire = false;
    bool m_controlsOn = true;
    bool m_padOn = true;
    bool m_frameOpen = false;
    bool m_synced = false;
    int m_syncCount = 0;
};

// The engine's kit, or null when none is installed.
TouchKit* FindTouch(Engine& e);

// Registers the kit's components with their data fields and operations.
void RegisterTouchTypes(TypeRegistry& r);
// Installs the UI (if needed), registers the types, loads the key map and adds the kit (once).
TouchKit& InstallTouch(Engine& engine);

} // namespace propyard
