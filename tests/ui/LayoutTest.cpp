#include <gtest/gtest.h>
#include "tests/ui/UiFixture.h"

using namespace propyard;
using namespace propyard::test;

TEST(Layout, CanvasScaleFitsPhonesAndDesktop) {
    struct Case {
        Vector2 screen, reference;
        float match, scale;
    };
    const Case cases[] = {
        {{1920, 1080}, {1920, 1080}, 0.5f, 1.0f},
        {{3840, 2160}, {1920, 1080}, 0.5f, 2.0f},
        {{1080, 1920}, {1920, 1080}, 0.0f, 0.5625f}, // portrait phone, width matched
        {{1080, 1920}, {1920, 1080}, 1.0f, 1920.0f / 1080.0f},
        {{1080, 1920}, {1920, 1080}, 0.5f, 1.0f}, // geometric mean of both ratios
        {{1280, 720}, {1920, 1080}, 0.5f, 2.0f / 3.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CanvasScale(c.screen, c.reference, c.match), c.scale, 1e-4f);
    // Expand: the whole reference area, turned to the screen's orientation, fits on every shape.
    const struct {
        Vector2 screen;
        float scale;
    } expand[] = {{{1920, 1080}, 1},     {{2400, 1080}, 1},    {{1920, 1200}, 1},          {{1440, 1080}, 0.75f},
                  {{2560, 1600}, 4.0f / 3}, {{1280, 720}, 2.0f / 3}, {{1080, 2400}, 1}, {{1536, 2048}, 2048.0f / 1920}};
    for (auto c : expand)
        EXPECT_NEAR(CanvasScale(c.screen, {1920, 1080}, 0.5f, CanvasScaleMode::Expand), c.scale, 1e-4f)
            << c.screen.x << " x " << c.screen.y;
}

TEST(Layout, AnchorsPivotsAndStretching) {
    const Rect parent{100, 50, 800, 400};
    struct Case {
        const char* what;
        Vector2 amin, amax, pivot, pos, size;
        float scale;
        Rect want;
    };
    const Case cases[] = {
        {"centred box", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 60}, 1, {450, 220, 100, 60}},
        {"bottom-left corner, pivot at its corner",
         {0, 0},
         {0, 0},
         {0, 0},
         {10, 20},
         {100, 60},
         1,
         {110, 70, 100, 60}},
        {"top-right corner, scaled", {1, 1}, {1, 1}, {1, 1}, {-10, -10}, {100, 60}, 2, {680, 310, 200, 120}},
        {"stretched with an inset", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-40, -40}, 1, {120, 70, 760, 360}},
        {"stretched across the bottom", {0, 0}, {1, 0}, {0.5f, 0}, {0, 0}, {0, 80}, 1, {100, 50, 800, 80}},
    };
    for (const Case& c : cases) {
        Rect r = LayoutRect(parent, c.scale, c.amin, c.amax, c.pivot, c.pos, c.size);
        EXPECT_EQ(r, c.want) << c.what;
    }
}

TEST(Layout, NestedRectanglesFollowTheScreenInBothOrientations) {
    UiEngine e({1920, 1080});
    SceneObject& panel = e.Box("Panel", {1, 0}, {-200, 200}, {300, 300});
    SceneObject& inner = e.Box("Inner", {0, 0}, {0, 0}, {0, 0}, &panel);
    inner.GetComponent<RectTransform>()->Stretch(10);
    EXPECT_EQ(panel.GetComponent<RectTransform>()->ScreenRect(), (Rect{1570, 50, 300, 300}));
    EXPECT_EQ(inner.GetComponent<RectTransform>()->ScreenRect(), (Rect{1580, 60, 280, 280}));
    // The same layout on a portrait phone stays inside the screen, anchored to the bottom right.
    e.ui.SetScreenSize({1080, 1920});
    Rect r = panel.GetComponent<RectTransform>()->ScreenRect();
    EXPECT_NEAR(r.x + r.width, 1080 - 50, 1e-3f);
    EXPECT_NEAR(r.y, 50, 1e-3f);
}

TEST(Layout, RaycastFindsTheTopmostTargetAndRespectsGroups) {
    UiEngine e;
    SceneObject& back = e.Box("Back", {0.5f, 0.5f}, {0, 0}, {400, 400});
    back.AddComponent<UiImage>();
    SceneObject& front = e.Box("Front", {0.5f, 0.5f}, {0, 0}, {200, 200});
    front.AddComponent<UiImage>();
    SceneObject& label = e.Box("Label", {0.5f, 0.5f}, {0, 0}, {100, 100});
    label.AddComponent<Text>().text = "not a target";
    const Vector2 centre{960, 540};
    EXPECT_EQ(e.ui.Raycast(centre), front.GetComponent<UiImage>());
    EXPECT_EQ(e.ui.Raycast({960 + 150, 540}), back.GetComponent<UiImage>());
    EXPECT_EQ(e.ui.Raycast({10, 10}), nullptr);

    auto& group = front.AddComponent<CanvasGroup>();
    group.blocksRaycasts = false;
    EXPECT_EQ(e.ui.Raycast(centre), back.GetComponent<UiImage>());
    group.blocksRaycasts = true;
    group.alpha = 0; // faded out: neither drawn nor hit
    EXPECT_EQ(e.ui.Raycast(centre), back.GetComponent<UiImage>());
    front.SetActive(false);
    group.alpha = 1;
    EXPECT_EQ(e.ui.Raycast(centre), back.GetComponent<UiImage>());
    // A higher sorting order puts a second canvas on top.
    SceneObject& top = e.scene().CreateObject("Top");
    top.AddComponent<Canvas>().sortingOrder = 5;
    SceneObject& cover = e.scene().CreateObject("Cover", &top.transform());
    cover.AddComponent<RectTransform>().Stretch();
    cover.AddComponent<UiImage>();
    e.canvas->sortingOrder = 1;
    EXPECT_EQ(e.ui.Raycast(centre), cover.GetComponent<UiImage>());
}

// The module lays rectangles out top-down while it walks a canvas; what it draws and hits must be what
// RectTransform::ScreenRect works out upwards, through every shape of tree: a scaled canvas, a layout
// group placing its children, an object without a RectTransform in the chain, a canvas nested in
// another (with and without a RectTransform of its own) and an element without a RectTransform.
TEST(Layout, DrawnAndHitRectanglesAreTheScreenRectangles) {
    UiEngine e({1280, 720}, {1920, 1080}); // canvas scale 2/3
    SceneObject& panel = e.Box("Panel", {1, 0}, {-300, 200}, {500, 600});
    auto& column = panel.AddComponent<VerticalLayoutGroup>();
    column.padding.top = 20;
    column.spacing = 10;
    SceneObject& first = e.Box("First", {0.5f, 0.5f}, {0, 0}, {200, 80}, &panel);
    SceneObject& second = e.Box("Second", {0.5f, 0.5f}, {0, 0}, {200, 80}, &panel);
    SceneObject& bare = e.scene().CreateObject("Bare", &second.transform()); // no RectTransform
    SceneObject& deep = e.Box("Deep", {0, 0}, {10, 10}, {60, 30}, &bare);
    SceneObject& nested = e.Box("Nested", {0.5f, 0.5f}, {0, 0}, {100, 100}, &first);
    nested.AddComponent<Canvas>().referenceResolution = {1280, 720}; // scale 1, fills the screen
    SceneObject& inner = e.Box("Inner Box", {0, 1}, {40, -40}, {80, 80}, &nested);
    SceneObject& bareCanvas = e.scene().CreateObject("Bare Canvas", &second.transform());
    bareCanvas.AddComponent<Canvas>().referenceResolution = {640, 360}; // scale 2, no rectangle of its own
    SceneObject& underBare = e.Box("Under Bare", {1, 1}, {-10, -10}, {20, 10}, &bareCanvas);
    SceneObject& loose = e.scene().CreateObject("Loose", &panel.transform());
    loose.AddComponent<Text>().text = "loose";

    const std::vector<SceneObject*> targets = {&panel, &first, &second, &deep, &inner, &underBare};
    for (SceneObject* o : targets) o->AddComponent<UiImage>();
    std::vector<SceneObject*> labelled = targets;
    labelled.push_back(&nested);
    for (SceneObject* o : labelled) o->AddComponent<Text>().text = o->name();
    e.StepFrames(1);
    const UiFrameRecord& drawn = e.ui.lastFrame();
    for (SceneObject* o : labelled) {
        SCOPED_TRACE(o->name());
        const auto* t = drawn.FindText(o->name());
        ASSERT_NE(t, nullptr);
        const Rect want = o->GetComponent<RectTransform>()->ScreenRect();
        EXPECT_EQ(t->rect, want);
        EXPECT_FLOAT_EQ(t->size, 32 * o->GetComponent<Text>()->canvasScale());
    }
    for (SceneObject* o : targets) {
        SCOPED_TRACE(o->name());
        EXPECT_EQ(e.ui.Raycast(RectCentre(o->GetComponent<RectTransform>()->ScreenRect())), o->GetComponent<UiImage>());
    }
    // The layout group moved its children down the panel before they were laid out.
    EXPECT_LT(second.GetComponent<RectTransform>()->ScreenRect().y, first.GetComponent<RectTransform>()->ScreenRect().y);
    const auto* t = drawn.FindText("loose");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rect, Rect{});
}
