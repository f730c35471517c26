#pragma once
// Builds widget trees from code for the UI tests.
#include "platform/engine/ui/Ui.h"
#include "tests/support/TestEngine.h"

#include <functional>

namespace propyard::test {

// Feeds input at the start of the next frame, where a window or a script would (input set before a
// frame starts would count as already held).
struct InputFeed : EngineModule {
    explicit InputFeed(Engine& e) : engine(e) {}
    void BeginFrame() override {
        auto now = std::move(next);
        next.clear();
        for (auto& f : now)
            f(engine.input());
    }
    Engine& engine;
    std::vector<std::function<void(Input&)>> next;
};
inline InputFeed& AddFeed(Engine& e) {
    return e.AddModule(std::make_unique<InputFeed>(e));
}

// A TestEngine with the UI installed on a screen of the given size and one canvas.
struct UiEngine : TestEngine {
    explicit UiEngine(Vector2 screen = {1920, 1080}, Vector2 reference = {1920, 1080})
        : feed(AddFeed(*this)), ui(InstallUi(*this)) {
        ui.SetScreenSize(screen);
        SceneObject& c = scene().CreateObject("Canvas");
        canvas = &c.AddComponent<Canvas>();
        canvas->referenceResolution = reference;
        c.AddComponent<RectTransform>();
        events = &scene().CreateObject("EventSystem").AddComponent<EventSystem>();
    }
    // A child of `parent` (the canvas when null) with a RectTransform placed at `position` (canvas units,
    // from the anchor) with `size`.
    SceneObject& Box(const char* name, Vector2 anchor, Vector2 position, Vector2 size,
                     SceneObject* parent = nullptr) {
        SceneObject& o = scene().CreateObject(name, parent ? &parent->transform() : &canvas->transform());
        o.AddComponent<RectTransform>().Place(anchor, position, size);
        return o;
    }
    template <class W> W& Widget(const char* name, Vector2 anchor, Vector2 position, Vector2 size) {
        SceneObject& o = Box(name, anchor, position, size);
        o.AddComponent<UiImage>();
        return o.AddComponent<W>();
    }
    // A frame with the mouse at `p` (pixels from the bottom left) and the left button as given.
    // Queues input for the next frame.
    void Do(std::function<void(Input&)> f) { feed.next.push_back(std::move(f)); }
    // One frame with `f` applied at its start.
    void Frame(std::function<void(Input&)> f) {
        Do(std::move(f));
        StepFrames(1);
    }
    void Mouse(Vector2 p, bool held) {
        Frame([=](Input& in) {
            in.SetMousePosition(p);
            in.SetMouseButton(0, held);
        });
    }
    void Click(Vector2 p) {
        Mouse(p, true);
        Mouse(p, false);
    }
    void Key(KeyCode k) {
        Frame([=](Input& in) { in.SetKey(k, true); });
        Frame([=](Input& in) { in.SetKey(k, false); });
    }
    InputFeed& feed;
    UiModule& ui;
    Canvas* canvas;
    EventSystem* events;
};

} // namespace propyard::test
