/*
 * Feeds hand-made SDL events to the UI's SDL adapter and checks where they end up: text in the
 * active input field, controller input in the gamepad state, mouse buttons refused.
 */
#include <gtest/gtest.h>
#include <SDL.h>
#include <cstring>
#include "platform/engine/ui/sdl/UiSdlInput.h"
#include "tests/ui/UiFixture.h"

using namespace propyard;
using namespace propyard::test;

TEST(SdlInput, TextReachesTheFocusedFieldAndControllersTheGamepad) {
    UiEngine e;
    auto& field = e.Widget<InputField>("Address", {0.5f, 0.5f}, {0, 0}, {600, 100});
    UiSdlInput sdl(e.ui);
    field.ActivateInputField();
    sdl.Update();
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    std::strcpy(t.text.text, "10.0.0.é");
    EXPECT_TRUE(sdl.Handle(t));
    // Typed text reaches the field when a frame runs, whereas the gamepad state below is read
    // without another step.
    e.StepFrames(1);
    EXPECT_EQ(field.text(), "10.0.0.é");

    SDL_Event b{};
    b.type = SDL_CONTROLLERBUTTONDOWN;
    b.cbutton.button = SDL_CONTROLLER_BUTTON_DPAD_LEFT;
    EXPECT_TRUE(sdl.Handle(b));
    SDL_Event a{};
    a.type = SDL_CONTROLLERAXISMOTION;
    a.caxis.axis = SDL_CONTROLLER_AXIS_LEFTY;
    // SDL's vertical axis is negative upwards and the gamepad's is positive, so -32768 must come
    // out as 1.
    a.caxis.value = -32768; // pushed up
    sdl.Handle(a);
    a.caxis.axis = SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    a.caxis.value = 30000;
    sdl.Handle(a);
    EXPECT_TRUE(e.ui.gamepad().Get(GamepadButton::DpadLeft));
    EXPECT_TRUE(e.ui.gamepad().Get(GamepadButton::RightTrigger));
    EXPECT_FLOAT_EQ(e.ui.gamepad().leftStick.y, 1);
    SDL_Event m{};
    m.type = SDL_MOUSEBUTTONDOWN; // left to the engine's input
    EXPECT_FALSE(sdl.Handle(m));
}
