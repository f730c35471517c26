// SDL events into the engine's Input, without a display.
#include <gtest/gtest.h>
#include <SDL.h>
#include "platform/engine/window/SdlInput.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// Feeds hand-built SDL events through SdlInput and checks what Input then reports, so no window is
// opened. Feed joins the two with a fixed PointerMapping, and its helpers each build one event and
// pass it to Handle at once. A test calls Frame before the events of each frame, because down, up,
// movement and touch phases are judged per frame.
struct Feed {
    Input input;
    // Built from input, so input has to stay declared above it: members are initialised in
    // declaration order.
    SdlInput sdl{input};
    PointerMapping map;
    Feed() {
        // The three sizes must agree: 640x360 window points at 2 pixels per point make the
        // 1280x720 screen.
        map.windowWidth = 640;
        map.windowHeight = 360;
        map.screenWidth = 1280;
        map.screenHeight = 720;
        map.pixelsPerPoint = 2;
    }
    void Frame() {
        // Input opens the new frame first, so a release that sdl held back lands in that frame.
        input.BeginFrame(1.0f / 60.0f);
        sdl.BeginFrame();
    }
    void Key(SDL_Scancode sc, bool down, bool repeat = false) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = sc;
        e.key.repeat = repeat;
        EXPECT_TRUE(sdl.Handle(e, map));
    }
    void Button(uint8_t b, bool down, int x, int y, Uint32 which = 0) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = b;
        e.button.x = x;
        e.button.y = y;
        e.button.which = which;
        sdl.Handle(e, map);
    }
    void Motion(int x, int y, int dx, int dy) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        sdl.Handle(e, map);
    }
    // SDL gives finger positions as fractions of the window, from 0 to 1 with y downwards, unlike
    // the mouse's window points.
    void Finger(Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        sdl.Handle(e, map);
    }
};

} // namespace

TEST(SdlInput, KeysByPlaceAndQuickPressesLastOneFrame) {
    EXPECT_EQ(KeyFromScancode(SDL_SCANCODE_W), KeyCode::W);
    EXPECT_EQ(KeyFromScancode(SDL_SCANCODE_1), KeyCode::Alpha1);
    EXPECT_EQ(KeyFromScancode(SDL_SCANCODE_9), KeyCode::Alpha9);
    EXPECT_EQ(KeyFromScancode(SDL_SCANCODE_0), KeyCode::Alpha0);
    EXPECT_EQ(KeyFromScancode(SDL_SCANCODE_LSHIFT), KeyCode::LeftShift);
    EXPECT_EQ(KeyFromScancode(SDL_SCANCODE_F12), KeyCode::F12);
    // A key without a mapping gives None.
    EXPECT_EQ(KeyFromScancode(SDL_SCANCODE_MUTE), KeyCode::None);

    Feed f;
    f.Frame();
    f.Key(SDL_SCANCODE_W, true);
    EXPECT_TRUE(f.input.GetKeyDown("W"));
    EXPECT_FLOAT_EQ(f.input.GetAxisRaw("Vertical"), 1.0f);
    f.Frame();
    f.Key(SDL_SCANCODE_W, true, true); // auto-repeat changes nothing
    EXPECT_TRUE(f.input.GetKey(KeyCode::W));
    EXPECT_FALSE(f.input.GetKeyDown(KeyCode::W));
    f.Key(SDL_SCANCODE_W, false);
    EXPECT_TRUE(f.input.GetKeyUp(KeyCode::W));

    // A press and release within one frame: down during that frame, up in the next.
    f.Frame();
    f.Key(SDL_SCANCODE_2, true);
    f.Key(SDL_SCANCODE_2, false);
    EXPECT_TRUE(f.input.GetKeyDown("2"));
    f.Frame();
    EXPECT_TRUE(f.input.GetKeyUp("2"));
    EXPECT_FALSE(f.input.GetKey("2"));
}

TEST(SdlInput, MouseButtonsMovementPositionAndWheel) {
    Feed f;
    f.Frame();
    f.Button(SDL_BUTTON_RIGHT, true, 160, 90);
    EXPECT_TRUE(f.input.GetMouseButtonDown(1));
    // x is 160 * 2 = 320; y is flipped, 720 - 90 * 2 = 540.
    EXPECT_EQ(f.input.mousePosition(), (Vector2{320, 540})) << "screen pixels from the bottom left";
    f.Motion(320, 0, 3, -2);
    f.Motion(320, 0, 1, 0);
    // Movements within a frame add up: (3 + 1) * 2 = 8 across, and -(-2 + 0) * 2 = 4 up.
    EXPECT_EQ(f.input.mouseDelta(), (Vector2{8, 4})) << "drawable pixels, up is positive";
    EXPECT_FLOAT_EQ(f.input.GetAxis("Mouse X"), 8 * f.input.mouseSensitivity);
    EXPECT_EQ(f.input.mousePosition(), (Vector2{640, 720}));
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -1;
    wheel.wheel.preciseY = -1;
    f.sdl.Handle(wheel, f.map);
    EXPECT_FLOAT_EQ(f.input.GetAxis("Mouse ScrollWheel"), -0.1f);
    f.Frame();
    // Movement starts again from zero each frame, while a held button stays down.
    EXPECT_EQ(f.input.mouseDelta(), Vector2{});
    EXPECT_TRUE(f.input.GetMouseButton(1));
    // Mouse events that SDL makes from fingers are left out: fingers arrive as touches.
    f.Button(SDL_BUTTON_LEFT, true, 10, 10, SDL_TOUCH_MOUSEID);
    EXPECT_FALSE(f.input.GetMouseButton(0));
    // The right button is still held and no button-up event was sent, so only this call can let it
    // go.
    f.sdl.ReleaseAll();
    EXPECT_FALSE(f.input.GetMouseButton(1));
}

TEST(SdlInput, FingersGetSmallStableIdsInPixelsFromTheBottomLeft) {
    Feed f;
    f.Frame();
    f.Finger(SDL_FINGERDOWN, 9001, 0.25f, 0.25f);
    f.Finger(SDL_FINGERDOWN, 77, 0.75f, 0.5f);
    ASSERT_EQ(f.input.touchCount(), 2);
    EXPECT_EQ(f.input.GetTouch(0).fingerId, 0);
    EXPECT_EQ(f.input.GetTouch(0).position, (Vector2{320, 540}));
    EXPECT_EQ(f.input.GetTouch(1).fingerId, 1);
    f.Frame();
    f.Finger(SDL_FINGERMOTION, 9001, 0.3f, 0.25f);
    EXPECT_EQ(f.input.GetTouch(0).phase, TouchPhase::Moved);
    // (0.3 - 0.25) * 1280 = 64, with a tolerance because these fractions are not exact in floats.
    EXPECT_NEAR(f.input.GetTouch(0).deltaPosition.x, 64, 1e-3f);
    f.Finger(SDL_FINGERUP, 9001, 0.3f, 0.25f);
    EXPECT_EQ(f.input.GetTouch(0).phase, TouchPhase::Ended);
    f.Frame();
    ASSERT_EQ(f.input.touchCount(), 1);
    f.Finger(SDL_FINGERDOWN, 5, 0.5f, 0.5f);
    // Finger 77 keeps id 1 but is now at index 0, so the new finger is at index 1 with id 0. An
    // index is not an id.
    EXPECT_EQ(f.input.GetTouch(1).fingerId, 0) << "the freed number is taken again";

    // A tap within one frame is seen beginning, then ending in the next frame.
    f.Frame();
    f.Finger(SDL_FINGERDOWN, 6, 0.1f, 0.9f);
    f.Finger(SDL_FINGERUP, 6, 0.1f, 0.9f);
    const Touch* tap = nullptr;
    // Ids 0 and 1 are held by fingers 5 and 77, so the tap gets 2. It is looked up by id, not by
    // its place in the list.
    for (auto& t : f.input.touches())
        if (t.fingerId == 2) tap = &t;
    ASSERT_NE(tap, nullptr);
    EXPECT_EQ(tap->phase, TouchPhase::Began);
    f.Frame();
    bool ended = false;
    for (auto& t : f.input.touches()) ended |= t.fingerId == 2 && t.phase == TouchPhase::Ended;
    EXPECT_TRUE(ended);
}
