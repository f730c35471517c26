// The input layer in the real scenes: every control takes a press where it is drawn, whatever the
// order of its canvas and the touch overlay's.
#include "platform/engine/host/ScriptedInput.h"
#include "platform/engine/ui/Ui.h"
#include "platform/touch.h"
#include "player/controller/Controller.h"
#include "player/controller/PauseMenu.h"
#include "player/equipment/WeaponManager.h"
#include "player/weapon/Weapon.h"
#include "tests/character/InputFeed.h"
#include "tests/support/GameWorld.h"
#include <cmath>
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

namespace {

// A scene driven by a script, frame by frame.
struct Scripted {
    GameWorld w;
    Scripted(const char* scene, std::string_view script, int width = 1280, int height = 720)
        : w(TestConfig(), width, height) {
        std::vector<InputCommand> commands;
        std::string error;
        EXPECT_TRUE(ParseInputScript(script, commands, error)) << error;
        w.AddModule(std::make_unique<ScriptedInput>(w, std::move(commands)));
        EXPECT_TRUE(w.scenes().LoadBuildList(error)) << error;
        EXPECT_TRUE(w.Load(scene));
    }
    // Runs until the engine's frame counter reaches `frame` (the script's clock).
    void Until(int frame) {
        while (w.time().frameCount() < frame)
            w.StepFrames(1, kDt);
    }
    SceneObject& Named(std::string_view path) {
        SceneObject* o = w.scene().Find(path);
        EXPECT_NE(o, nullptr) << path;
        return *o;
    }
};

} // namespace

// On a desktop the first left click in the game view captures the mouse (and neither looks nor
// fires); then the left button fires. Escape frees it (and pauses), Resume takes it again, M frees
// it. A click on a control works the control and leaves the cursor free; the menu has no view to
// capture the mouse for.
TEST(Controls, AClickInTheViewCapturesTheMouseAndEscapeOrMFreesIt) {
    Scripted s("sandbox", R"(
        5  pointer 640 300
        6  mouse 0 down
        8  mouse 0 up
        20 mouse 0 down
        22 mouse 0 up
        40 key Escape down
        41 key Escape up
        60 key M down
        61 key M up
    )");
    s.Until(3);
    ASSERT_EQ(FindUi(s.w)->Raycast({640, 300})->object().name(), "Look Pad") << "free screen";
    Controller& player = *Controller::Instance(s.w);
    Weapon& pistol = *player.weaponManager->CurrentWeapon();
    const int clip = pistol.ClipContent();
    const float yaw = player.m_HorizontalAngle;
    s.Until(10);
    EXPECT_TRUE(s.w.input().cursorLocked()) << "captured";
    EXPECT_EQ(pistol.ClipContent(), clip) << "the capturing click does not fire";
    EXPECT_EQ(player.m_HorizontalAngle, yaw);
    s.Until(30);
    EXPECT_EQ(pistol.ClipContent(), clip - 1) << "the next click fires";
    s.Until(45);
    EXPECT_FALSE(s.w.input().cursorLocked()) << "Escape frees the mouse";
    PauseMenu* pause = s.w.scene().FindObjectOfType<PauseMenu>();
    ASSERT_TRUE(pause && pause->isPaused);
    pause->Resume();
    s.Until(50);
    EXPECT_TRUE(s.w.input().cursorLocked()) << "resuming takes it again";
    s.Until(65);
    EXPECT_FALSE(s.w.input().cursorLocked()) << "M frees it";
    s.w.CheckLog();
}

TEST(Controls, AClickOnAControlOrInTheMenuLeavesTheMouseFree) {
    Scripted s("sandbox", "");
    s.Until(3);
    const Vector2 crate = RectCentre(s.Named("Sandbox HUD/Spawn Crate").GetComponent<RectTransform>()->ScreenRect());
    const size_t objects = s.w.scene().objectCount();
    s.w.input().SetMousePosition(crate);
    s.w.input().SetMouseButton(0, true);
    s.w.StepFrames(2, kDt);
    s.w.input().SetMouseButton(0, false);
    s.w.StepFrames(2, kDt);
    EXPECT_FALSE(s.w.input().cursorLocked());
    EXPECT_GT(s.w.scene().objectCount(), objects) << "CRATE spawned a crate";

    ASSERT_TRUE(s.w.Load("menu"));
    s.w.StepFrames(2, kDt);
    s.w.input().SetMousePosition({30, 30});
    s.w.input().SetMouseButton(0, true);
    s.w.StepFrames(2, kDt);
    s.w.input().SetMouseButton(0, false);
    s.w.StepFrames(2, kDt);
    EXPECT_FALSE(s.w.input().cursorLocked());
    s.w.CheckLog();
}

// Values that are not finite, from a faulty driver, never reach the player: the view and the body
// stay where they were (they used to turn non-finite for the rest of the run).
TEST(Controls, InputThatIsNotFiniteLeavesThePlayerWhereItWas) {
    Scripted s("sandbox", "");
    InputFeed& feed = InputFeed::Install(s.w);
    s.Until(5);
    Controller& player = *Controller::Instance(s.w);
    const float nan = std::nanf(""), inf = INFINITY;
    const Vector3 at = player.transform().position();
    const float yaw = player.m_HorizontalAngle;
    feed.Next([=](Input& in) {
        in.TouchDown(4, {640, 300});
        in.SetCursorLocked(true);
        in.AddMouseDelta({nan, 3});
        in.OverrideAxis("Horizontal", inf);
    });
    s.w.StepFrames(1, kDt);
    feed.Next([=](Input& in) {
        in.TouchMove(4, {nan, inf});
        in.SetMousePosition({inf, nan});
        in.AddScroll(nan);
    });
    s.w.StepFrames(1, kDt);
    feed.Next([](Input& in) { in.TouchUp(4); });
    s.w.StepFrames(30, kDt);
    for (Transform* t = &player.transform(); t; t = t->children().empty() ? nullptr : t->children().front()) {
        const Vector3 p = t->position();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << t->object().Path();
    }
    EXPECT_EQ(player.m_HorizontalAngle, yaw);
    EXPECT_NEAR((player.transform().position() - at).magnitude(), 0, 0.05f);
    s.w.CheckLog();
}
