/*
 * Drives the UI widgets through whole frames and checks the values and events that come out. Input
 * is queued in a feed module and applied at the start of the next frame, so a click takes two
 * frames: one with the button down and one with it up. Some tests build their widgets in code
 * through UiEngine; others load scene or template JSON from a temporary directory into a plain
 * TestEngine and add the feed and the UI themselves. The last test also draws images straight into
 * a recording painter, to see a colour without a renderer. Screens are 1920 x 1080 with y counted
 * upwards, and the expected positions take one canvas unit as one pixel.
 */
#include <gtest/gtest.h>
#include "platform/engine/core/Reflect.h"
#include "tests/ui/UiFixture.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// Receives widget events bound in data.
struct Receiver : Component {
    // Each entry is one event received, so the length shows how often it was raised as well as
    // with what.
    std::vector<int> indices;
    std::vector<std::string> calls;
    // Bound in the scene without an "arg", so it is passed the event's own value, the chosen
    // index. Note is bound with a fixed "arg" and gets that text instead.
    void Choose(int i) { indices.push_back(i); }
    void Note(std::string s) { calls.push_back(s); }
    void Ping() { calls.push_back("ping"); }
};

// Joins the type name and the operation names that scene data uses: a binding's "Receiver.Choose"
// is the type "Receiver" and the operation "Choose". It must run before a scene that holds a
// Receiver is loaded.
void RegisterReceiver(TypeRegistry& r) {
    ComponentType<Receiver>(r, "Receiver")
        .Operation("Choose", &Receiver::Choose)
        .Operation("Note", &Receiver::Note)
        .Operation("Ping", &Receiver::Ping);
}

} // namespace

TEST(Widgets, ButtonClicksWithTheMouseAndWithATouch) {
    UiEngine e;
    // Centred on the screen, the button covers x 810..1110 and y 480..600. The points {960, 540}
    // and {1000, 560} lie on it, {100, 100} does not.
    auto& b = e.Widget<Button>("Button", {0.5f, 0.5f}, {0, 0}, {300, 120});
    int clicks = 0;
    b.onClick.AddListener([&] { ++clicks; });
    e.Click({960, 540});
    EXPECT_EQ(clicks, 1);
    // Pressing on the button and releasing outside it is no click.
    e.Mouse({960, 540}, true);
    EXPECT_TRUE(b.isPressed());
    e.Mouse({100, 100}, false);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(b.isPressed());
    // A finger taps it, also within one frame.
    e.Frame([](Input& in) { in.TouchDown(3, {1000, 560}); });
    e.Frame([](Input& in) { in.TouchUp(3); });
    e.Frame([](Input& in) {
        in.TouchDown(4, {1000, 560});
        in.TouchUp(4);
    });
    // One more frame passes before the count is read. The three clicks are the mouse click, the
    // tap over two frames and the tap within one; the press released outside adds none.
    e.StepFrames(1);
    EXPECT_EQ(clicks, 3);
    // Not interactable (itself or through a group): no click.
    b.interactable = false;
    e.Click({960, 540});
    // Switched on again, so that in the next click only the group can be what blocks the button.
    b.interactable = true;
    b.object().AddComponent<CanvasGroup>().interactable = false;
    e.Click({960, 540});
    EXPECT_EQ(clicks, 3);
}

TEST(Widgets, SliderDragsWithinItsRangeAndRoundsWholeNumbers) {
    UiEngine e;
    auto& s = e.Widget<Slider>("Slider", {0.5f, 0.5f}, {0, 0}, {1000, 80});
    s.minValue = 0;
    s.maxValue = 10;
    s.wholeNumbers = true;
    std::vector<float> seen;
    s.onValueChanged.AddListener([&](float v) { seen.push_back(v); });
    // The slider spans x 460..1460.
    e.Mouse({460 + 340, 540}, true); // 3.4 -> 3
    e.Mouse({460 + 980, 540}, true); // 9.8 -> 10
    e.Mouse({2000, 540}, true);      // beyond the end: stays 10, no event
    // The release comes at the same point as the last drag and must add no event either.
    e.Mouse({2000, 540}, false);
    EXPECT_EQ(seen, (std::vector<float>{3, 10}));
    // Clamped to minValue, so the value goes from 10 to 0 and raises the third event.
    s.SetValue(-5);
    EXPECT_EQ(s.value(), 0);
    s.wholeNumbers = false;
    s.SetValue(2.5f);
    EXPECT_FLOAT_EQ(s.value(), 2.5f);
    // The four events are 3, 10, 0 and 2.5. Turning wholeNumbers off raises none of its own.
    EXPECT_EQ(seen.size(), 4u);
}

TEST(Widgets, ToggleAndInputFieldRaiseTheirValueEvents) {
    UiEngine e;
    auto& t = e.Widget<Toggle>("Toggle", {0.5f, 0.5f}, {0, 200}, {300, 80});
    std::vector<bool> states;
    t.onValueChanged.AddListener([&](bool v) { states.push_back(v); });
    // The toggle sits 200 above the centre, at y 540 + 200 = 740. It starts off, so the two clicks
    // give true and then false.
    e.Click({960, 740});
    e.Click({960, 740});
    t.SetIsOn(false); // unchanged: no event
    EXPECT_EQ(states, (std::vector<bool>{true, false}));

    auto& f = e.Widget<InputField>("Name", {0.5f, 0.5f}, {0, -200}, {600, 100});
    f.characterLimit = 6;
    std::vector<std::string> texts, ends;
    f.onValueChanged.AddListener([&](std::string s) { texts.push_back(s); });
    f.onEndEdit.AddListener([&](std::string s) { ends.push_back(s); });
    e.ui.FeedText("ignored"); // nothing focused
    // The frame lets this text pass while no field has the focus, before the click below gives it
    // to one. The list of texts at the end shows that it never arrived.
    e.StepFrames(1);
    e.Click({960, 340});
    EXPECT_TRUE(f.isFocused());
    EXPECT_TRUE(e.ui.textInputActive());
    // Seven characters against a limit of six, so the "!" is dropped. In UTF-8 the "ë" takes two
    // bytes; a limit counted in bytes would already have cut off the "2". The whole text raises
    // one change event, not one per character.
    e.ui.FeedText("Zoë 42!");
    e.StepFrames(1);
    EXPECT_EQ(f.text(), "Zoë 42"); // six characters, the umlaut counted once
    e.Key(KeyCode::Backspace);
    EXPECT_EQ(f.text(), "Zoë 4");
    // Return ends the edit: the focus goes and onEndEdit gets the final text once, with no further
    // change event.
    e.Key(KeyCode::Return);
    EXPECT_FALSE(f.isFocused());
    EXPECT_EQ(texts, (std::vector<std::string>{"Zoë 42", "Zoë 4"}));
    EXPECT_EQ(ends, (std::vector<std::string>{"Zoë 4"}));
}

TEST(Widgets, DropdownBoundInDataPassesTheChosenIndex) {
    // Declared before the engine and so destroyed after it; the directory outlives everything that
    // loads from it.
    TempDir dir;
    // The ids tie the scene together: the drop-down's two bindings point at object 3, the
    // receiver, and the event system first selects object 2, the drop-down. Both bindings hang on
    // one event, so one choice must make both calls.
    dir.Write("scenes/menu.json", R"({"objects": [
      {"id": 1, "name": "Canvas", "components": [{"type": "Canvas", "referenceResolution": [1920, 1080]},
                                                  {"type": "RectTransform"}],
       "children": [
         {"id": 2, "name": "Quality", "components": [
           {"type": "RectTransform", "anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5], "sizeDelta": [400, 100]},
           {"type": "Dropdown", "value": 1, "options": ["Low", "Medium", "High"],
            "onValueChanged": [{"target": {"ref": 3}, "call": "Receiver.Choose"},
                               {"target": {"ref": 3}, "call": "Receiver.Note", "arg": "changed"}]}]}]},
      {"id": 3, "name": "Menu", "components": [{"type": "Receiver"}]},
      {"id": 4, "name": "EventSystem", "components": [{"type": "EventSystem", "firstSelected": {"ref": 2}}]}
    ]})");
    TestEngine e(TestConfig(dir.path()));
    InputFeed& feed = AddFeed(e);
    UiModule& ui = InstallUi(e);
    // Has to come before LoadSceneNow, because the scene names the type "Receiver" and its
    // operations.
    RegisterReceiver(e.types());
    ui.SetScreenSize({1920, 1080});
    ASSERT_TRUE(e.scenes().LoadSceneNow("scenes/menu"));
    auto* d = e.scene().Find("Quality")->GetComponent<Dropdown>();
    auto* r = e.scene().Find("Menu")->GetComponent<Receiver>();
    ASSERT_TRUE(d && r);
    EXPECT_EQ(d->value(), 1);
    EXPECT_EQ(d->captionText(), "Medium");

    // The same two-frame click as UiEngine::Click, written out because this test takes its canvas
    // and event system from the loaded scene.
    auto click = [&](Vector2 p) {
        feed.next.push_back([=](Input& in) {
            in.SetMousePosition(p);
            in.SetMouseButton(0, true);
        });
        e.StepFrames(1);
        feed.next.push_back([](Input& in) { in.SetMouseButton(0, false); });
        e.StepFrames(1);
    };
    click({960, 540}); // opens the list below the box (box y 490..590)
    ASSERT_TRUE(d->isExpanded());
    EXPECT_EQ(ui.openDropdown(), d);
    // The options hang below the box, each as high as the box: option 0 at y 390..490, option 1 at
    // 290..390, option 2 at 190..290.
    Rect high = d->OptionRect(2);
    EXPECT_EQ(high, (Rect{760, 190, 400, 100}));
    click(RectCentre(high));
    EXPECT_FALSE(d->isExpanded());
    EXPECT_EQ(r->indices, (std::vector<int>{2}));
    EXPECT_EQ(r->calls, (std::vector<std::string>{"changed"}));
    // Choosing the option already chosen, or clicking outside the open list, raises nothing.
    click({960, 540});
    // Option 2 is already the value, so this click only closes the list.
    click(RectCentre(d->OptionRect(2)));
    click({960, 540});
    // Neither on the box nor on an option: the list closes and the value stays.
    click({50, 1000});
    EXPECT_FALSE(d->isExpanded());
    EXPECT_EQ(r->indices.size(), 1u);
    // Keyboard: the selected drop-down opens with Return, moves with the arrows and chooses with Return.
    e.scene().FindObjectOfType<EventSystem>()->SetSelection(&d->object());
    auto key = [&](KeyCode k) {
        feed.next.push_back([=](Input& in) { in.SetKey(k, true); });
        e.StepFrames(1);
        feed.next.push_back([=](Input& in) { in.SetKey(k, false); });
        e.StepFrames(1);
    };
    key(KeyCode::Return);
    EXPECT_TRUE(d->isExpanded());
    // The value is 2, so two steps up lead to option 0. The first Return only opened the list; the
    // second one chooses, which adds the 0 to the indices.
    key(KeyCode::UpArrow);
    key(KeyCode::UpArrow);
    key(KeyCode::Return);
    EXPECT_EQ(r->indices, (std::vector<int>{2, 0}));
}

TEST(Widgets, BadWidgetDataNamesTheField) {
    TempDir dir;
    // The fault sits in a nested object, so the message has to give the path 'Canvas/Box' as well
    // as the component and field.
    dir.Write("scenes/bad.json", R"({"objects": [{"name": "Canvas", "components": [{"type": "Canvas"}],
      "children": [{"name": "Box", "components": [{"type": "Text", "alignment": "Sideways"}]}]}]})");
    TestEngine e(TestConfig(dir.path()));
    InstallUi(e);
    EXPECT_FALSE(e.scenes().LoadSceneNow("scenes/bad"));
    EXPECT_EQ(e.Claim(LogLevel::Error,
                      "object 'Canvas/Box', field 'Text.alignment': 'Sideways' is not one of UpperLeft"),
              1);
}

TEST(Widgets, ListRowsMadeFromATemplateStackInTheirGroup) {
    TempDir dir;
    // The row has a height of 80 but no width of its own; the layout group supplies the width. The
    // label is stretched over the whole row, so a click in the row's middle lands on the label's
    // area too and must still reach the button.
    dir.Write("resources/Row.json", R"({"object": {"name": "Row", "components": [
        {"type": "RectTransform", "sizeDelta": [0, 80]}, {"type": "Image"}, {"type": "Button"}],
      "children": [{"name": "Label", "components": [
        {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
        {"type": "Text", "text": "room"}]}]}})");
    TestEngine e(TestConfig(dir.path()));
    InputFeed& feed = AddFeed(e);
    UiModule& ui = InstallUi(e);
    ui.SetScreenSize({1920, 1080});
    SceneObject& canvas = e.scene().CreateObject("Canvas");
    canvas.AddComponent<Canvas>();
    canvas.AddComponent<RectTransform>();
    e.scene().CreateObject("EventSystem").AddComponent<EventSystem>();
    SceneObject& content = e.scene().CreateObject("Content", &canvas.transform());
    content.AddComponent<RectTransform>().Place({0.5f, 0.5f}, {0, 0}, {600, 800}); // y 140..940
    auto& group = content.AddComponent<VerticalLayoutGroup>();
    group.spacing = 10;
    // Left, right, top, bottom, as the expected rectangles show: the content spans x 660..1260, so
    // rows start at 680 and are 600 - 20 - 20 = 560 wide, and the first one ends 30 below the top.
    group.padding = {20, 20, 30, 0};
    auto row = e.assets().Load<Template>("resources/Row");
    ASSERT_TRUE(row);
    std::vector<SceneObject*> rows;
    std::vector<int> clicked;
    for (int i = 0; i < 3; ++i) {
        SceneObject& r = e.scene().Instantiate(*row, &content.transform());
        // The index is captured by value because the loop variable is gone when the click comes.
        r.GetComponent<Button>()->onClick.AddListener([&clicked, i] { clicked.push_back(i); });
        rows.push_back(&r);
    }
    // The rows get their places during a frame, so the rectangles are read only after one.
    e.StepFrames(1);
    auto rect = [](SceneObject* o) { return o->GetComponent<RectTransform>()->ScreenRect(); };
    // Each row starts 80 + 10 = 90 below the one before, which puts their bottoms at y 830, 740
    // and 650. The click at y 780 therefore falls in row 1, which covers 740..820.
    EXPECT_EQ(rect(rows[0]), (Rect{680, 940 - 30 - 80, 560, 80}));
    EXPECT_EQ(rect(rows[1]), (Rect{680, 940 - 30 - 170, 560, 80}));
    EXPECT_EQ(rect(rows[2]), (Rect{680, 940 - 30 - 260, 560, 80}));
    feed.next.push_back([](Input& in) {
        in.SetMousePosition({960, 780});
        in.SetMouseButton(0, true);
    });
    e.StepFrames(1);
    feed.next.push_back([](Input& in) { in.SetMouseButton(0, false); });
    e.StepFrames(1);
    EXPECT_EQ(clicked, (std::vector<int>{1}));
    // A removed row leaves no gap.
    e.scene().Destroy(*rows[0]);
    // After the Destroy, rows[0] must not be used again. This frame lays out the rest, and row 1
    // moves up from y 740 to 830.
    e.StepFrames(1);
    EXPECT_EQ(rect(rows[1]), (Rect{680, 940 - 30 - 80, 560, 80}));
}

namespace {
// Keeps the colour of the last rectangle filled.
struct FillColor final : UiPainter {
    Color last;
    // The images in this test have no sprite and are expected to be drawn as one filled rectangle,
    // so this call alone shows their tint. The other calls do nothing.
    void FillRect(const Rect&, Color c, float) override { last = c; }
    void StrokeRect(const Rect&, Color, float, float) override {}
    void FillCircle(Vector2, float, Color) override {}
    void StrokeCircle(Vector2, float, Color, float) override {}
    void FillPie(Vector2, float, float, float, Color) override {}
    void DrawSprite(const Rect&, const Sprite*, Color, Rect) override {}
    void DrawText(const Rect&, std::string_view, float, Color, UiTextAnchor, FontStyle, bool) override {}
    Vector2 MeasureText(std::string_view, float, FontStyle) override { return {}; }
};
} // namespace

// The widgets remember that no canvas group is on them or above them, and which Selectable tints an
// image, between frames: both follow a group that comes, a move under a parent with a group, and a
// Selectable added and destroyed.
TEST(Widgets, GroupsAndTintsFollowComponentsAndParentsThatChange) {
    UiEngine e;
    auto& b = e.Widget<Button>("Button", {0.5f, 0.5f}, {0, 0}, {300, 120});
    b.colors.disabledColor = Color::red();
    // A frame first, so that whatever the widgets remember is settled before the tree changes.
    e.StepFrames(1);
    EXPECT_TRUE(b.IsInteractable());
    SceneObject& panel = e.Box("Panel", {0.5f, 0.5f}, {0, 0}, {600, 600});
    panel.AddComponent<CanvasGroup>().interactable = false;
    EXPECT_TRUE(b.IsInteractable()) << "the group is on another branch";
    // No frame is stepped between the move and the question: the answer must change at once.
    b.transform().SetParent(&panel.transform());
    EXPECT_FALSE(b.IsInteractable()) << "moved under the group";
    UiImage& image = *b.object().GetComponent<UiImage>();
    FillColor painter;
    image.Draw(painter, DrawContext{});
    EXPECT_EQ(painter.last, Color::red()) << "drawn disabled";
    b.transform().SetParent(&e.canvas->transform());
    EXPECT_TRUE(b.IsInteractable());
    EXPECT_TRUE(b.IsVisible());
    b.object().AddComponent<CanvasGroup>().alpha = 0;
    EXPECT_FALSE(b.IsVisible()) << "a group of its own fades it out";

    // An image alone, then with a Selectable that tints it, then without.
    SceneObject& plain = e.Box("Plain", {0.5f, 0.5f}, {0, 300}, {100, 100});
    UiImage& alone = plain.AddComponent<UiImage>();
    alone.Draw(painter, DrawContext{});
    EXPECT_EQ(painter.last, Color::white());
    auto& tint = plain.AddComponent<Button>();
    tint.colors.disabledColor = Color::red();
    tint.interactable = false;
    alone.Draw(painter, DrawContext{});
    EXPECT_EQ(painter.last, Color::red()) << "the Selectable added tints the image";
    // Only the component is destroyed; the image and its object stay. The tint must be gone in the
    // draw right after this, and still be gone after a frame.
    e.scene().Destroy(tint);
    alone.Draw(painter, DrawContext{});
    EXPECT_EQ(painter.last, Color::white()) << "a Selectable destroyed tints no more";
    e.StepFrames(1);
    alone.Draw(painter, DrawContext{});
    EXPECT_EQ(painter.last, Color::white());
}
