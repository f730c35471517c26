/*
 * Translates SDL events into the UI module's typed text and its single gamepad. Handle runs for
 * each event and changes that state at once, while Update compares the focus with the last known
 * text input state once per frame. Controllers must be opened before SDL reports their buttons and
 * axes, which happens at construction and again when one is plugged in.
 */
#include "platform/engine/ui/sdl/UiSdlInput.h"

#include <SDL.h>

namespace propyard {

namespace {
// Buttons without a counterpart give Count, which Handle passes on to Gamepad::Set like the
// others.
GamepadButton FromSdl(int b) {
    switch (b) {
    case SDL_CONTROLLER_BUTTON_A:
        return GamepadButton::A;
    case SDL_CONTROLLER_BUTTON_B:
        return GamepadButton::B;
    case SDL_CONTROLLER_BUTTON_X:
        return GamepadButton::X;
    case SDL_CONTROLLER_BUTTON_Y:
        return GamepadButton::Y;
    case SDL_CONTROLLER_BUTTON_BACK:
        return GamepadButton::Back;
    case SDL_CONTROLLER_BUTTON_START:
        return GamepadButton::Start;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK:
        return GamepadButton::LeftStick;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
        return GamepadButton::RightStick;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
        return GamepadButton::LeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
        return GamepadButton::RightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return GamepadButton::DpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return GamepadButton::DpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return GamepadButton::DpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return GamepadButton::DpadRight;
    default:
        return GamepadButton::Count;
    }
}
// The 16-bit range is uneven, so each side has its own divisor: -32768 gives exactly -1 and 32767
// exactly 1.
float Axis(int16_t v) {
    return v < 0 ? float(v) / 32768.0f : float(v) / 32767.0f;
}
} // namespace

UiSdlInput::UiSdlInput(UiModule& ui) : m_ui(ui) {
    m_controllers = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (m_controllers)
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            Open(i);
}

// Undoes only what this object started: text input if it is on, and the subsystem if its start
// succeeded.
UiSdlInput::~UiSdlInput() {
    if (m_textOn) SDL_StopTextInput();
    if (m_controllers) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void UiSdlInput::Open(int deviceIndex) {
    if (SDL_IsGameController(deviceIndex) && SDL_GameControllerOpen(deviceIndex))
        m_ui.gamepad().connected = true;
}

bool UiSdlInput::Handle(const SDL_Event& e) {
    Gamepad& pad = m_ui.gamepad();
    switch (e.type) {
    case SDL_TEXTINPUT:
        m_ui.FeedText(e.text.text);
        return true;
    case SDL_CONTROLLERDEVICEADDED:
        // For this event, which is a device index, as Open expects, and not an instance id.
        if (m_controllers) Open(e.cdevice.which);
        return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        // No button-up events can be counted on from a controller that is gone, so held buttons
        // are released here.
        pad.ReleaseAll();
        pad.connected = SDL_NumJoysticks() > 0;
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        pad.Set(FromSdl(e.cbutton.button), e.type == SDL_CONTROLLERBUTTONDOWN);
        return true;
    case SDL_CONTROLLERAXISMOTION: {
        const float v = Axis(e.caxis.value);
        switch (e.caxis.axis) {
        case SDL_CONTROLLER_AXIS_LEFTX:
            pad.leftStick.x = v;
            break;
        case SDL_CONTROLLER_AXIS_LEFTY:
            // A stick pushed fully up reports -32768, which becomes -1 and is stored as +1.
            pad.leftStick.y = -v;
            break; // SDL's y runs down
        case SDL_CONTROLLER_AXIS_RIGHTX:
            pad.rightStick.x = v;
            break;
        case SDL_CONTROLLER_AXIS_RIGHTY:
            pad.rightStick.y = -v;
            break;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
            // Triggers are analogue in SDL but buttons here: a raw value of 16384 (just above 0.5)
            // counts as pressed, 16383 does not.
            pad.Set(GamepadButton::LeftTrigger, v > 0.5f);
            break;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
            pad.Set(GamepadButton::RightTrigger, v > 0.5f);
            break;
        default:
            break;
        }
        return true;
    }
    default:
        return false;
    }
}

// Calls SDL only when the state changes, so moving the focus from one field straight to another
// leaves text input running.
void UiSdlInput::Update() {
    const bool want = m_ui.textInputActive();
    if (want == m_textOn) return;
    m_textOn = want;
    if (want)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

} // namespace propyard
