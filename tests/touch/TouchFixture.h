#pragma once
// A screen of on-screen controls for the kit's tests: 1920 x 1080 pixels, one canvas unit per pixel.
//   look pad   the whole screen, behind everything
//   joystick   centre (250, 250), 300 x 300
//   "Fire"     centre (1670, 250), 200 x 200, does not block the touch pad
//   "Jump"     centre (1670, 500), 160 x 160, blocks it
#include "platform/touch.h"
#include "tests/ui/UiFixture.h"

namespace propyard::test {

struct TouchEngine : UiEngine {
    TouchKit& kit;
    TouchPad* pad;
    TouchJoystick* stick;
    TouchButton *fire, *jump;
    static constexpr Vector2 kStick{250, 250}, kFire{1670, 250}, kJump{1670, 500};

    TouchEngine() : kit(InstallTouch(*this)) {
        SceneObject& p = Box("LookPad", {0, 0}, {0, 0}, {0, 0});
        p.GetComponent<RectTransform>()->Stretch();
        pad = &p.AddComponent<TouchPad>();
        stick = &Box("Joystick", {0, 0}, {250, 250}, {300, 300}).AddComponent<TouchJoystick>();
        fire = &AddButton("Fire", {1, 0}, {-250, 250}, {200, 200});
        fire->blocksTouchPad = false;
        jump = &AddButton("Jump", {1, 0}, {-250, 500}, {160, 160});
    }
    TouchButton& AddButton(const char* name, Vector2 anchor, Vector2 pos, Vector2 size) {
        SceneObject& o = Box(name, anchor, pos, size);
        o.SetActive(false); // a button registers when created: its name comes first
        auto& b = o.AddComponent<TouchButton>();
        b.buttonName = name;
        o.SetActive(true);
        return b;
    }
    void Touch(int id, const char* what, Vector2 p = {}) {
        std::string w = what;
        Frame([=](Input& in) {
            if (w == "down")
                in.TouchDown(id, p);
            else if (w == "move")
                in.TouchMove(id, p);
            else
                in.TouchUp(id);
        });
    }
};

} // namespace propyard::test
