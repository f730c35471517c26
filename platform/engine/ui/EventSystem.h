#pragma once
// Routes pointers, touches, keys and gamepad buttons to the widgets of the scene, and holds the current
// selection (the widget with keyboard and gamepad focus). One per scene; the first enabled one is the
// engine's current event system. It works in its per-frame call:
//   - the mouse (while the cursor is not locked) and every touch are pointers: a press on a widget
//     presses and selects it, dragging drags it (sliders), a release over it clicks it; a press on
//     nothing clears the selection; an open drop-down list takes the next press. A selection made by
//     a pointer is not the gamepad's: A, B, the stick and the d-pad act as if nothing were selected
//     (A would press the tapped button again, and the sticks would steer the HUD, not the player),
//     while Return and the arrow keys work it;
//   - the arrow keys and the gamepad's d-pad (and its left stick, once something is selected) move the
//     selection to the nearest selectable in that direction (a selected slider takes left and right for
//     its value); Return and the gamepad's A submit the selection (click a button, flip a toggle, open
//     or choose in a drop-down, focus a text field); the gamepad's B closes an open drop-down list, or
//     else clears the selection when it is released (back to the game's controls);
//   - navigation only reaches widgets that a press at their centre would reach: a shown panel over
//     other widgets (a pause menu) keeps the selection on its own.
#include <unordered_map>
#include "platform/engine/core/Component.h"
#include "platform/engine/core/Ref.h"
#include "platform/engine/math/Math.h"

namespace propyard {

class Selectable;
class SceneObject;
class Engine;

class EventSystem : public Component {
public:
    // Selected when the event system starts.
    Ref<SceneObject> firstSelected;
    bool sendNavigationEvents = true;
    // Seconds between repeated navigation steps while a direction is held.
    float repeatDelay = 0.4f;

    // The engine's current event system, or null.
    static EventSystem* Current(Engine& engine);

    SceneObject* currentSelection() const;
    Selectable* currentSelected() const;
    // Selects the first selectable on `obj` (null clears the selection); the previous one is deselected.
    void SetSelection(SceneObject* obj);
    // Whether the selection came from a pointer or a touch (no focus ring is drawn then) rather than
    // from code, the keys or a gamepad.
    bool selectedByPointer() const { return m_byPointer; }
    // The selection the gamepad works (A submits it, B leaves it, the stick and the d-pad move from
    // it): the current one unless a pointer made it.
    Selectable* gamepadSelected() const { return m_byPointer ? nullptr : currentSelected(); }

    void OnEnabled() override;
    void OnDisabled() override;
    void OnStarted() override;
    void OnFrame() override;

    // The step of one frame; OnFrame calls it.
    void Process();

private:
    struct PointerState {
        Ref<Selectable> pressed;
        bool consumed = false; // the press was used to close a drop-down list
    };
    void ProcessPointer(int id, Vector2 position, bool down, bool held, bool up);
    void ProcessNavigation();
    void ProcessTextInput();
    void Navigate(Vector2 direction, bool byKey);
    Selectable* FindNeighbour(const Selectable* from, Vector2 direction) const;
    Ref<SceneObject> m_selected;
    bool m_byPointer = false;
    std::unordered_map<int, PointerState> m_pointers;
    Ref<Selectable> m_hovered;
    float m_repeatTimer = 0;
    bool m_clearOnRelease = false;
    Vector2 m_lastDirection;
};

} // namespace propyard
