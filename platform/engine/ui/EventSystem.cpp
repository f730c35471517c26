#include "platform/engine/ui/EventSystem.h"
#include "platform/engine/ui/Dropdown.h"
#include "platform/engine/ui/InputField.h"
#include "platform/engine/ui/Selectable.h"
#include "platform/engine/ui/UiModule.h"
#include "platform/engine/core/Engine.h"

#include <algorithm>
#include <cmath>

namespace propyard {

EventSystem* EventSystem::Current(Engine& engine) {
    UiModule* ui = FindUi(engine);
    return ui ? ui->eventSystem() : nullptr;
}

SceneObject* EventSystem::currentSelection() const {
    return m_selected.get();
}

Selectable* EventSystem::currentSelected() const {
    SceneObject* o = m_selected.get();
    return o ? o->GetComponent<Selectable>() : nullptr;
}

void EventSystem::SetSelection(SceneObject* obj) {
    m_byPointer = false;
    if (obj == m_selected.get()) return;
    Selectable* old = currentSelected();
    m_selected = obj;
    if (old) old->OnDeselect();
    if (Selectable* now = currentSelected()) now->OnSelect();
}

void EventSystem::OnEnabled() {
    if (UiModule* ui = FindUi(engine()))
        ui->AddEventSystem(this);
    else
        log().Warning("EventSystem: no UI module is installed, widgets will not receive input", this);
}

void EventSystem::OnDisabled() {
    if (UiModule* ui = FindUi(engine())) ui->RemoveEventSystem(this);
    for (auto& [id, p] : m_pointers)
        if (Selectable* s = p.pressed.get()) s->AddPress(-1);
    m_pointers.clear();
    if (Selectable* h = m_hovered.get()) h->SetHovered(false);
    m_hovered = nullptr;
}

void EventSystem::OnStarted() {
    if (SceneObject* first = firstSelected.get()) SetSelection(first);
}

void EventSystem::OnFrame() {
    Process();
}

namespace {
Selectable* SelectableAt(UiModule& ui, Vector2 p, UiElement** hitOut = nullptr) {
    UiElement* hit = ui.Raycast(p);
    if (hitOut) *hitOut = hit;
    return hit ? hit->object().GetComponentInParent<Selectable>() : nullptr;
}

// Whether a press at the widget's centre would reach it (no panel drawn over it, as a shown pause
// panel is over the game's controls).
bool Uncovered(UiModule& ui, Selectable* s) {
    UiElement* hit = ui.Raycast(RectCentre(s->screenRect()));
    for (const SceneObject* o = hit ? &hit->object() : nullptr; o;
         o = o->transform().parent() ? &o->transform().parent()->object() : nullptr)
        if (o == &s->object()) return true;
    return false;
}
} // namespace

void EventSystem::Process() {
    UiModule* ui = FindUi(engine());
    if (!ui || ui->eventSystem() != this) return;
    Input& in = input();

    // The mouse is a pointer while it is free; a locked cursor looks around instead.
    if (!in.cursorLocked()) {
        Vector2 p = in.mousePosition();
        ProcessPointer(-1, p, in.DeviceMouseButtonDown(0), in.DeviceMouseButton(0), in.DeviceMouseButtonUp(0));
        Selectable* over = SelectableAt(*ui, p);
        if (over != m_hovered.get()) {
            if (Selectable* h = m_hovered.get()) h->SetHovered(false);
            m_hovered = over;
            if (over) over->SetHovered(true);
        }
    } else if (m_pointers.count(-1)) {
        ProcessPointer(-1, in.mousePosition(), false, false, true);
    }
    for (const Touch& t : in.touches()) {
        bool known = m_pointers.count(t.fingerId) > 0;
        bool ended = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
        bool down = t.phase == TouchPhase::Began || (ended && !known); // a tap inside one frame
        ProcessPointer(t.fingerId, t.position, down, !ended, ended);
    }
    // Fingers that vanished without an end (focus lost) release their widget.
    for (auto it = m_pointers.begin(); it != m_pointers.end();) {
        bool present = it->first == -1;
        for (const Touch& t : in.touches())
            present |= t.fingerId == it->first;
        if (!present) {
            if (Selectable* s = it->second.pressed.get()) s->AddPress(-1);
            it = m_pointers.erase(it);
        } else {
            ++it;
        }
    }
    ProcessTextInput();
    if (sendNavigationEvents) ProcessNavigation();
}

void EventSystem::ProcessPointer(int id, Vector2 p, bool down, bool held, bool up) {
    UiModule& ui = *FindUi(engine());
    if (down) {
        PointerState& st = m_pointers[id];
        if (Selectable* s = st.pressed.get()) s->AddPress(-1);
        st = {};
        if (Dropdown* d = ui.openDropdown()) {
            // An open list takes the next press: an option chooses, anywhere else closes.
            int option = d->OptionAt(p);
            d->Hide();
            if (option >= 0) d->SetValue(option);
            st.consumed = true;
        } else {
            UiElement* hit = nullptr;
            Selectable* s = SelectableAt(ui, p, &hit);
            if (s && s->IsInteractable()) {
                st.pressed = s;
                s->AddPress(1);
                SetSelection(&s->object());
                m_byPointer = true;
                s->OnPointerDown(p);
            } else if (!s) {
                SetSelection(nullptr);
            }
        }
    }
    auto it = m_pointers.find(id);
    if (it == m_pointers.end()) return;
    Selectable* s = it->second.pressed.get();
    if (held && s && s->IsInteractable()) s->OnDrag(p);
    if (up) {
        if (s) {
            s->AddPress(-1);
            s->OnPointerUp(p);
            if (s->IsInteractable() && s->screenRect().Contains(p)) s->OnClick();
        }
        m_pointers.erase(id);
    }
}

void EventSystem::ProcessTextInput() {
    UiModule& ui = *FindUi(engine());
    std::string typed = ui.TakeTypedText();
    InputField* f = ui.focusedField();
    if (!f) return;
    if (!typed.empty()) f->Type(typed);
    if (input().DeviceKeyDown(KeyCode::Backspace)) f->Backspace();
}

void EventSystem::ProcessNavigation() {
    UiModule& ui = *FindUi(engine());
    Input& in = input();
    Gamepad& pad = ui.gamepad();
    if (InputField* f = ui.focusedField()) {
        // Keys belong to the text while a field is focused; Return ends the edit.
        if (in.DeviceKeyDown(KeyCode::Return) || pad.GetDown(GamepadButton::A)) f->DeactivateInputField();
        return;
    }
    if (pad.GetDown(GamepadButton::B)) {
        if (Dropdown* d = ui.openDropdown())
            d->Hide();
        else if (Selectable* s = gamepadSelected(); s && s->IsVisible())
            m_clearOnRelease = true;
    }
    // B leaves the widgets (the gamepad works the game's controls again) once it is released, so the
    // press that left does not reach them as well.
    if (m_clearOnRelease && !pad.Get(GamepadButton::B)) {
        m_clearOnRelease = false;
        SetSelection(nullptr);
    }
    const bool submitKey = in.DeviceKeyDown(KeyCode::Return), submitPad = pad.GetDown(GamepadButton::A);
    if (submitKey || submitPad) {
        Selectable* s = submitKey ? currentSelected() : gamepadSelected();
        if (s && s->IsInteractable()) s->OnSubmit();
        return;
    }
    // The stick steers only a menu that already has the gamepad's selection (it walks otherwise).
    Vector2 stick = gamepadSelected() ? pad.leftStick : Vector2{};
    const bool keyUp = in.DeviceKey(KeyCode::UpArrow), keyDown = in.DeviceKey(KeyCode::DownArrow),
               keyLeft = in.DeviceKey(KeyCode::LeftArrow), keyRight = in.DeviceKey(KeyCode::RightArrow);
    Vector2 dir;
    if (keyUp || pad.Get(GamepadButton::DpadUp) || stick.y > 0.5f)
        dir = {0, 1};
    else if (keyDown || pad.Get(GamepadButton::DpadDown) || stick.y < -0.5f)
        dir = {0, -1};
    else if (keyLeft || pad.Get(GamepadButton::DpadLeft) || stick.x < -0.5f)
        dir = {-1, 0};
    else if (keyRight || pad.Get(GamepadButton::DpadRight) || stick.x > 0.5f)
        dir = {1, 0};
    if (dir == Vector2{}) {
        m_lastDirection = {};
        return;
    }
    // One step when a direction is first held, then repeated steps while it stays held.
    if (dir == m_lastDirection) {
        m_repeatTimer -= time().unscaledDeltaTime();
        if (m_repeatTimer > 0) return;
        m_repeatTimer = repeatDelay * 0.5f;
    } else {
        m_repeatTimer = repeatDelay;
    }
    m_lastDirection = dir;
    // The arrow keys step from any selection; the gamepad enters the HUD as from nothing when the
    // selection is a pointer's.
    Navigate(dir, keyUp || keyDown || keyLeft || keyRight);
}

void EventSystem::Navigate(Vector2 dir, bool byKey) {
    Selectable* cur = byKey ? currentSelected() : gamepadSelected();
    if (cur && cur->IsInteractable() && cur->OnMove(dir)) return;
    Selectable* next = FindNeighbour(cur && cur->IsVisible() ? cur : nullptr, dir);
    if (next) SetSelection(&next->object());
}

Selectable* EventSystem::FindNeighbour(const Selectable* from, Vector2 dir) const {
    UiModule& ui = *FindUi(engine());
    std::vector<Selectable*> candidates;
    for (UiElement* e : ui.VisibleElements())
        if (auto* s = dynamic_cast<Selectable*>(e); s && s != from && s->IsInteractable() && Uncovered(ui, s))
            candidates.push_back(s);
    if (candidates.empty()) return nullptr;
    if (!from) {
        if (SceneObject* first = firstSelected.get())
            if (auto* s = first->GetComponent<Selectable>();
                s && std::find(candidates.begin(), candidates.end(), s) != candidates.end())
                return s;
        return candidates.front();
    }
    // The nearest candidate ahead, favouring those straight ahead over those to the side.
    Vector2 p = RectCentre(from->screenRect());
    Selectable* best = nullptr;
    float bestScore = 0;
    for (Selectable* s : candidates) {
        Vector2 v = RectCentre(s->screenRect()) - p;
        float along = Vector2::Dot(v, dir);
        if (along <= 0) continue;
        float score = along / v.sqrMagnitude();
        if (score > bestScore) {
            bestScore = score;
            best = s;
        }
    }
    return best;
}

} // namespace propyard
