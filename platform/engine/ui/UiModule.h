#pragma once
// The UI of one engine: the screen the canvases are laid out on, hit tests, the text and gamepad
// input that widgets read, the immediate-mode labels of the frame, and the drawing.
//
// Drawing: after the overlay pass the module builds the frame with its own Dear ImGui context (one
// per engine, made current only while the module uses it): every visible element of every canvas,
// then the open drop-down list, then the overlay labels. The built frame is handed to a UiDrawer; the
// GL drawer (ImGuiGlDrawer.h) draws it with the renderer's context current. Headless, no drawer is
// needed: the frame is still built, and lastFrame() tells what was drawn.
//
// Connecting a renderer: call DrawNow(drawer) from the renderer's after-scene hook (it builds the frame
// if the module has not yet, then draws it), and give the module the screen size each frame and the
// window's text input (FeedText). Without a hook, Render() builds the frame and hands it to the drawer
// set with SetDrawer.
#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "platform/engine/core/Engine.h"
#include "platform/engine/ui/Gamepad.h"
#include "platform/engine/ui/Gui.h"
#include "platform/engine/ui/UiTypes.h"

struct ImDrawData;

namespace propyard {

class UiElement;
class EventSystem;
class Dropdown;
class InputField;
class Sprite;
class Canvas;

class UiDrawer {
public:
    virtual ~UiDrawer() = default;
    // Draws a built frame; `data` is valid during the call only.
    virtual void Draw(const ImDrawData& data) = 0;
};

class UiModule : public EngineModule {
public:
    explicit UiModule(Engine& engine);
    ~UiModule() override;
    Engine& engine() const { return m_engine; }

    // The screen in pixels (set by the window each frame; 1280 x 720 until then).
    Vector2 screenSize() const { return m_screen; }
    void SetScreenSize(Vector2 pixels);

    // Every visible element of every canvas, in drawing order (bottom first).
    std::vector<UiElement*> VisibleElements() const;
    // The topmost raycast target under a point (screen pixels from the bottom left), or null. A backdrop
    // (UiElement::IsBackdrop) is the answer only where no other target lies under the point.
    UiElement* Raycast(Vector2 screenPoint) const;

    // Engine side: enabled canvases, in the order they were enabled.
    void AddCanvas(Canvas* c);
    void RemoveCanvas(Canvas* c);

    // The engine's current event system (engine side: event systems register themselves).
    EventSystem* eventSystem() const;
    void AddEventSystem(EventSystem* es);
    void RemoveEventSystem(EventSystem* es);

    // Text typed in the window (UTF-8), delivered to the focused input field by the event system.
    void FeedText(std::string_view utf8) { m_typed += utf8; }
    std::string TakeTypedText() { return std::exchange(m_typed, {}); }
    // The focused input field: while there is one, the window should deliver text input (and show the
    // on-screen keyboard on a phone), and the touch kit ignores its keys.
    InputField* focusedField() const;
    void SetFocusedField(InputField* f);
    bool textInputActive() const { return focusedField() != nullptr; }

    Gamepad& gamepad() { return m_gamepad; }

    // The one open drop-down list.
    Dropdown* openDropdown() const;
    void SetOpenDropdown(Dropdown* d);

    // An immediate-mode label for this frame (overlay coordinates: pixels from the top left).
    void QueueLabel(const Rect& overlayRect, std::string text, const GuiStyle& style);

    // Builds this frame's draw lists (once per frame; later calls return the same frame).
    const ImDrawData* BuildFrame();
    // Builds the frame if needed and draws it with `drawer`; Render() then does not draw again.
    void DrawNow(UiDrawer& drawer);
    void SetDrawer(UiDrawer* drawer) { m_drawer = drawer; }
    const UiFrameRecord& lastFrame() const { return m_record; }
    // Turns a sprite into the renderer's texture handle; without one, sprites draw as tinted boxes.
    void SetTextureResolver(std::function<void*(const Sprite&)> resolver) {
        m_textures = std::move(resolver);
    }
    void* ResolveTexture(const Sprite& s) const { return m_textures ? m_textures(s) : nullptr; }
    // The font atlas (RGBA, for a drawer that uploads it itself); builds it when needed.
    void FontAtlas(unsigned char*& pixels, int& width, int& height);
    // The drawer's texture handle of the atlas, carried by the text of the frames built afterwards.
    void SetFontTexture(void* texture);
    // Makes this module's Dear ImGui context current until the returned guard goes (for drawers).
    class ContextScope {
    public:
        explicit ContextScope(const UiModule& m);
        ~ContextScope();
        ContextScope(const ContextScope&) = delete;
        ContextScope& operator=(const ContextScope&) = delete;

    private:
        void* m_previous;
    };

    void BeginFrame() override;
    void Render() override;
    FramePart framePart() const override { return FramePart::UI; }
    void EndFrame() override;
    void SceneUnloading() override;

private:
    struct Impl;
    void RootCanvases(std::vector<Canvas*>& roots) const;
    Engine& m_engine;
    std::unique_ptr<Impl> m_impl;
    Vector2 m_screen{1280, 720};
    std::vector<Ref<EventSystem>> m_eventSystems;
    std::vector<Ref<Canvas>> m_canvases;
    Ref<InputField> m_focused;
    Ref<Dropdown> m_dropdown;
    std::string m_typed;
    Gamepad m_gamepad;
    UiDrawer* m_drawer = nullptr;
    std::function<void*(const Sprite&)> m_textures;
    UiFrameRecord m_record;
    int m_builtFrame = -1;
    int m_drawnFrame = -1;
};

// The engine's UI module, or null when none is installed.
UiModule* FindUi(Engine& engine);

// Registers the widget types with their data fields and operations.
void RegisterUiTypes(TypeRegistry& r);
// Registers the types and the sprite loader and adds the UI module (once; later calls return it).
UiModule& InstallUi(Engine& engine);

} // namespace propyard
