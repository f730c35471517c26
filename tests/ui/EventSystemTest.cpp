/*
 * Drives selection, presses and clicks through keys, gamepad, touches and the mouse cursor, on one
 * small grid of widgets. Each test feeds input, lets the engine run frames, and then compares the
 * selected object's name and the list of clicked names. Input only takes effect when a frame runs,
 * so the order of steps and checks matters.
 */
#include <gtest/gtest.h>
#include "tests/ui/UiFixture.h"

using namespace propyard;
using namespace propyard::test;

namespace {
// A 2 x 2 grid of buttons plus a slider below them:
//   A B
//   C D
//   [slider]
struct Grid : UiEngine {
    Button *a, *b, *c, *d;
    Slider* s;
    std::vector<std::string> clicks;
    Grid() {
        a = &Widget<Button>("A", {0.5f, 0.5f}, {-200, 200}, {200, 100});
        b = &Widget<Button>("B", {0.5f, 0.5f}, {200, 200}, {200, 100});
        c = &Widget<Button>("C", {0.5f, 0.5f}, {-200, 0}, {200, 100});
        d = &Widget<Button>("D", {0.5f, 0.5f}, {200, 0}, {200, 100});
        s = &Widget<Slider>("S", {0.5f, 0.5f}, {0, -200}, {600, 60});
        s->maxValue = 1;
        // The listeners keep this and the button pointer, so a Grid has to stay where it was
        // constructed.
        for (Button* x : {a, b, c, d})
            x->onClick.AddListener([this, x] { clicks.push_back(x->name()); });
    }
    std::string selected() const {
        SceneObject* o = events->currentSelection();
        return o ? o->name() : "none";
    }
};
} // namespace

TEST(EventSystem, SelectFromCodeAndNavigateWithKeys) {
    Grid g;
    g.StepFrames(1);
    EXPECT_EQ(g.selected(), "none");
    g.Key(KeyCode::DownArrow); // nothing selected: the first selectable
    EXPECT_EQ(g.selected(), "A");
    g.b->Select();
    EXPECT_TRUE(g.b->isSelected());
    EXPECT_EQ(g.b->state(), SelectionState::Selected);
    struct Step {
        KeyCode key;
        const char* want;
    };
    // Starts from B. The second RightArrow finds nothing right of D and stays there. C and D are
    // equally far from the slider, so UpArrow from S is a tie, and C, created first, is expected
    // to win.
    const Step steps[] = {{KeyCode::LeftArrow, "A"},  {KeyCode::DownArrow, "C"}, {KeyCode::RightArrow, "D"},
                          {KeyCode::RightArrow, "D"}, {KeyCode::DownArrow, "S"}, {KeyCode::UpArrow, "C"}};
    for (const Step& s : steps) {
        g.Key(s.key);
        EXPECT_EQ(g.selected(), s.want) << KeyName(s.key);
    }
    g.Key(KeyCode::Return);
    EXPECT_EQ(g.clicks, (std::vector<std::string>{"C"}));
    EXPECT_FALSE(g.events->selectedByPointer());
    // A selected slider takes left and right for its value.
    g.s->Select();
    g.Key(KeyCode::RightArrow);
    // Two presses move the value to 0.2 on a slider whose maximum is 1, and the selection stays on
    // S instead of moving sideways.
    g.Key(KeyCode::RightArrow);
    EXPECT_EQ(g.selected(), "S");
    EXPECT_NEAR(g.s->value(), 0.2f, 1e-5f);
    // Not interactable widgets are skipped.
    g.c->interactable = false;
    // From S this went to C before; with C out of the running, D is the one left above.
    g.Key(KeyCode::UpArrow);
    EXPECT_EQ(g.selected(), "D");
}

TEST(EventSystem, GamepadNavigatesAndSubmits) {
    Grid g;
    g.a->Select();
    // Holds the button for one frame and releases it for another, so that every call counts as a
    // fresh press.
    auto press = [&](GamepadButton b) {
        g.ui.gamepad().Set(b, true);
        g.StepFrames(1);
        g.ui.gamepad().Set(b, false);
        g.StepFrames(1);
    };
    press(GamepadButton::DpadRight);
    press(GamepadButton::A);
    EXPECT_EQ(g.selected(), "B");
    EXPECT_EQ(g.clicks, (std::vector<std::string>{"B"}));
    // Holding the stick repeats steps after the delay.
    g.ui.gamepad().leftStick = {0, -1};
    g.StepFrames(1);
    EXPECT_EQ(g.selected(), "D");
    // Sixty frames leave time for the delay and for repeats. S is the lowest widget, so further
    // downward steps have nowhere to go.
    g.StepFrames(60);
    EXPECT_EQ(g.selected(), "S");
}

TEST(EventSystem, PressesSelectAndSeveralFingersPressAtOnce) {
    Grid g;
    std::vector<std::string> history;
    SceneObject* last = nullptr;
    // Records changes only: last starts as null, so having no selection at first adds no entry,
    // and "none" appears only once a selection is lost.
    auto track = [&] {
        SceneObject* now = g.events->currentSelection();
        if (now != last) history.push_back(now ? now->name() : "none");
        last = now;
    };
    // The screen centre is (960, 540), so A, placed at (-200, 200) from it, is hit at (760, 740).
    g.Frame([](Input& in) { in.TouchDown(1, {760, 740}); }); // A
    track();
    g.Frame([](Input& in) { in.TouchDown(2, {1160, 740}); }); // B, while A is still held
    track();
    EXPECT_TRUE(g.a->isPressed());
    EXPECT_TRUE(g.b->isPressed());
    EXPECT_TRUE(g.events->selectedByPointer()); // no focus ring for a finger's selection
    g.Frame([](Input& in) {
        in.TouchUp(1);
        in.TouchUp(2);
    });
    EXPECT_EQ(g.clicks, (std::vector<std::string>{"A", "B"}));
    g.Frame([](Input& in) { in.TouchDown(3, {10, 10}); }); // on nothing: the selection clears
    track();
    EXPECT_EQ(history, (std::vector<std::string>{"A", "B", "none"}));
    // A finger dropped without an end (focus lost) releases its widget.
    g.Frame([](Input& in) { in.TouchDown(5, {760, 540}); });
    EXPECT_TRUE(g.c->isPressed());
    g.Frame([](Input& in) { in.ReleaseAll(); });
    // The release is checked one frame after the touches were dropped.
    g.StepFrames(1);
    EXPECT_FALSE(g.c->isPressed());
}

TEST(EventSystem, ALockedCursorDoesNotClick) {
    Grid g;
    g.input().SetCursorLocked(true);
    g.Click({760, 740});
    EXPECT_TRUE(g.clicks.empty());
    g.input().SetCursorLocked(false);
    // The same click at the same point now counts, which shows that the lock, not the position,
    // held back the first one.
    g.Click({760, 740});
    EXPECT_EQ(g.clicks, (std::vector<std::string>{"A"}));
}

TEST(EventSystem, ASecondEventSystemWarnsAndTheFirstStaysCurrent) {
    UiEngine e;
    auto& second = e.scene().CreateObject("Second").AddComponent<EventSystem>();
    EXPECT_EQ(e.Claim(LogLevel::Warning, "a second EventSystem"), 1);
    EXPECT_EQ(EventSystem::Current(e), e.events);
    // Disabling the first hands the current role to the second, which was registered all along
    // despite the warning.
    e.events->SetEnabled(false);
    EXPECT_EQ(EventSystem::Current(e), &second);
}
