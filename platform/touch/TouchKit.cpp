/*
 * Turns touches, the free mouse, keys and the gamepad into named virtual buttons, a movement
 * stick, a look value, slot steps and an aim-assist timer. Controls register with the kit; Sync
 * reads the devices once per frame, gives each finger to what it landed on and updates the state
 * in Impl. Queries such as GetButtonDown call Sync first, so the first in a frame does the work
 * and later ones read its result. InputReady writes that state over the engine's own keys and axes
 * as the scene's mapping asks. SceneLoaded rebuilds keys, mapping and overlay; SceneUnloading
 * drops fingers and timers.
 */
#include "platform/touch.h"
#include "platform/engine/core/Reflect.h"
#include "platform/engine/ui/Ui.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace propyard {

namespace {

constexpr int kMouseFinger = INT_MIN + 1; // the free mouse cursor acts as one more finger
// Differs from kMouseFinger, so padFinger can tell "follows no finger" from "follows the mouse".
constexpr int kNoFinger = INT_MIN;

// None is free screen, where a finger may still feed the look pad. Blocked works nothing, and
// stays so after paused controls come back, until the finger lands again.
enum class Owner { None, Button, Joystick, Pad, Widget, Blocked };

// One contact, kept from landing to the end of the Sync in which it lifts. The refs button and
// stick count only while owner names their kind: a finger id that lands again keeps the old refs.
struct Finger {
    int id;
    Owner owner = Owner::None;
    Ref<TouchButton> button;
    Ref<TouchJoystick> stick;
    bool padCandidate = false;
    Vector2 pos, prev;
    bool ended = false;
    bool tap = false; // came down and lifted within one frame
};

// Drops refs to destroyed controls from the list itself, then takes the first active one in order
// of registration. When the first joystick is disabled the second takes over, and hands back once
// the first is enabled again.
template <class T> T* FirstLive(std::vector<Ref<T>>& list) {
    std::erase_if(list, [](const Ref<T>& r) { return !r; });
    for (auto& r : list)
        if (r->isActiveAndEnabled()) return r.get();
    return nullptr;
}

// Starts at the object and climbs to the root, so a ray that hits an untagged child of a tagged
// object still counts. A null object, as when the ray hit nothing, gives false.
bool HasTagUpwards(const SceneObject* o, const std::vector<std::string>& tags) {
    for (; o; o = o->transform().parent() ? &o->transform().parent()->object() : nullptr)
        if (std::find(tags.begin(), tags.end(), o->tag()) != tags.end()) return true;
    return false;
}

} // namespace

// held is the level after the last Sync; the two pending flags are edges that wait for a reader.
// GetButtonDown and GetButtonUp clear the flag they report, so one press answers one caller.
struct TouchKit::ButtonState {
    Ref<TouchButton> button;
    bool held = false;
    bool downPending = false;
    int downFrame = -1;
    bool upPending = false;
};

struct TouchKit::Impl {
    // std::less<> lets the queries look up a string_view without building a std::string.
    std::map<std::string, ButtonState, std::less<>> buttons;
    std::vector<Ref<TouchJoystick>> joysticks;
    std::vector<Ref<TouchPad>> pads;
    std::vector<Ref<WeaponSlotSwitcher>> switchers;
    std::vector<Finger> fingers; // in order of arrival
    int padFinger = kNoFinger;
    Vector2 padPixels; // the look movement of this frame, pixels
    Vector2 padOtherPixels; // the part of it that is not the locked mouse (fingers, the gamepad)
    Vector2 padValue;  // the last returned touch-pad value
    // The m_syncCount for which padValue was smoothed; it keeps a second query in the same sync
    // from smoothing again.
    int padValueSync = -1;
    Vector2 stick;
    bool capturingClick = false; // the left press that captured the mouse, until it is released
    bool lockedBefore = false;   // the cursor was locked when this frame's input came (a capture looks next frame)
    int slotStep = 0;            // asked of the slot switcher by its keys this frame
    bool seen = false;           // aim assist: the target was seen at the last frame
    float seenTime = 0;
    bool warnedProbe = false;
    Ref<SceneObject> overlay;         // made from the scene's touchOverlay setting
    std::vector<std::string> hidden;  // its controls that the scene switched off

    // The pointer holds only until fingers grows or shrinks, so look the finger up again after a
    // feed or an erase.
    Finger* FindFinger(int id) {
        for (auto& f : fingers)
            if (f.id == id) return &f;
        return nullptr;
    }
};

TouchKit::TouchKit(Engine& engine) : m_engine(engine), m_impl(std::make_unique<Impl>()) {
    LoadBaseMap();
    // Scripted input asks the registry whether the virtual buttons it presses exist.
    engine.input().SetNamedButtonLookup([this](std::string_view name) { return HasButton(name); });
}
// The lookup captured this, so it must be taken back before the kit is gone.
TouchKit::~TouchKit() {
    m_engine.input().SetNamedButtonLookup(nullptr);
}

// The defaults go in first, so a missing file is no error and a faulty one leaves them standing.
// The file is merged into a fresh KeyMap, not over the defaults, and replaces them as a whole when
// reading, parsing, merging and checking leave no error.
void TouchKit::LoadBaseMap() {
    Assets& a = m_engine.assets();
    m_baseKeys = KeyMap::Defaults();
    if (!a.FileExists("input/keymap", "json")) {
        UseKeys(m_baseKeys);
        return;
    }
    std::string file = a.FilePath("input/keymap", "json"), text, error;
    KeyMap map;
    DataValue doc;
    if (ReadTextFile(file, text, error)) {
        doc = DataValue::Parse(text, error);
        if (error.empty() && map.Merge(doc, error)) map.Check(error);
    }
    if (error.empty())
        m_baseKeys = std::move(map);
    else
        m_engine.log().Error(file + ": " + error + "; the built-in key map is used");
    UseKeys(m_baseKeys);
}

// Replaces both the base map, to which each scene load returns, and the active one. Changes by
// SetButtonKeys, ReserveKeys or the scene's keymap live in m_keys alone and are lost here. A
// refused map leaves both as they were.
bool TouchKit::SetKeyMap(KeyMap map) {
    std::string error;
    if (!map.Check(error)) {
        m_engine.log().Error("key map refused: " + error);
        return false;
    }
    m_baseKeys = std::move(map);
    UseKeys(m_baseKeys);
    return true;
}

// Swaps the keyboard and mouse bindings of one button and keeps its gamepad ones: a list of E and
// a gamepad button, given F, becomes the gamepad button and F. It works on a copy, so a failed
// Check changes nothing. The change lasts until the next scene load or SetKeyMap, which go back to
// a base map.
bool TouchKit::SetButtonKeys(std::string_view button, const std::vector<KeyCode>& keys, std::string& error) {
    KeyMap m = m_keys;
    auto& list = m.buttons[std::string(button)];
    std::erase_if(list, [](const KeyBinding& b) { return b.pad == GamepadButton::Count; });
    for (KeyCode k : keys)
        if (k != KeyCode::None) list.push_back({k, GamepadButton::Count});
    if (!m.Check(error)) return false;
    UseKeys(std::move(m));
    return true;
}

// Replaces the owner's former reservation; an empty list gives its keys up. On a clash the copy is
// thrown away, so the former reservation stands. Like SetButtonKeys it changes the active map
// alone, so an owner must reserve again after a scene load.
bool TouchKit::ReserveKeys(std::string_view owner, const std::vector<KeyCode>& keys) {
    KeyMap m = m_keys;
    auto& list = m.reserved[std::string(owner)];
    list.clear();
    for (KeyCode k : keys)
        if (k != KeyCode::None) list.push_back({k, GamepadButton::Count});
    std::string error;
    if (!m.Check(error)) {
        m_engine.log().Warning("keys of " + std::string(owner) + " clash with the key map: " + error);
        return false;
    }
    UseKeys(std::move(m));
    return true;
}

// m_chords is derived from m_keys, and Sync reads it to decide which bindings act. Every change of
// m_keys has to come through here, or the two fall out of step.
void TouchKit::UseKeys(KeyMap map) {
    m_keys = std::move(map);
    m_chords = m_keys.Chords();
}

// Begins from the base map and an empty mapping, so nothing of the last scene's settings carries
// over. Each setting is handled by itself: a fault in one is logged and the others still apply.
void TouchKit::SceneLoaded() {
    UseKeys(m_baseKeys);
    Scene& s = m_engine.scene();
    m_mapping = {};
    m_mappingChecked = false;
    if (const DataValue* mapping = s.settings().Find("inputMapping")) {
        InputMapping m;
        std::string error;
        if (m.Parse(*mapping, error))
            m_mapping = std::move(m);
        else
            m_engine.log().Error("scene '" + s.name() + "': settings.inputMapping: " + error +
                                 "; the engine's input stays as the devices feed it");
    }
    if (const DataValue* over = s.settings().Find("keymap")) {
        // Merged into a copy of the base map, so the scene needs to name just what it changes, and
        // a merge that fails halfway never reaches the active keys.
        KeyMap m = m_baseKeys;
        std::string error;
        if (m.Merge(*over, error) && m.Check(error))
            UseKeys(std::move(m));
        else
            m_engine.log().Error("scene '" + s.name() + "': settings.keymap: " + error +
                                 "; the base key map is used");
    }
    // The scene's on-screen controls, made from a template: scenes loaded without the kit ignore it.
    if (const DataValue* overlay = s.settings().Find("touchOverlay")) {
        std::string error;
        std::shared_ptr<Template> t;
        if (!overlay->isString())
            error = std::string("expected a template path, got ") + overlay->kindName();
        else
            t = m_engine.assets().Load<Template>(overlay->AsString(), &error);
        if (t) {
            SceneObject& made = s.Instantiate(*t);
            m_impl->overlay = &made;
            HideUnused(s, made);
        }
        else
            m_engine.log().Error("scene '" + s.name() + "': settings.touchOverlay: " + error);
    }
}

// Each name is looked up below the overlay's root. A bad entry is logged with its index and the
// remaining ones are still applied. The names that worked are kept for OverlayControl.
void TouchKit::HideUnused(Scene& s, SceneObject& overlay) {
    const DataValue* hide = s.settings().Find("touchOverlayHidden");
    if (!hide) return;
    const std::string where = "scene '" + s.name() + "': settings.touchOverlayHidden";
    if (!hide->isArray()) {
        m_engine.log().Error(where + ": expected an array of control names, got " + hide->kindName());
        return;
    }
    for (size_t i = 0; i < hide->size(); ++i) {
        const DataValue& name = (*hide)[i];
        Transform* control = name.isString() ? overlay.transform().Find(name.AsString()) : nullptr;
        if (control) {
            control->object().SetActive(false); // a hidden button stays registered: it reads as released
            m_impl->hidden.push_back(name.AsString());
        } else
            m_engine.log().Error(where + "[" + std::to_string(i) + "]: " +
                                 (name.isString() ? "the overlay has no control '" + name.AsString() + "'"
                                                  : std::string("expected a control name, got ") + name.kindName()));
    }
}

void TouchKit::SceneUnloading() {
    // The next scene starts with live controls, also when a pause menu switched them off and then
    // left for another scene.
    m_controlsOn = m_padOn = true;
    // A finger still down across the change is then met as a new one and classified against the
    // next scene's controls. Buttons are not cleared here: they leave the registry as they are
    // destroyed.
    m_impl->fingers.clear();
    m_impl->padFinger = kNoFinger;
    m_impl->capturingClick = false;
    m_impl->seen = false;
    m_impl->seenTime = 0;
    m_impl->overlay = Ref<SceneObject>();
    m_impl->hidden.clear();
}

// ---- registration ----------------------------------------------------------------------------------

bool TouchKit::RegisterButton(TouchButton& b) {
    if (b.buttonName.empty()) {
        m_engine.log().Warning("TouchButton without a buttonName is ignored", &b);
        return false;
    }
    auto it = m_impl->buttons.find(b.buttonName);
    // A name whose button is destroyed counts as free and may be taken over; a live holder keeps
    // it.
    if (it != m_impl->buttons.end() && it->second.button && it->second.button.get() != &b) {
        m_engine.log().Warning("virtual button '" + b.buttonName + "' is already registered by " +
                                   it->second.button->object().Path() + "; this one is refused",
                               &b);
        return false;
    }
    // A button that already holds the name keeps its state, so registering again does not lose a
    // press.
    if (it == m_impl->buttons.end() || it->second.button.get() != &b)
        m_impl->buttons[b.buttonName] = ButtonState{&b};
    return true;
}

// Looks up the current buttonName, so a button must keep the name it registered under. The entry
// goes when it belongs to this button or to a dead one; another live button of the same name keeps
// it.
void TouchKit::UnregisterButton(TouchButton& b) {
    auto it = m_impl->buttons.find(b.buttonName);
    if (it != m_impl->buttons.end() && (it->second.button.identity() == &b || !it->second.button))
        m_impl->buttons.erase(it);
}

// Called at each enabling, so a joystick already listed is left in its place; its rank for
// FirstLive survives being switched off and on.
void TouchKit::AddJoystick(TouchJoystick& j) {
    for (auto& r : m_impl->joysticks)
        if (r.get() == &j) return;
    m_impl->joysticks.push_back(&j);
}

void TouchKit::AddTouchPad(TouchPad& p) {
    for (auto& r : m_impl->pads)
        if (r.get() == &p) return;
    m_impl->pads.push_back(&p);
}

void TouchKit::AddSlotSwitcher(WeaponSlotSwitcher& s) {
    for (auto& r : m_impl->switchers)
        if (r.get() == &s) return;
    m_impl->switchers.push_back(&s);
}

// ---- the frame's input -------------------------------------------------------------------------------

void TouchKit::Sync() {
    // Between frames (a query from outside the engine's passes) the last frame's state stands.
    if (!m_frameOpen || m_synced) return;
    // Set before the work, so a query that comes back into the kit meanwhile returns at the check
    // above instead of starting over.
    m_synced = true;
    ++m_syncCount;
    const int frame = m_engine.time().frameCount();
    Impl& im = *m_impl;
    Input& in = m_engine.input();
    UiModule* ui = FindUi(m_engine);
    Gamepad* pad = ui ? &ui->gamepad() : nullptr;
    const bool typing = ui && ui->textInputActive();
    // A menu with the gamepad's selection owns the gamepad (a control a finger or the mouse pressed
    // does not).
    EventSystem* es = ui ? ui->eventSystem() : nullptr;
    Selectable* focus = es ? es->gamepadSelected() : nullptr;
    // True implies that pad is not null; the tests of padFree below also guard the pointer.
    const bool padFree = pad && !(focus && focus->IsVisible());

    // Chords: a binding acts while its modifiers are held, and not while the modifiers of a longer
    // chord on the same key are.
    auto partHeld = [&](const KeyBinding& k) {
        // Mouse buttons act as bindings only while the cursor is locked, since a free mouse is a
        // finger and would count twice. Keyboard keys rest while text is typed.
        if (k.key != KeyCode::None) return (k.isMouse() ? in.cursorLocked() : !typing) && in.DeviceKey(k.key);
        return padFree && pad->Get(k.pad);
    };
    auto modifiersHeld = [&](const KeyBinding& k) {
        for (const KeyBinding& m : k.modifiers)
            if (!partHeld(m)) return false;
        return true;
    };
    // Tests modifiers only; the caller tests the main key. With E and Shift+E bound, holding Shift
    // makes Shift+E usable and plain E not, whichever buttons the two belong to.
    auto usable = [&](const KeyBinding& k) {
        if (!modifiersHeld(k)) return false;
        for (const KeyBinding& c : m_chords)
            if (c.SameMain(k) && c.modifiers.size() > k.modifiers.size() && modifiersHeld(c)) return false;
        return true;
    };

    if (!typing) {
        // Gathered over all bindings and flipped once, so two of them pressed in the same frame do
        // not cancel out. The pause keys come afterwards, so a frame with both ends with the
        // cursor free.
        bool toggle = false;
        for (const KeyBinding& k : m_keys.cursorLock)
            toggle |= usable(k) && (k.key != KeyCode::None ? in.DeviceKeyDown(k.key) : (padFree && pad->GetDown(k.pad)));
        if (toggle) in.SetCursorLocked(!in.cursorLocked());
        // The pause key frees a captured mouse, in every scene (the pause menu, where there is one,
        // frees it too).
        for (const KeyBinding& k : m_keys.For("Pause"))
            if (k.key != KeyCode::None && !k.isMouse() && in.DeviceKeyDown(k.key)) in.SetCursorLocked(false);
    }
    if (!in.DeviceMouseButton(0)) im.capturingClick = false;
    // Taken after the toggles above and before the capturing click below; a cursor that such a
    // click locks still counts as free for this frame.
    im.lockedBefore = in.cursorLocked();

    // Fingers: every touch, and the mouse while the cursor is free. A finger belongs to what it came
    // down on for as long as it stays down.
    auto classify = [&](Finger& f) {
        f.owner = Owner::None;
        f.padCandidate = false;
        if (!m_controlsOn || !m_padOn) { // a finger that lands on paused controls works nothing
            f.owner = Owner::Blocked;
            return;
        }
        UiElement* hit = ui ? ui->Raycast(f.pos) : nullptr;
        if (!hit)
            f.padCandidate = true;
        else if (auto* b = dynamic_cast<TouchButton*>(hit)) {
            f.owner = Owner::Button;
            f.button = b;
            f.padCandidate = !b->blocksTouchPad;
        } else if (auto* j = dynamic_cast<TouchJoystick*>(hit)) {
            f.owner = Owner::Joystick;
            f.stick = j;
        } else if (dynamic_cast<TouchPad*>(hit)) {
            f.owner = Owner::Pad;
            f.padCandidate = true;
        } else if (hit->object().GetComponentInParent<Selectable>()) {
            f.owner = Owner::Widget;
        } else {
            f.owner = Owner::Blocked;
        }
    };
    auto feed = [&](int id, Vector2 p, bool began, bool ended) {
        Finger* f = im.FindFinger(id);
        if (!f) {
            // push_back may move the vector's elements, so f is taken afresh from its end. With
            // prev equal to pos a new finger brings no look movement, and one that arrives already
            // ended is marked as a tap.
            im.fingers.push_back({id});
            f = &im.fingers.back();
            f->pos = f->prev = p;
            classify(*f);
            f->tap = ended;
        } else {
            if (began) { // the same finger id came down again within the frame
                // prev moves to the new spot as well, so the jump from the old one does not turn
                // the view.
                f->pos = f->prev = p;
                classify(*f);
            }
            f->prev = f->pos;
            f->pos = p;
        }
        f->ended = ended;
    };
    std::vector<int> present;
    if (!in.cursorLocked() &&
        (in.DeviceMouseButton(0) || in.DeviceMouseButtonUp(0) || im.FindFinger(kMouseFinger))) {
        bool held = in.DeviceMouseButton(0);
        const bool fresh = !im.FindFinger(kMouseFinger);
        // A release whose press is not on record, as after a click that captured the mouse, makes
        // no finger.
        if (held || !fresh) {
            feed(kMouseFinger, in.mousePosition(), in.DeviceMouseButtonDown(0), !held);
            present.push_back(kMouseFinger);
        }
        // A left click on free screen, where the look pad would take it, captures the mouse for
        // looking, as desktop players expect; that press neither looks nor fires.
        Finger* f = im.FindFinger(kMouseFinger);
        // fresh limits this to the frame of the press, so dragging off a control cannot capture
        // the mouse. Buttons are excluded by owner because one with blocksTouchPad false is a pad
        // candidate too.
        if (f && fresh && held && f->padCandidate && f->owner != Owner::Button && FirstLive(im.pads) &&
            !typing) {
            in.SetCursorLocked(true);
            // With the cursor now locked, bindings on Mouse0 would see this same press as held;
            // the flag makes the button loop skip them until the release.
            im.capturingClick = true;
            // Invalidates f. The mouse's id is the last one in present, so pop_back takes out just
            // that.
            std::erase_if(im.fingers, [](const Finger& x) { return x.id == kMouseFinger; });
            present.pop_back();
        }
    }
    for (const Touch& t : in.touches()) {
        bool ended = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
        // A touch first seen as Ended is a whole tap and goes on to feed. One first seen as
        // Canceled is dropped, as it should press nothing.
        if (ended && !im.FindFinger(t.fingerId) && t.phase == TouchPhase::Canceled) continue;
        feed(t.fingerId, t.position, t.phase == TouchPhase::Began, ended);
        present.push_back(t.fingerId);
    }
    // Ends fingers that no device reported this frame, such as the mouse finger when a key has
    // just locked the cursor. Without this its button would stay held.
    for (auto& f : im.fingers)
        if (std::find(present.begin(), present.end(), f.id) == present.end()) f.ended = true;

    // Buttons.
    for (auto& [name, s] : im.buttons) {
        TouchButton* b = s.button.get();
        bool held = false, tap = false;
        // An inactive button or switched-off controls leave held false, so a button hidden while
        // pressed goes through an ordinary release below.
        if (b && b->isActiveAndEnabled() && m_controlsOn) {
            for (const Finger& f : im.fingers) {
                if (f.owner != Owner::Button || f.button.get() != b) continue;
                if (!f.ended)
                    held = true;
                else if (f.tap)
                    tap = true;
            }
            held |= in.NamedButtonHeld(name);
            for (const KeyBinding& k : m_keys.For(name)) {
                if (!usable(k)) continue;
                if (k.key != KeyCode::None) {
                    if (k.key == KeyCode::Mouse0 && im.capturingClick) continue;
                    if (k.isMouse() ? in.cursorLocked() : !typing) held |= in.DeviceKey(k.key);
                } else if (padFree) {
                    held |= pad->Get(k.pad);
                }
            }
        }
        // A press in frame 10 sets downPending and stays readable while the button is held. A
        // release in frame 15 sets upPending, which waits for a reader, the next press or
        // switched-off controls. A tap sets both at once without ever setting held.
        if (held && !s.held) {
            s.downPending = true;
            s.downFrame = frame;
            s.upPending = false;
        } else if (!held && s.held) {
            s.upPending = true;
        } else if (tap) {
            s.downPending = s.upPending = true;
            s.downFrame = frame;
        }
        // Drops a press nobody read once the button is up in a later frame. The comparison spares
        // a tap in its own frame: one in frame 10 can be read until the Sync of frame 11.
        if (!held && s.downPending && s.downFrame < frame) s.downPending = false; // that press is over
        s.held = held;
        // Edges do not wait through a pause. A key still down when the controls return counts as a
        // new press, because held was false meanwhile.
        if (!m_controlsOn) s.downPending = s.upPending = false;
    }

    // The joystick: a finger on it, else the gamepad's stick, else the keys.
    TouchJoystick* stick = FirstLive(im.joysticks);
    im.stick = {};
    if (m_controlsOn) {
        bool fingered = false;
        for (const Finger& f : im.fingers) {
            // A finger on a joystick other than the first live one does not steer.
            if (f.owner != Owner::Joystick || f.ended || !f.stick || f.stick.get() != stick) continue;
            Rect r = stick->screenRect();
            // At least one pixel, so an area of no size does not divide by zero.
            Vector2 half{std::max(1.0f, r.width * 0.5f), std::max(1.0f, r.height * 0.5f)};
            Vector2 off = f.pos - RectCentre(r);
            // In a 200 by 100 area a finger 50 right and 25 up gives (0.5, 0.5). At 100 right and
            // 50 up the (1, 1) is cut to about (0.71, 0.71).
            im.stick = Vector2::ClampMagnitude({off.x / half.x, off.y / half.y}, 1);
            fingered = true;
            break;
        }
        const float dead = stick ? stick->gamepadDeadZone : 0.15f;
        // A stick inside the dead zone leaves the keys in charge. The value is not rescaled beyond
        // it, so with 0.15 the result steps from 0 to just over 0.15.
        if (!fingered && padFree && pad->leftStick.magnitude() > dead) {
            im.stick = Vector2::ClampMagnitude(pad->leftStick, 1);
        } else if (!fingered && !typing) {
            auto any = [&](const std::vector<KeyBinding>& keys) {
                bool h = false;
                for (const KeyBinding& k : keys)
                    h |= usable(k) && (k.key != KeyCode::None ? in.DeviceKey(k.key) : (padFree && pad->Get(k.pad)));
                return h ? 1.0f : 0.0f;
            };
            // Each direction is 1 or 0, so opposite keys cancel, and up with right is cut from (1,
            // 1) to about (0.71, 0.71).
            im.stick = Vector2::ClampMagnitude(
                {any(m_keys.right) - any(m_keys.left), any(m_keys.up) - any(m_keys.down)}, 1);
        }
    }

    // The touch pad follows the first finger that may look, until it lifts.
    im.padPixels = im.padOtherPixels = {};
    if (m_padOn) {
        Finger* f = im.padFinger != kNoFinger ? im.FindFinger(im.padFinger) : nullptr;
        // When the followed finger lifts, the earliest other candidate still down takes over. The
        // movement is that finger's own from the last frame to this, so the view does not jump
        // between the two.
        if (!f || f->ended) {
            f = nullptr;
            im.padFinger = kNoFinger;
            for (auto& c : im.fingers)
                if (c.padCandidate && !c.ended) {
                    f = &c;
                    im.padFinger = c.id;
                    break;
                }
        }
        if (f) im.padPixels += f->pos - f->prev;
        TouchPad* tp = FirstLive(im.pads);
        // The tilt acts as a speed in pixels per second: full tilt at 900 adds 15 pixels in a
        // sixtieth of a second. Unscaled time keeps looking independent of slowed game time.
        if (padFree && pad->rightStick.magnitude() > (stick ? stick->gamepadDeadZone : 0.15f))
            im.padPixels +=
                pad->rightStick * (tp ? tp->gamepadLookSpeed : 900.0f) * m_engine.time().unscaledDeltaTime();
        // Copied before the mouse is added: InputReady gets the mouse from the engine's axis and
        // would otherwise count it twice.
        im.padOtherPixels = im.padPixels;
        if (in.cursorLocked()) im.padPixels += in.mouseDelta();
    } else {
        im.padFinger = kNoFinger;
    }

    // The slot switcher's keys.
    im.slotStep = 0;
    if (m_controlsOn) {
        auto went = [&](const std::vector<KeyBinding>& keys) {
            for (const KeyBinding& k : keys)
                if (usable(k) && (k.key != KeyCode::None
                                      ? (k.isMouse() ? in.cursorLocked() : !typing) && in.DeviceKeyDown(k.key)
                                      : padFree && pad->GetDown(k.pad)))
                    return true;
            return false;
        };
        // Next wins when both are pressed. The step is set anew at each sync, so one that nobody
        // takes is lost rather than saved up.
        im.slotStep = went(m_keys.nextSlot) ? 1 : went(m_keys.previousSlot) ? -1 : 0;
    }

    // Aim assist.
    bool seen = false;
    if (m_autoFire && m_controlsOn) {
        if (AutoFire* af = m_engine.scene().FindObjectOfType<AutoFire>()) {
            SceneObject* cam = m_engine.scene().FindWithTag(af->cameraTag);
            if (!m_probe) {
                // Warns once; the flag is not reset between scenes.
                if (!im.warnedProbe)
                    m_engine.log().Warning(
                        "auto-fire has no aim probe: the kit needs TouchKit::SetAimProbe (a ray cast)", af);
                im.warnedProbe = true;
            } else if (cam) {
                Transform& t = cam->transform();
                seen =
                    HasTagUpwards(m_probe(t.position(), t.forward(), af->detectionRange), af->detectionTags);
            }
        }
    }
    // Counts unbroken sight and starts at 0 in the first frame seen. At 0.1 s a frame it reads 0,
    // 0.1, 0.2, 0.3, so a waitTime of 0.25 is met in the fourth. One frame without the target
    // starts it over.
    im.seenTime = seen && im.seen ? im.seenTime + m_engine.time().deltaTime() : 0;
    im.seen = seen;

    // Left to the end because the button loop needs ended fingers to recognise taps.
    std::erase_if(im.fingers, [](const Finger& f) { return f.ended; });
}

// ---- the input mapping ------------------------------------------------------------------------------

void TouchKit::SetInputMapping(InputMapping mapping) {
    // Replaces the mapping and has its button names checked again at the next InputReady.
    m_mapping = std::move(mapping);
    m_mappingChecked = false;
}

void TouchKit::InputReady() {
    if (m_mapping.empty()) return;
    // Must come before the overrides, which copy this frame's buttons and stick. It is not reached
    // with an empty mapping; the sync then waits for the first query.
    Sync();
    Impl& im = *m_impl;
    Input& in = m_engine.input();
    const int frame = m_engine.time().frameCount();
    if (!m_mappingChecked) {
        // The controls of a scene exist from its first frame: a name none of them registered is a
        // fault of the scene's data.
        m_mappingChecked = true;
        for (const std::string& name : m_mapping.Buttons())
            if (!HasButton(name))
                m_engine.log().Warning("input mapping: no virtual button '" + name + "' is registered in scene '" +
                                       m_engine.scene().name() + "'; what it stands for reads as released");
    }
    // Null for an unregistered name, a destroyed button or switched-off controls. The loop below
    // still writes the key, as released, so the device's own state does not show through.
    auto state = [&](const std::string& name) -> const ButtonState* {
        auto it = im.buttons.find(name);
        return it != im.buttons.end() && it->second.button && m_controlsOn ? &it->second : nullptr;
    };
    for (const auto& [key, button] : m_mapping.keys) {
        const ButtonState* b = state(button);
        in.OverrideKey(key, b && b->held);
    }
    for (const auto& [axis, source] : m_mapping.axes) {
        float v = 0;
        switch (source) {
        case InputMapping::Source::JoystickX:
        case InputMapping::Source::JoystickY: {
            // With the controls off the axis is written as 0, even over a script's value.
            const float stick = !m_controlsOn ? 0 : source == InputMapping::Source::JoystickX ? im.stick.x : im.stick.y;
            // A script's axis value stands while the stick rests.
            v = stick != 0 || !m_controlsOn || !in.AxisOverridden(axis) ? stick : in.GetAxisRaw(axis);
            break;
        }
        case InputMapping::Source::LookX:
        case InputMapping::Source::LookY: {
            // v is still 0 here, so a switched-off pad also stops the mouse from turning the view
            // through this axis.
            if (!m_padOn) break;
            // The pointer looks while it is locked (a free cursor works the widgets), and a script's
            // value stands as it is.
            const float base = in.AxisOverridden(axis) || (im.lockedBefore && in.cursorLocked()) ? in.GetAxisRaw(axis) : 0;
            // Leaves out the locked mouse, which is already in base. With a mouseSensitivity of
            // 0.1, 40 pixels of finger movement add 4 to the axis.
            const float pixels = source == InputMapping::Source::LookX ? im.padOtherPixels.x : im.padOtherPixels.y;
            v = base + pixels * in.mouseSensitivity;
            break;
        }
        }
        in.OverrideAxis(axis, v);
    }
    if (!m_mapping.wheelUp.empty() || !m_mapping.wheelDown.empty()) {
        // Compares frames instead of clearing downPending, so a later GetButtonDown still gets the
        // press. A button held from frame 20 moves the wheel by 0.1 in that frame and not in frame
        // 21.
        auto wentDown = [&](const std::string& name) {
            const ButtonState* b = name.empty() ? nullptr : state(name);
            return b && b->downFrame == frame && (b->held || b->downPending);
        };
        float wheel = m_controlsOn ? in.GetAxisRaw("Mouse ScrollWheel") : 0;
        if (wentDown(m_mapping.wheelUp)) wheel += 0.1f;
        if (wentDown(m_mapping.wheelDown)) wheel -= 0.1f;
        in.OverrideAxis("Mouse ScrollWheel", wheel);
    }
}

// ---- queries ---------------------------------------------------------------------------------------

TouchKit::ButtonState* TouchKit::Find(std::string_view name, bool warn) {
    auto it = m_impl->buttons.find(name);
    if (it != m_impl->buttons.end() && it->second.button) return &it->second;
    if (warn)
        m_engine.log().Warning("virtual button '" + std::string(name) +
                               "' is not registered; it reads as not pressed");
    return nullptr;
}

bool TouchKit::HasButton(std::string_view name) const {
    auto it = m_impl->buttons.find(name);
    return it != m_impl->buttons.end() && it->second.button;
}

TouchButton* TouchKit::ButtonControl(std::string_view name) const {
    auto it = m_impl->buttons.find(name);
    return it != m_impl->buttons.end() ? it->second.button.get() : nullptr;
}

// Hidden controls are reported as null, as if the overlay did not have them. The path is compared
// with the setting's text exactly as written there.
SceneObject* TouchKit::OverlayControl(std::string_view path) const {
    SceneObject* overlay = m_impl->overlay.get();
    if (!overlay || std::find(m_impl->hidden.begin(), m_impl->hidden.end(), path) != m_impl->hidden.end()) return nullptr;
    Transform* t = overlay->transform().Find(path);
    return t ? &t->object() : nullptr;
}

bool TouchKit::GetButton(std::string_view name) {
    Sync();
    ButtonState* s = Find(name, true);
    return s && m_controlsOn && s->held;
}

bool TouchKit::GetButtonDown(std::string_view name) {
    Sync();
    ButtonState* s = Find(name, true);
    if (!s || !m_controlsOn || !s->downPending) return false;
    // Taken by the first caller; a second call in the same frame gets false. A press in frame 10
    // that is first asked for in frame 12, with the button still held, is reported then, and once.
    s->downPending = false;
    return true;
}

bool TouchKit::GetButtonUp(std::string_view name) {
    Sync();
    ButtonState* s = Find(name, true);
    if (!s || !m_controlsOn || !s->upPending) return false;
    s->upPending = false;
    return true;
}

Vector2 TouchKit::JoystickValue() {
    Sync();
    return m_controlsOn ? m_impl->stick : Vector2{};
}
float TouchKit::JoystickHorizontal() {
    return JoystickValue().x;
}
float TouchKit::JoystickVertical() {
    return JoystickValue().y;
}

// The fallback equals the joystick's default threshold, so keys can run in a scene without a
// joystick. With 0.75, up alone gives 1 and runs, while up with right gives about 0.71 and does
// not.
bool TouchKit::JoystickRunning() {
    TouchJoystick* j = FirstLive(m_impl->joysticks);
    return JoystickVertical() >= (j ? j->runningThreshold : 0.75f);
}

Vector2 TouchKit::TouchPadValue(float smoothing, float sensitivity) {
    Sync();
    Impl& im = *m_impl;
    if (!m_padOn) {
        // Forgets the smoothed value, so the view does not drift on when the pad comes back.
        im.padValue = {};
        return {};
    }
    // The first call in a sync settles the value; smoothing and sensitivity passed by later calls
    // have no effect until the next one.
    if (im.padValueSync == m_syncCount) return im.padValue;
    TouchPad* tp = FirstLive(im.pads);
    const float s = sensitivity != 0 ? sensitivity : (tp ? tp->sensitivity : 0.1f);
    const float dt = m_engine.time().deltaTime();
    const Vector2 raw = im.padPixels * (s * dt);
    // Moves part of the way to the new value. With sensitivity 0.1, 0.02 s a frame and smoothing
    // 10, a steady 100 pixels give raw 0.2 and a factor of 0.2, so the value goes 0.04, then
    // 0.072. The clamp keeps a long frame from overshooting.
    im.padValue = im.padValue + (raw - im.padValue) * Maths::Clamp01(dt * smoothing);
    im.padValueSync = m_syncCount;
    return im.padValue;
}

int TouchKit::TakeSlotStep() {
    Sync();
    // Taking the step clears it, so two callers in one frame do not both switch slots.
    return std::exchange(m_impl->slotStep, 0);
}

bool TouchKit::AutoFireTriggered() {
    Sync();
    if (!m_autoFire || !m_controlsOn || !m_impl->seen) return false;
    AutoFire* af = m_engine.scene().FindObjectOfType<AutoFire>();
    // Stays true for as long as the target remains in sight, so the caller sets the rate of fire.
    return af && m_impl->seenTime >= af->waitTime;
}

void TouchKit::SetAutoFire(bool on) {
    // Setting the same value again leaves the running sight timer alone; a real change restarts
    // it.
    if (on == m_autoFire) return;
    m_autoFire = on;
    m_impl->seen = false;
    m_impl->seenTime = 0;
}

bool TouchKit::IsShownPressed(const TouchButton& b) {
    Sync();
    auto it = m_impl->buttons.find(b.buttonName);
    // Compares the control and not just the name, so a refused button of the same name is not
    // drawn pressed.
    return m_controlsOn && it != m_impl->buttons.end() && it->second.button.get() == &b && it->second.held;
}

Vector2 TouchKit::ShownJoystick(const TouchJoystick& j) {
    Sync();
    // A joystick other than the first live one is drawn centred, as it steers nothing.
    return m_controlsOn && FirstLive(m_impl->joysticks) == &j ? m_impl->stick : Vector2{};
}

// ---- the slot switcher -----------------------------------------------------------------------------

WeaponSlotSwitcher* TouchKit::SlotSwitcher() const {
    // Without a live registered switcher the scene is searched. The result may still be null, and
    // the calls below then do nothing.
    if (WeaponSlotSwitcher* s = FirstLive(m_impl->switchers)) return s;
    return m_engine.scene().FindObjectOfType<WeaponSlotSwitcher>();
}

void TouchKit::SetSlots(const std::vector<WeaponSlot>& slots) {
    if (WeaponSlotSwitcher* s = SlotSwitcher()) s->SetSlots(slots);
}
void TouchKit::AddSlot(const WeaponSlot& slot) {
    if (WeaponSlotSwitcher* s = SlotSwitcher()) s->AddSlot(slot);
}
void TouchKit::ShowSlot(int index) {
    if (WeaponSlotSwitcher* s = SlotSwitcher()) s->ShowSlot(index);
}
Text* TouchKit::AmmoText() const {
    WeaponSlotSwitcher* s = SlotSwitcher();
    return s ? s->AmmoText() : nullptr;
}

// ---- access and installation -------------------------------------------------------------------------

TouchKit* FindTouch(Engine& e) {
    // Does not install the kit, so the result can be null; drawing and destruction use this so as
    // not to create one.
    return e.module<TouchKit>();
}
TouchKit& TouchKit::Of(Engine& e) {
    return InstallTouch(e);
}
TouchKit& TouchKit::Of(Component& c) {
    return InstallTouch(c.engine());
}

TouchKit& InstallTouch(Engine& engine) {
    // Returns an existing kit, so repeated calls through Of neither add a second one nor register
    // the types again.
    if (TouchKit* k = FindTouch(engine)) return *k;
    InstallUi(engine);
    RegisterTouchTypes(engine.types());
    return engine.AddModule(std::make_unique<TouchKit>(engine));
}

// The strings are the names that data uses and are independent of the C++ members: renaming a
// member is harmless, while changing a string cuts off data written with the old one.
void RegisterTouchTypes(TypeRegistry& r) {
    ComponentType<TouchButton>(r, "TouchButton")
        .Field("buttonName", &TouchButton::buttonName)
        .Field("blocksTouchPad", &TouchButton::blocksTouchPad)
        .Field("label", &TouchButton::label)
        .Field("icon", &TouchButton::icon)
        .Field("round", &TouchButton::round)
        .Field("fontSize", &TouchButton::fontSize)
        .Field("color", &TouchButton::color)
        .Field("pressedColor", &TouchButton::pressedColor)
        .Field("labelColor", &TouchButton::labelColor);
    ComponentType<TouchJoystick>(r, "TouchJoystick")
        .Field("runningThreshold", &TouchJoystick::runningThreshold)
        .Field("gamepadDeadZone", &TouchJoystick::gamepadDeadZone)
        .Field("baseColor", &TouchJoystick::baseColor)
        .Field("knobColor", &TouchJoystick::knobColor)
        .Field("runColor", &TouchJoystick::runColor);
    ComponentType<TouchPad>(r, "TouchPad")
        .Field("sensitivity", &TouchPad::sensitivity)
        .Field("gamepadLookSpeed", &TouchPad::gamepadLookSpeed);
    ComponentType<AutoFire>(r, "AutoFire")
        .Field("detectionTags", &AutoFire::detectionTags)
        .Field("detectionRange", &AutoFire::detectionRange)
        .Field("waitTime", &AutoFire::waitTime)
        .Field("cameraTag", &AutoFire::cameraTag)
        .Operation("SetAutoFire", &AutoFire::SetAutoFire);
    ComponentType<WeaponSlotSwitcher>(r, "WeaponSlotSwitcher")
        .Field("slotCount", &WeaponSlotSwitcher::slotCount)
        .Field("nameText", &WeaponSlotSwitcher::nameText)
        .Field("iconImage", &WeaponSlotSwitcher::iconImage)
        .Field("ammoText", &WeaponSlotSwitcher::ammoText)
        .Field("nextButton", &WeaponSlotSwitcher::nextButton)
        .Field("previousButton", &WeaponSlotSwitcher::previousButton)
        .Operation("Next", &WeaponSlotSwitcher::Next)
        .Operation("Previous", &WeaponSlotSwitcher::Previous)
        .Operation("ShowSlot", &WeaponSlotSwitcher::ShowSlot);
    ComponentType<TouchControls>(r, "TouchControls")
        .Operation("SetInteractable", &TouchControls::SetInteractable)
        .Operation("SetAutoFire", &TouchControls::SetAutoFire)
        .Operation("SetCursorLocked", &TouchControls::SetCursorLocked)
        .Operation("ToggleCursorLock", &TouchControls::ToggleCursorLock);
}

} // namespace propyard
