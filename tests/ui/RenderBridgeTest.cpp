// Built when the render module is part of the tree.
#include <gtest/gtest.h>
#include "platform/engine/render/null/NullRenderer.h"
#include "platform/engine/ui/render/UiRenderBridge.h"
#include "tests/ui/UiFixture.h"

using namespace propyard;
using namespace propyard::test;

// Uses a bare TestEngine, so renderer, UI and canvas are installed by hand in the order the
// connection needs.
TEST(RenderBridge, TheUiFollowsTheScreenAndIsBuiltByTheOverlayHook) {
    TestEngine e;
    EXPECT_EQ(ConnectUiToRenderer(e), nullptr); // nothing to connect yet
    Renderer& r = InstallNullRenderer(e);
    UiModule& ui = InstallUi(e);
    ASSERT_NE(ConnectUiToRenderer(e), nullptr);
    // Connecting again returns the existing bridge instead of making another.
    EXPECT_EQ(ConnectUiToRenderer(e), ConnectUiToRenderer(e));
    // The UI is never told this size directly; it has to arrive through the bridge.
    r.screen().SetResolution(1080, 2400, true);
    SceneObject& c = e.scene().CreateObject("Canvas");
    c.AddComponent<Canvas>();
    c.AddComponent<RectTransform>();
    SceneObject& t = e.scene().CreateObject("Title", &c.transform());
    t.AddComponent<RectTransform>().Place({0.5f, 1}, {0, -50}, {600, 100});
    t.AddComponent<Text>().text = "hello";
    e.StepFrames(2);
    EXPECT_EQ(ui.screenSize(), (Vector2{1080, 2400}));
    // Two steps give frame number 1, counted from 0, so each step built the UI exactly once.
    EXPECT_EQ(ui.lastFrame().frame, 1);
    ASSERT_NE(ui.lastFrame().FindText("hello"), nullptr);
}
