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

// What a component is to the walk. A type's answer never changes, so it is worked out with
// dynamic_cast once per type (by its type_info) and remembered by the module: the walk runs twice a
// frame (pointer hits and drawing) over every component of every canvas.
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

struct WalkState {
    KindCache& kinds;
    Rect screen;
    std::vector<Entry>& out;
};

// Walks a canvas parents first. The rectangles are laid out on the way down, each from its parent's,
// with the same rules as RectTransform::ScreenRect (which works the chain out upwards from scratch, once
// per element): an object with a Canvas and a RectTransform fills the screen, one with a RectTransform
// is placed in `parentRect` (the nearest rectangle above) at the scale of the nearest canvas, and an
// object without one passes its parent's rectangle on. Layout groups place their children before the
// children are laid out.
void Walk(SceneObject& o, float alpha, bool blocks, bool interactable, Rect parentRect, float scale, WalkState& w) {
    if (!o.activeInHierarchy() || !o.IsAlive()) return;
    const auto& components = o.components();
    uint8_t all = 0;
    Canvas* canvas = nullptr;
    RectTransform* r = nullptr;
    for (auto& c : components) {
        if (!c->IsAlive()) continue;
        const uint8_t k = KindOf(*c, w.kinds);
        all |= k;
        if (k & kGroup) {
            auto* g = dynamic_cast<CanvasGroup*>(c.get());
            if (!g->enabled()) continue;
            alpha *= Maths::Clamp01(g->alpha);
            blocks = blocks && g->blocksRaycasts;
            interactable = interactable && g->interactable;
        }
        if ((k & kCanvas) && !canvas) canvas = dynamic_cast<Canvas*>(c.get());
        if ((k & kRect) && !r) r = dynamic_cast<RectTransform*>(c.get());
    }
    if (alpha <= 0) return;
    if (all & kLayout)
        for (auto& c : components)
            if (c->IsAlive() && (KindOf(*c, w.kinds) & kLayout))
                if (auto* g = dynamic_cast<LayoutGroup*>(c.get()); g->enabled()) g->Apply();
    if (canvas) scale = canvas->scaleFactor();
    Rect rect = parentRect;
    if (r && canvas)
        rect = w.screen;
    else if (r)
        rect = LayoutRect(parentRect, scale, r->anchorMin, r->anchorMax, r->pivot, r->anchoredPosition, r->sizeDelta);
    if (all & kElement)
        for (auto& c : components)
            if (KindOf(*c, w.kinds) & kElement)
                if (auto* e = dynamic_cast<UiElement*>(c.get()); e->IsAlive() && e->isActiveAndEnabled())
                    w.out.push_back({e, alpha, blocks, interactable, r ? rect : Rect{}, scale});
    for (Transform* child : o.transform().children())
        Walk(child->object(), alpha, blocks, interactable, rect, scale, w);
}

std::vector<Entry> CollectEntries(const std::vector<Canvas*>& roots, KindCache& kinds) {
    std::vector<Entry> out;
    for (Canvas* c : roots) {
        WalkState w{kinds, c->ScreenRect(), out};
        // A canvas object without a RectTransform passes on the rectangle above it, if there is one.
        Rect above = w.screen;
        if (!c->object().GetComponent<RectTransform>())
            for (Transform* t = c->transform().parent(); t; t = t->parent())
                if (auto* r = t->object().GetComponent<RectTransform>()) {
                    above = r->ScreenRect();
                    break;
                }
        Walk(c->object(), 1, true, true, above, c->scaleFactor(), w);
    }
    return out;
}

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

std::vector<UiElement*> UiModule::VisibleElements() const {
    std::vector<UiElement*> out;
    for (auto& e : CollectEntries(RootCanvases(), m_impl->kinds))
        out.push_back(e.element);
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
std::vector<Canvas*> UiModule::RootCanvases() const {
    std::vector<Canvas*> roots;
    for (auto& r : m_canvases) {
        Canvas* c = r.get();
        if (!c || !c->isActiveAndEnabled()) continue;
        Transform* p = c->transform().parent();
        if (!p || !p->object().GetComponentInParent<Canvas>()) roots.push_back(c);
    }
    std::stable_sort(roots.begin(), roots.end(),
                     [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    return roots;
}

UiElement* UiModule::Raycast(Vector2 p) const {
    if (Dropdown* d = openDropdown(); d && d->OptionAt(p) >= 0) return d;
    auto entries = CollectEntries(RootCanvases(), m_impl->kinds);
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
                 const UiModule& ui, UiFrameRecord& record)
        : m_dl(dl), m_h(screenHeight), m_fonts(fonts), m_synthetic(synthetic), m_ui(ui), m_record(record) {}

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
        m_record.texts.push_back({std::string(text), r, size, c, anchor, style});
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
    const int frame = m_engine.time().frameCount();
    if (m_builtFrame == frame) {
        ContextScope scope(*this);
        return ImGui::GetDrawData();
    }
    unsigned char* px;
    int w, h;
    FontAtlas(px, w, h);
    ContextScope scope(*this);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(m_screen.x, m_screen.y);
    io.DeltaTime = std::max(m_engine.time().unscaledDeltaTime(), 1e-4f);
    ImGui::NewFrame();
    m_record = {};
    m_record.frame = frame;
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    ImGuiPainter painter(*dl, m_screen.y, m_impl->fonts, m_impl->synthetic, *this, m_record);
    for (const Entry& e : CollectEntries(RootCanvases(), m_impl->kinds)) {
        DrawContext ctx{e.rect, e.scale, e.alpha, e.interactable};
        e.element->Draw(painter, ctx);
    }
    if (Dropdown* d = openDropdown()) d->DrawList(painter, 1);
    for (const Label& l : m_impl->labels) {
        float size = l.style.fontSize > 0 ? float(l.style.fontSize) : 24.0f;
        painter.DrawText(l.rect, l.text, size, l.style.normalTextColor, l.style.alignment, l.style.fontStyle,
                         l.style.wordWrap);
    }
    ImGui::Render();
    ImDrawData* data = ImGui::GetDrawData();
    m_record.vertices = data ? data->TotalVtxCount : 0;
    m_builtFrame = frame;
    return data;
}

void UiModule::DrawNow(UiDrawer& drawer) {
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
