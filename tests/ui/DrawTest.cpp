/*
 * Checks what the UI puts into a frame from two sides: the record of the last frame, which can be
 * searched for a text, and the ImGui draw data handed to a drawer. An overlay component and a few
 * canvas widgets supply the content; stepping the engine builds the frames the assertions read.
 * The second test runs two engines in turn beside a foreign ImGui context.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include "tests/ui/UiFixture.h"

using namespace propyard;
using namespace propyard::test;

namespace {
struct FrameLabel : Component {
    void OnOverlay() override {
        GuiStyle style;
        style.alignment = UiTextAnchor::UpperRight;
        style.fontSize = 72;
        style.normalTextColor = Color::yellow();
        style.fontStyle = FontStyle::Bold;
        Gui::Label(*this, {0, 0, Gui::ScreenWidth(*this), 72}, "16.7 ms (60 fps)", style);
    }
};

struct CountingDrawer : UiDrawer {
    int frames = 0, commands = 0;
    void Draw(const ImDrawData& d) override {
        ++frames;
        for (int i = 0; i < d.CmdListsCount; ++i)
            commands += d.CmdLists[i]->CmdBuffer.Size;
    }
};
} // namespace

TEST(Drawing, OverlayLabelsAndWidgetsAreDrawnEachFrame) {
    UiEngine e({1080, 2400});
    e.scene().CreateObject("Fps").AddComponent<FrameLabel>();
    SceneObject& title = e.Box("Title", {0.5f, 1}, {0, -100}, {600, 100});
    auto& text = title.AddComponent<Text>();
    text.text = "Propyard";
    text.alignment = UiTextAnchor::MiddleCenter;
    SceneObject& hidden = e.Box("Hidden", {0.5f, 0.5f}, {0, 0}, {100, 100});
    hidden.AddComponent<Text>().text = "faded";
    // The alpha belongs to the group, not the text, yet it must keep the text out of the record
    // altogether.
    hidden.AddComponent<CanvasGroup>().alpha = 0;
    CountingDrawer drawer;
    e.ui.SetDrawer(&drawer);
    e.StepFrames(2);
    const UiFrameRecord& f = e.ui.lastFrame();
    // Frames count from 0: after two steps the last one is number 1, while the drawer has been
    // called twice.
    EXPECT_EQ(f.frame, 1);
    EXPECT_EQ(drawer.frames, 2);
    EXPECT_GT(drawer.commands, 0);
    EXPECT_GT(f.vertices, 0);
    // The label spans the top of the screen (overlay coordinates run from the top left).
    const auto* label = f.FindText("16.7 ms");
    ASSERT_NE(label, nullptr);
    // Recorded rectangles run from the bottom left, so a 72 high label at overlay y 0 lands at
    // 2400 - 72 = 2328.
    EXPECT_EQ(label->rect, (Rect{0, 2400 - 72, 1080, 72}));
    EXPECT_EQ(label->size, 72);
    EXPECT_EQ(label->anchor, UiTextAnchor::UpperRight);
    EXPECT_EQ(label->style, FontStyle::Bold);
    EXPECT_EQ(label->color, Color::yellow());
    ASSERT_NE(f.FindText("Propyard"), nullptr);
    EXPECT_EQ(f.FindText("faded"), nullptr);
    // Labels last one frame.
    e.scene().Destroy(*e.scene().Find("Fps"));
    e.StepFrames(2);
    EXPECT_EQ(e.ui.lastFrame().FindText("16.7 ms"), nullptr);
}

TEST(Drawing, EachEngineHasItsOwnContextAndLeavesTheCurrentOneAlone) {
    UiEngine first, second({800, 600});
    ImGuiContext* outside = ImGui::CreateContext();
    ImGui::SetCurrentContext(outside);
    first.StepFrames(1);
    second.StepFrames(1);
    // The steps interleave: first ends on frame 1 and second on frame 0, so neither advances the
    // other's count.
    first.StepFrames(1);
    EXPECT_EQ(ImGui::GetCurrentContext(), outside);
    EXPECT_EQ(first.ui.lastFrame().frame, 1);
    EXPECT_EQ(second.ui.lastFrame().frame, 0);
    ImGui::DestroyContext(outside);
}
