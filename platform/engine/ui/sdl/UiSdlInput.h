#pragma once
// What the UI needs from SDL beyond the engine's Input: typed text for input fields (SDL's text input,
// which also brings up the on-screen keyboard on a phone while a field is focused) and game
// controllers (buttons and sticks into UiModule::gamepad(), for menus and the touch kit's key map).
// Hand it every SDL event (the window's event listener) and call Update() once per frame.
//
//   UiSdlInput sdlUi(ui);
//   window.AddEventListener([&](const SDL_Event& e) { return sdlUi.Handle(e); });
#include "platform/engine/ui/UiModule.h"

union SDL_Event;

namespace propyard {

class UiSdlInput {
public:
    // Starts SDL's game-controller subsystem (controllers already plugged in are opened).
    explicit UiSdlInput(UiModule& ui);
    ~UiSdlInput();
    UiSdlInput(const UiSdlInput&) = delete;
    UiSdlInput& operator=(const UiSdlInput&) = delete;

    // True for events that are the UI's alone (text, controllers); pointer and key events are left to
    // the engine's Input, which the widgets and the kit read.
    bool Handle(const SDL_Event& e);
    // Text input follows the focused field.
    void Update();

private:
    void Open(int deviceIndex);
    UiModule& m_ui;
    bool m_controllers = false;
    bool m_textOn = false;
};

} // namespace propyard
