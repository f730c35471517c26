// The UI module and its drawing over Dear ImGui draw lists (the only file of the module that sees
// Dear ImGui).
#include "platform/engine/ui/UiModule.h"
#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/CanvasGroup.h"
#include "platform/engine/ui/Dropdown.h"
#include "platform/engine/ui/EventSystem.h"
#include "platform/engine/ui/InputField.h"
#include "platform/engine/ui/LayoutGroup.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/UiElement.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <typeinfo>
#include <unordered_map>

namespace propyard {

namespace {

struct Entry {
    UiElement* element;
    float alpha;
    bool blocks;
    bool interactable;
    Rect rect;   // the element's screen rectangle (empty without a RectTransform), as screenRect()
    float scale; // pixels per canvas unit of its canvas, as canvasScale()
};

// What a component is to the walk, worked out with dynamic_cast once per type (by its type_info).
enum KindBits : uint8_t { kGroup = 1, kLayout = 2, kCanvas = 4, kRect = 8, kElement = 16 };
using KindCache = std::unordered_map<const std::type_info*, uint8_t>;

uint8_t KindOf(const Component& c, KindCache& cache) {
    auto [it, added] = cache.try_emplace(&typeid(c), uint8_t(0));
    if (added)
        it->second = uint8_t((dynamic_cast<const CanvasGroup*>(&c) ? kGroup : 0) |
                             (dynamic_cast<const LayoutGroup*>(&c) ? kLayout : 0) |
                             (dynamic_cast<const Canvas*>(&c) ? kCanvas : 0) |
                             (dynamic_cast<const RectTransform*>(&c) ? kRect : 0) |
                             (dynamic_cast<const UiElement*>(&c) ? kElement : 0));
    return it->second;
}

// The canvases' trees as a flat list of the objects that matter to the layout, parents first: kept
// while the scene's objects and components stay as they are (Scene::findStamp, objectStamp) and the
// same canvases are drawn, and laid out from it (rectangles, fading, layout groups) without a walk.
//
// The layout follows the rules of RectTransform::ScreenRect (which works the chain out upwards, once
// per element): an object with a Canvas and a RectTransform fills the screen, one with a RectTransform
// is placed in the rectangle of the nearest one above at the scale of the nearest canvas, and an object
// without one passes its parent's rectangle on. Layout groups place their children before the children
// are laid out.
struct LayoutTree {
    struct Node {
        SceneObject* object = nullptr;
        int parent = -1;             // the node above; -1 for a root canvas
        int end = 0;                 // one past the last node of its subtree
        RectTransform* rect = nullptr;
        Canvas* canvas = nullptr;
        uint32_t firstGroup = 0, groups = 0, firstLayout = 0, layouts = 0, firstElement = 0, elements = 0;
        // Laid out.
        float alpha = 1, scale = 1;
        bool blocks = true, interactable = true;
        Rect box;
    };
    std::vector<Node> nodes;
    std::vector<CanvasGroup*> groups;
    std::vector<LayoutGroup*> layouts;
    std::vector<UiElement*> elements;
    std::vector<Canvas*> roots;      // the root canvases the tree was made for
    std::vector<Rect> above;         // per root: the rectangle its canvas object is placed in
    uint64_t findStamp = 0, objectStamp = 0;
    bool built = false;
    struct ScaleKey {
        Vector2 screen, reference;
        float match;
        CanvasScaleMode mode;
        float scale;
    };
    std::vector<ScaleKey> scales; // per node with a canvas: the last scale worked out

    void Add(SceneObject& o, int parent, KindCache& kinds) {
        if (!o.activeInHierarchy() || !o.IsAlive()) return;
        const int at = int(nodes.size());
        nodes.emplace_back();
        Node n;
        n.object = &o;
        n.parent = parent;
        n.firstGroup = uint32_t(groups.size());
        n.firstLayout = uint32_t(layouts.size());
        n.firstElement = uint32_t(elements.size());
        for (auto& c : o.components()) {
            if (!c->IsAlive()) continue;
            const uint8_t k = KindOf(*c, kinds);
            if (k & kGroup) groups.push_back(static_cast<CanvasGroup*>(c.get()));
            if (k & kLayout) layouts.push_back(dynamic_cast<LayoutGroup*>(c.get()));
            if ((k & kCanvas) && !n.canvas) n.canvas = dynamic_cast<Canvas*>(c.get());
            if ((k & kRect) && !n.rect) n.rect = dynamic_cast<RectTransform*>(c.get());
            if (k & kElement) elements.push_back(dynamic_cast<UiElement*>(c.get()));
        }
        n.groups = uint32_t(groups.size()) - n.firstGroup;
        n.layouts = uint32_t(layouts.size()) - n.firstLayout;
        n.elements = uint32_t(elements.size()) - n.firstElement;
        nodes[size_t(at)] = n;
        for (Transform* child : o.transform().children()) Add(child->object(), at, kinds);
        nodes[size_t(at)].end = int(nodes.size());
    }

    void Build(const std::vector<Canvas*>& canvases, const Scene& scene, KindCache& kinds) {
        nodes.clear();
        groups.clear();
        layouts.clear();
        elements.clear();
        roots.assign(canvases.begin(), canvases.end());
        for (Canvas* c : canvases) Add(c->object(), -1, kinds);
        scales.assign(nodes.size(), ScaleKey{{-1, -1}, {-1, -1}, -1, CanvasScaleMode::MatchWidthOrHeight, 1});
        findStamp = scene.findStamp();
        objectStamp = scene.objectStamp();
        built = true;
    }

    bool Current(const std::vector<Canvas*>& canvases, const Scene& scene) const {
        return built && findStamp == scene.findStamp() && objectStamp == scene.objectStamp() && roots == canvases;
    }

    float ScaleOf(size_t i, Vector2 screen) {
        const Canvas& c = *nodes[i].canvas;
        ScaleKey& k = scales[i];
        if (k.screen != screen || k.reference != c.referenceResolution || k.match != c.matchWidthOrHeight ||
            k.mode != c.scaleMode) {
            k = {screen, c.referenceResolution, c.matchWidthOrHeight, c.scaleMode,
                 CanvasScale(screen, c.referenceResolution, c.matchWidthOrHeight, c.scaleMode)};
        }
        return k.scale;
    }

    // Lays the tree out for a screen of `screen` pixels and lists the elements to draw, bottom first.
    void LayOut(Vector2 screen, std::vector<Entry>& out) {
        out.clear();
        const Rect whole{0, 0, screen.x, screen.y};
        size_t root = 0;
        for (size_t i = 0; i < nodes.size();) {
            Node& n = nodes[i];
            if (n.parent < 0) {
                // A root canvas; one whose object has no RectTransform is placed in the rectangle above it.
                Canvas& c = *n.canvas;
                Rect placed = whole;
                if (!n.rect)
                    for (Transform* t = c.transform().parent(); t; t = t->parent())
                        if (auto* r = t->object().GetComponent<RectTransform>()) {
                            placed = r->ScreenRect();
                            break;
                        }
                n.alpha = 1;
                n.blocks = n.interactable = true;
                n.box = placed;
                n.scale = ScaleOf(i, screen);
                ++root;
            } else {
                const Node& p = nodes[size_t(n.parent)];
                n.alpha = p.alpha;
                n.blocks = p.blocks;
                n.interactable = p.interactable;
                n.box = p.box;
                n.scale = p.scale;
            }
            for (uint32_t g = 0; g < n.groups; ++g) {
                const CanvasGroup& cg = *groups[n.firstGroup + g];
                if (!cg.enabled()) continue;
                n.alpha *= Maths::Clamp01(cg.alpha);
                n.blocks = n.blocks && cg.blocksRaycasts;
                n.interactable = n.interactable && cg.interactable;
            }
            if (n.alpha <= 0) {
                i = size_t(n.end); // faded out with everything below
                continue;
            }
            for (uint32_t l = 0; l < n.layouts; ++l)
                if (LayoutGroup* g = layouts[n.firstLayout + l]; g->enabled()) g->Apply();
            if (n.canvas && n.parent >= 0) n.scale = ScaleOf(i, screen);
            const Rect parentBox = n.box;
            if (n.rect && n.canvas) n.box = whole;
            else if (n.rect)
                n.box = LayoutRect(parentBox, n.scale, n.rect->anchorMin, n.rect->anchorMax, n.rect->pivot,
                                   n.rect->anchoredPosition, n.rect->sizeDelta);
            for (uint32_t e = 0; e < n.elements; ++e) {
                UiElement* el = elements[n.firstElement + e];
                if (el->IsAlive() && el->isActiveAndEnabled())
                    out.push_back({el, n.alpha, n.blocks, n.interactable, n.rect ? n.box : Rect{}, n.scale});
            }
            ++i;
        }
    }
};

// One call of a painter, as recorded while the widgets draw.
enum class PaintKind : uint8_t { FillRect, StrokeRect, FillCircle, StrokeCircle, FillPie, Sprite, Text };
struct PaintCommand {
    PaintKind kind = PaintKind::FillRect;
    UiTextAnchor anchor = UiTextAnchor::UpperLeft;
    FontStyle style = FontStyle::Normal;
    bool wrap = false;
    Rect rect;
    Color color;
    float a = 0, b = 0, c = 0; // rounding, thickness, radius, angles, text size: by kind
    Vector2 point;
    const Sprite* sprite = nullptr;
    Rect uv;
    uint32_t textAt = 0, textLength = 0; // into the recorded text
    bool operator==(const PaintCommand&) const = default;
};
bool SameCommands(const std::vector<PaintCommand>& x, const std::vector<PaintCommand>& y) { return x == y; }

// Records what the widgets draw, to be replayed into the draw lists when it differs from what was
// drawn last.
class RecordingPainter final : public UiPainter {
public:
    RecordingPainter(std::vector<PaintCommand>& commands, std::string& text, ImFont* const* fonts)
        : m_commands(commands), m_text(text), m_fonts(fonts) {}
    void FillRect(const Rect& r, Color c, float rounding) override {
        PaintCommand& p = Add(PaintKind::FillRect);
        p.rect = r;
        p.color = c;
        p.a = rounding;
    }
    void StrokeRect(const Rect& r, Color c, float thickness, float rounding) override {
        PaintCommand& p = Add(PaintKind::StrokeRect);
        p.rect = r;
        p.color = c;
        p.a = rounding;
        p.b = thickness;
    }
    void FillCircle(Vector2 centre, float radius, Color c) override {
        PaintCommand& p = Add(PaintKind::FillCircle);
        p.point = centre;
        p.c = radius;
        p.color = c;
    }
    void StrokeCircle(Vector2 centre, float radius, Color c, float thickness) override {
        PaintCommand& p = Add(PaintKind::StrokeCircle);
        p.point = centre;
        p.c = radius;
        p.color = c;
        p.b = thickness;
    }
    void FillPie(Vector2 centre, float radius, float from, float to, Color c) override {
        PaintCommand& p = Add(PaintKind::FillPie);
        p.point = centre;
        p.c = radius;
        p.a = from;
        p.b = to;
        p.color = c;
    }
    void DrawSprite(const Rect& r, const Sprite* sprite, Color tint, Rect uv) override {
        PaintCommand& p = Add(PaintKind::Sprite);
        p.rect = r;
        p.sprite = sprite;
        p.color = tint;
        p.uv = uv;
    }
    void DrawText(const Rect& r, std::string_view text, float size, Color c, UiTextAnchor anchor, FontStyle style,
                  bool wrap) override {
        PaintCommand& p = Add(PaintKind::Text);
        p.rect = r;
        p.c = size;
        p.color = c;
        p.anchor = anchor;
        p.style = style;
        p.wrap = wrap;
        p.textAt = uint32_t(m_text.size());
        p.textLength = uint32_t(text.size());
        m_text.append(text);
    }
    Vector2 MeasureText(std::string_view text, float size, FontStyle style) override {
        ImVec2 s = m_fonts[int(style)]->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
        return {s.x, s.y};
    }

private:
    PaintCommand& Add(PaintKind kind) {
        PaintCommand& p = m_commands.emplace_back();
        p.kind = kind;
        return p;
    }
    std::vector<PaintCommand>& m_commands;
    std::string& m_text;
    ImFont* const* m_fonts;
};

ImU32 ToU32(Color c) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, Maths::Clamp01(c.a)));
}

struct Label {
    Rect rect; // screen pixels from the bottom left
    std::string text;
    GuiStyle style;
};

} // namespace

struct UiModule::Impl {
    ImGuiContext* context = nullptr;
    ImFont* fonts[4] = {};  // by FontStyle
    bool synthetic[4] = {}; // no font of its own: drawn from the regular one
    bool fontsBuilt = false;
    std::vector<Label> labels;
    KindCache kinds; // what each component type is to the canvas walk
    LayoutTree tree;
    std::vector<Entry> entries;    // the last layout's elements
    std::vector<Canvas*> roots;    // scratch of RootCanvases
    // The frame's drawing as recorded, and the one drawn last: when they are equal the draw lists
    // of the last frame are drawn again.
    std::vector<PaintCommand> commands, drawnCommands;
    std::string text, drawnText;   // the texts of the commands, one after another
    Vector2 drawnScreen{-1, -1};
    void* drawnFont = nullptr;
    std::vector<UiFrameRecord::TextItem> spareTexts; // records of earlier frames, reused for their memory

    const std::vector<Entry>& LayOut(UiModule& ui);
};

UiModule::ContextScope::ContextScope(const UiModule& m) : m_previous(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(m.m_impl->context);
}
UiModule::ContextScope::~ContextScope() {
    ImGui::SetCurrentContext(static_cast<ImGuiContext*>(m_previous));
}

UiModule::UiModule(Engine& engine) : m_engine(engine), m_impl(std::make_unique<Impl>()) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    m_impl->context = ImGui::CreateContext();
    ImGui::SetCurrentContext(m_impl->context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // nothing of the UI is written to disk
    io.LogFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset; // big frames need more than 64K vertices
    io.DisplaySize = ImVec2(m_screen.x, m_screen.y);
    ImGui::SetCurrentContext(previous);
}

UiModule::~UiModule() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::DestroyContext(m_impl->context);
    if (previous != m_impl->context) ImGui::SetCurrentContext(previous);
}

void UiModule::SetScreenSize(Vector2 pixels) {
    if (pixels.x >= 1 && pixels.y >= 1) m_screen = pixels;
}

const std::vector<Entry>& UiModule::Impl::LayOut(UiModule& ui) {
    ui.RootCanvases(roots);
    const Scene& scene = ui.engine().scene();
    if (!tree.Current(roots, scene)) tree.Build(roots, scene, kinds);
    tree.LayOut(ui.screenSize(), entries);
    return entries;
}

std::vector<UiElement*> UiModule::VisibleElements() const {
    std::vector<UiElement*> out;
    for (auto& e : m_impl->LayOut(const_cast<UiModule&>(*this))) out.push_back(e.element);
    return out;
}

void UiModule::AddCanvas(Canvas* c) {
    for (auto& r : m_canvases)
        if (r.get() == c) return;
    m_canvases.push_back(c);
}

void UiModule::RemoveCanvas(Canvas* c) {
    std::erase_if(m_canvases, [c](const Ref<Canvas>& r) { return !r || r.get() == c; });
}

// Canvases that are not inside another canvas, bottom first.
void UiModule::RootCanvases(std::vector<Canvas*>& roots) const {
    roots.clear();
    for (auto& r : m_canvases) {
        Canvas* c = r.get();
        if (!c || !c->isActiveAndEnabled()) continue;
        Transform* p = c->transform().parent();
        if (!p || !p->object().GetComponentInParent<Canvas>()) roots.push_back(c);
    }
    // Stable by the order they were enabled (an insertion sort: few canvases, no allocation).
    for (size_t i = 1; i < roots.size(); ++i)
        for (size_t j = i; j > 0 && roots[j - 1]->sortingOrder > roots[j]->sortingOrder; --j) std::swap(roots[j - 1], roots[j]);
}

UiElement* UiModule::Raycast(Vector2 p) const {
    if (Dropdown* d = openDropdown(); d && d->OptionAt(p) >= 0) return d;
    const std::vector<Entry>& entries = m_impl->LayOut(const_cast<UiModule&>(*this));
    UiElement* backdrop = nullptr; // the topmost one, taken when no other target is under the point
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (!it->blocks || !it->element->IsRaycastTarget()) continue;
        if (!it->element->HitTest(p, it->rect)) continue;
        if (!it->element->IsBackdrop()) return it->element;
        if (!backdrop) backdrop = it->element;
    }
    return backdrop;
}

EventSystem* UiModule::eventSystem() const {
    for (auto& es : m_eventSystems)
        if (EventSystem* e = es.get(); e && e->isActiveAndEnabled()) return e;
    return nullptr;
}

void UiModule::AddEventSystem(EventSystem* es) {
    std::erase_if(m_eventSystems, [](const Ref<EventSystem>& r) { return !r; });
    for (auto& r : m_eventSystems)
        if (r.get() == es) return;
    m_eventSystems.push_back(es);
    if (eventSystem() != es)
        m_engine.log().Warning("a second EventSystem is enabled; the first one stays current", es);
}

void UiModule::RemoveEventSystem(EventSystem* es) {
    std::erase_if(m_eventSystems, [es](const Ref<EventSystem>& r) { return !r || r.get() == es; });
}

InputField* UiModule::focusedField() const {
    InputField* f = m_focused.get();
    return f && f->isActiveAndEnabled() && f->isFocused() ? f : nullptr;
}
void UiModule::SetFocusedField(InputField* f) {
    m_focused = f;
}

Dropdown* UiModule::openDropdown() const {
    Dropdown* d = m_dropdown.get();
    return d && d->isActiveAndEnabled() && d->isExpanded() ? d : nullptr;
}
void UiModule::SetOpenDropdown(Dropdown* d) {
    m_dropdown = d;
}

void UiModule::QueueLabel(const Rect& r, std::string text, const GuiStyle& style) {
    m_impl->labels.push_back({{r.x, m_screen.y - r.y - r.height, r.width, r.height}, std::move(text), style});
}

// ---- drawing -------------------------------------------------------------------------------------

namespace {

// Fonts: the data folder's fonts/ first (shipped with the game on phones), then the system's
// DejaVu fonts (Debian's fonts-dejavu-core), then the small built-in font of Dear ImGui.
constexpr const char* kFontFiles[4][2] = {
    {"fonts/Sans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"fonts/Sans-Bold.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
    {"fonts/Sans-Italic.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf"},
    {"fonts/Sans-BoldItalic.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf"},
};
constexpr float kFontPixels = 48; // rasterised size; texts of other sizes scale it

class ImGuiPainter final : public UiPainter {
public:
    ImGuiPainter(ImDrawList& dl, float screenHeight, ImFont* const* fonts, const bool* synthetic,
                 const UiModule& ui, UiFrameRecord& record, std::vector<UiFrameRecord::TextItem>& spare)
        : m_dl(dl), m_h(screenHeight), m_fonts(fonts), m_synthetic(synthetic), m_ui(ui), m_record(record),
          m_spare(spare) {}

    // Draws recorded commands.
    void Replay(const std::vector<PaintCommand>& commands, const std::string& text) {
        for (const PaintCommand& p : commands) {
            switch (p.kind) {
            case PaintKind::FillRect: FillRect(p.rect, p.color, p.a); break;
            case PaintKind::StrokeRect: StrokeRect(p.rect, p.color, p.b, p.a); break;
            case PaintKind::FillCircle: FillCircle(p.point, p.c, p.color); break;
            case PaintKind::StrokeCircle: StrokeCircle(p.point, p.c, p.color, p.b); break;
            case PaintKind::FillPie: FillPie(p.point, p.c, p.a, p.b, p.color); break;
            case PaintKind::Sprite: DrawSprite(p.rect, p.sprite, p.color, p.uv); break;
            case PaintKind::Text:
                DrawText(p.rect, std::string_view(text).substr(p.textAt, p.textLength), p.c, p.color, p.anchor, p.style,
                         p.wrap);
                break;
            }
        }
    }

    ImVec2 P(Vector2 p) const { return ImVec2(p.x, m_h - p.y); }
    ImVec2 TopLeft(const Rect& r) const { return ImVec2(r.x, m_h - (r.y + r.height)); }
    ImVec2 BottomRight(const Rect& r) const { return ImVec2(r.x + r.width, m_h - r.y); }

    void FillRect(const Rect& r, Color c, float rounding) override {
        ++m_record.shapes;
        m_dl.AddRectFilled(TopLeft(r), BottomRight(r), ToU32(c), Rounding(r, rounding));
    }
    void StrokeRect(const Rect& r, Color c, float thickness, float rounding) override {
        ++m_record.shapes;
        m_dl.AddRect(TopLeft(r), BottomRight(r), ToU32(c), Rounding(r, rounding), 0, thickness);
    }
    void FillCircle(Vector2 centre, float radius, Color c) override {
        ++m_record.shapes;
        m_dl.AddCircleFilled(P(centre), radius, ToU32(c), Segments(radius));
    }
    void StrokeCircle(Vector2 centre, float radius, Color c, float thickness) override {
        ++m_record.shapes;
        m_dl.AddCircle(P(centre), radius, ToU32(c), Segments(radius), thickness);
    }
    void FillPie(Vector2 centre, float radius, float from, float to, Color c) override {
        if (to <= from || radius <= 0) return;
        ++m_record.shapes;
        int n = std::max(2, int((to - from) / 6));
        ImU32 col = ToU32(c);
        auto at = [&](float deg) {
            float a = deg * Maths::Deg2Rad;
            return P({centre.x + std::sin(a) * radius, centre.y + std::cos(a) * radius});
        };
        ImVec2 o = P(centre), prev = at(from);
        for (int i = 1; i <= n; ++i) {
            ImVec2 next = at(from + (to - from) * float(i) / float(n));
            m_dl.AddTriangleFilled(o, prev, next, col);
            prev = next;
        }
    }
    void DrawSprite(const Rect& r, const Sprite* sprite, Color tint, Rect uv) override {
        ++m_record.sprites;
        void* tex = sprite ? m_ui.ResolveTexture(*sprite) : nullptr;
        if (!tex) {
            m_dl.AddRectFilled(TopLeft(r), BottomRight(r), ToU32(tint));
            return;
        }
        // Texture rows run from the top of the picture.
        m_dl.AddImage(reinterpret_cast<ImTextureID>(tex), TopLeft(r), BottomRight(r),
                      ImVec2(uv.x, 1 - (uv.y + uv.height)), ImVec2(uv.x + uv.width, 1 - uv.y), ToU32(tint));
    }
    void DrawText(const Rect& r, std::string_view text, float size, Color c, UiTextAnchor anchor,
                  FontStyle style, bool wrap) override {
        // The strings of earlier records keep their memory.
        if (!m_spare.empty()) {
            m_record.texts.push_back(std::move(m_spare.back()));
            m_spare.pop_back();
        } else {
            m_record.texts.emplace_back();
        }
        UiFrameRecord::TextItem& item = m_record.texts.back();
        item.text.assign(text);
        item.rect = r;
        item.size = size;
        item.color = c;
        item.anchor = anchor;
        item.style = style;
        if (text.empty() || size <= 0) return;
        ImFont* font = m_fonts[int(style)];
        const char* b = text.data();
        const char* e = b + text.size();
        float wrapWidth = wrap ? std::max(1.0f, r.width) : 0.0f;
        ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, wrapWidth, b, e);
        int a = int(anchor);
        int col = a % 3, row = a / 3;
        float x = r.x + (col == 0 ? 0 : col == 1 ? (r.width - ts.x) * 0.5f : r.width - ts.x);
        float top = m_h - (r.y + r.height);
        float y = top + (row == 0 ? 0 : row == 1 ? (r.height - ts.y) * 0.5f : r.height - ts.y);
        ImU32 u = ToU32(c);
        m_dl.AddText(font, size, ImVec2(std::floor(x), std::floor(y)), u, b, e, wrapWidth);
        bool bold = style == FontStyle::Bold || style == FontStyle::BoldAndItalic;
        if (bold && m_synthetic[int(style)]) // no bold face: thicken the regular one
            m_dl.AddText(font, size, ImVec2(std::floor(x) + std::max(1.0f, size / 24), std::floor(y)), u, b,
                         e, wrapWidth);
    }
    Vector2 MeasureText(std::string_view text, float size, FontStyle style) override {
        ImVec2 s =
            m_fonts[int(style)]->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
        return {s.x, s.y};
    }

private:
    static float Rounding(const Rect& r, float rounding) {
        return std::max(0.0f, std::min(rounding, std::min(r.width, r.height) * 0.5f));
    }
    static int Segments(float radius) { return std::clamp(int(radius / 2), 12, 64); }
    ImDrawList& m_dl;
    float m_h;
    ImFont* const* m_fonts;
    const bool* m_synthetic;
    const UiModule& m_ui;
    UiFrameRecord& m_record;
    std::vector<UiFrameRecord::TextItem>& m_spare;
};

} // namespace

void UiModule::FontAtlas(unsigned char*& pixels, int& width, int& height) {
    ContextScope scope(*this);
    if (!m_impl->fontsBuilt) {
        ImGuiIO& io = ImGui::GetIO();
        namespace fs = std::filesystem;
        ImFontConfig cfg;
        cfg.OversampleH = 1; // big rasterised size instead of oversampling: sharper and cheaper
        cfg.OversampleV = 1;
        ImFont* regular = nullptr;
        for (int s = 0; s < 4; ++s) {
            std::error_code ec;
            std::string file;
            std::string shipped = (fs::path(m_engine.config().dataRoot) / kFontFiles[s][0]).string();
            if (fs::exists(shipped, ec))
                file = shipped;
            else if (fs::exists(kFontFiles[s][1], ec))
                file = kFontFiles[s][1];
            ImFont* f =
                file.empty() ? nullptr : io.Fonts->AddFontFromFileTTF(file.c_str(), kFontPixels, &cfg);
            if (!f) {
                if (!regular) {
                    regular = io.Fonts->AddFontDefault();
                    m_engine.log().Info("UI: no font file found (data/fonts or the DejaVu fonts); using the "
                                        "small built-in font");
                }
                f = regular;
                m_impl->synthetic[s] = true;
            }
            if (s == 0) regular = f;
            m_impl->fonts[s] = f;
        }
        io.Fonts->Build();
        m_impl->fontsBuilt = true;
    }
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
}

void UiModule::SetFontTexture(void* texture) {
    ContextScope scope(*this);
    ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(texture));
}

const ImDrawData* UiModule::BuildFrame() {
    FrameProfiler::Scope counted(m_engine.profiler(), FramePart::UI);
    const int frame = m_engine.time().frameCount();
    if (m_builtFrame == frame) {
        ContextScope scope(*this);
        return ImGui::GetDrawData();
    }
    unsigned char* px;
    int w, h;
    FontAtlas(px, w, h);
    ContextScope scope(*this);
    Impl& im = *m_impl;
    // The widgets draw into a record first; only a frame that differs from the last one drawn is
    // built into new draw lists.
    im.commands.clear();
    im.text.clear();
    RecordingPainter recorder(im.commands, im.text, im.fonts);
    for (const Entry& e : im.LayOut(*this)) {
        DrawContext ctx{e.rect, e.scale, e.alpha, e.interactable};
        e.element->Draw(recorder, ctx);
    }
    if (Dropdown* d = openDropdown()) d->DrawList(recorder, 1);
    for (const Label& l : im.labels) {
        float size = l.style.fontSize > 0 ? float(l.style.fontSize) : 24.0f;
        recorder.DrawText(l.rect, l.text, size, l.style.normalTextColor, l.style.alignment, l.style.fontStyle,
                          l.style.wordWrap);
    }
    ImGuiIO& io = ImGui::GetIO();
    void* font = reinterpret_cast<void*>(io.Fonts->TexID);
    const ImDrawData* last = ImGui::GetDrawData();
    const bool same = last && last->Valid && m_record.frame >= 0 && SameCommands(im.commands, im.drawnCommands) &&
                      im.text == im.drawnText && m_screen == im.drawnScreen && font == im.drawnFont;
    if (!same) {
        io.DisplaySize = ImVec2(m_screen.x, m_screen.y);
        io.DeltaTime = std::max(m_engine.time().unscaledDeltaTime(), 1e-4f);
        ImGui::NewFrame();
        for (auto& t : m_record.texts) im.spareTexts.push_back(std::move(t));
        m_record.texts.clear();
        m_record.shapes = 0;
        m_record.sprites = 0;
        ImDrawList* dl = ImGui::GetBackgroundDrawList();
        ImGuiPainter painter(*dl, m_screen.y, im.fonts, im.synthetic, *this, m_record, im.spareTexts);
        painter.Replay(im.commands, im.text);
        ImGui::Render();
        std::swap(im.commands, im.drawnCommands);
        std::swap(im.text, im.drawnText);
        im.drawnScreen = m_screen;
        im.drawnFont = font;
    }
    ImDrawData* data = ImGui::GetDrawData();
    m_record.vertices = data ? data->TotalVtxCount : 0;
    m_record.frame = frame;
    m_builtFrame = frame;
    return data;
}

void UiModule::DrawNow(UiDrawer& drawer) {
    FrameProfiler::Scope counted(m_engine.profiler(), FramePart::UI);
    const int frame = m_engine.time().frameCount();
    if (m_drawnFrame == frame) return;
    const ImDrawData* data = BuildFrame();
    if (!data) return;
    ContextScope scope(*this);
    drawer.Draw(*data);
    m_drawnFrame = frame;
}

void UiModule::BeginFrame() {}

void UiModule::Render() {
    BuildFrame();
    if (m_drawer) DrawNow(*m_drawer);
}

void UiModule::EndFrame() {
    // Next frame's "went down" compares with this frame's state, whichever module feeds it first.
    m_gamepad.BeginFrame();
    m_impl->labels.clear();
}

void UiModule::SceneUnloading() {
    m_dropdown = nullptr;
    m_focused = nullptr;
    m_impl->labels.clear();
}

UiModule* FindUi(Engine& engine) {
    return engine.module<UiModule>();
}

} // namespace propyard
