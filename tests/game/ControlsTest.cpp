// The input layer in the real scenes: every control takes a press where it is drawn, whatever the
// order of its canvas and the touch overlay's.
#include "platform/engine/ui/Ui.h"
#include "platform/touch.h"
#include "tests/support/GameWorld.h"
#include <gtest/gtest.h>

using namespace propyard;
using namespace propyard::test;

namespace {

constexpr float kDt = 1.0f / 60.0f;

// Whether `o` is `ancestor` or lies below it.
bool Within(const SceneObject* o, const SceneObject* ancestor) {
    for (; o; o = o->transform().parent() ? &o->transform().parent()->object() : nullptr)
        if (o == ancestor) return true;
    return false;
}

// The controls a player can work on the screen now: interactable widgets and live touch controls.
std::vector<UiElement*> LiveControls(Engine& e) {
    std::vector<UiElement*> out;
    TouchKit* kit = FindTouch(e);
    for (UiElement* el : FindUi(e)->VisibleElements()) {
        if (auto* s = dynamic_cast<Selectable*>(el)) {
            if (s->IsInteractable()) out.push_back(el);
        } else if (auto* b = dynamic_cast<TouchButton*>(el)) {
            if (b->registered() && kit && kit->controlsInteractable()) out.push_back(el);
        } else if (dynamic_cast<TouchJoystick*>(el)) {
            out.push_back(el);
        }
    }
    return out;
}

} // namespace

// A press at the centre of every live control of every scene reaches that control (not the look pad
// stretched over the screen, nor another canvas), on a desktop window and on a phone's screen.
TEST(Controls, EveryControlOfEverySceneTakesAPressWhereItIsDrawn) {
    for (Vector2 screen : {Vector2{1280, 720}, Vector2{2400, 1080}}) {
        for (const char* scene : {"menu", "sandbox", "lab", "settings"}) {
            SCOPED_TRACE(std::string(scene) + " at " + std::to_string(int(screen.x)));
            GameWorld w(TestConfig(), int(screen.x), int(screen.y));
            std::string error;
            ASSERT_TRUE(w.scenes().LoadBuildList(error)) << error;
            ASSERT_TRUE(w.Load(scene));
            w.StepFrames(3, kDt);
            UiModule& ui = *FindUi(w);
            const auto controls = LiveControls(w);
            EXPECT_FALSE(controls.empty());
            for (UiElement* c : controls) {
                const Vector2 at = RectCentre(c->screenRect());
                UiElement* hit = ui.Raycast(at);
                EXPECT_TRUE(hit && Within(&hit->object(), &c->object()))
                    << c->object().Path() << " at (" << at.x << ", " << at.y << ") is covered by "
                    << (hit ? hit->object().Path() : std::string("nothing"));
            }
            w.CheckLog();
        }
    }
}
