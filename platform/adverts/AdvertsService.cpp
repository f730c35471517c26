/*
 * Serves a game's own adverts from a local JSON catalogue and draws them on an overlay canvas.
 * Initialize only records its settings; BeginFrame then does the work, first reading the catalogue
 * and in later frames loading pictures and running the countdown of a full-screen advert. Show and
 * ShowBanner accept a placement only when its picture is Ready, and build the overlay when it is
 * first needed. The banner and the full-screen card share that overlay but keep separate state, so
 * both can be up at once. Closing a full-screen advert queues its picture again and then reports
 * the result to the caller.
 */
#include "platform/adverts.h"
#include "platform/engine/core/Data.h"
#include "platform/engine/core/Format.h"
#include "platform/engine/core/Scene.h"
#include "platform/engine/ui/Ui.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace propyard {

namespace {

// Without extension: ReadCatalogue passes "json" separately when it asks for the file's path.
constexpr const char* kCatalogue = "adverts/adverts";

// One catalogue entry together with its loading state. The initial values here are what an entry
// gets when it leaves out an optional key.
struct Placement {
    enum class Kind { Banner, Fullscreen };
    // Idle waits for Load (or is the advert now on screen), Queued waits for its turn in LoadNext,
    // Ready has its picture, and Failed waits until retryAt before it is queued again.
    enum class State { Idle, Queued, Ready, Failed };
    std::string name;
    Kind kind = Kind::Banner;
    std::string image;
    Vector2 size{640, 100};
    std::string link;
    std::string title, text;
    float seconds = 5;
    bool skippable = false;
    State state = State::Idle;
    std::shared_ptr<Sprite> sprite;
    float retryAt = 0; // unscaled time of the next try after a failed load
    // Set by the first failed load and cleared by a successful one, so a run of failures gives a
    // single warning and one note when it ends.
    bool warned = false;
};

// The warning text in LoadNext spells out the 2 seconds, so change both together.
constexpr float kRetrySeconds = 2;

// Gives a point in fractions of the parent with y going up, so TopLeft is {0, 1}. PlaceBanner uses
// it both as anchor and as pivot.
Vector2 AnchorOf(BannerPosition p) {
    switch (p) {
    case BannerPosition::TopLeft:
        return {0, 1};
    case BannerPosition::TopCenter:
        return {0.5f, 1};
    case BannerPosition::TopRight:
        return {1, 1};
    case BannerPosition::BottomLeft:
        return {0, 0};
    case BannerPosition::BottomCenter:
        return {0.5f, 0};
    case BannerPosition::BottomRight:
        return {1, 0};
    case BannerPosition::Center:
        return {0.5f, 0.5f};
    }
    // Reached only by a value outside the enumeration, which is treated like BottomCenter.
    return {0.5f, 0};
}

// Signs, spaces and the empty string all fail. The text is never turned into a number, so its
// length does not matter and leading zeros count when it is compared with the catalogue.
bool IsDecimalDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// All state of the service. The button listeners capture a raw pointer to this object, so it must
// stay at one address for as long as the overlay exists.
struct AdvertsService::Impl {
    Engine& engine;
    explicit Impl(Engine& e) : engine(e) {}

    // Moves from None to Catalogue in Initialize, then to Placements or Refused in the next
    // BeginFrame. Nothing leads back, so the catalogue is read at most once, and after Refused no
    // picture is loaded.
    enum class Stage { None, Catalogue, Placements, Refused } stage = Stage::None;
    std::string gameId;
    bool testMode = false, perPlacement = false;
    // Filled only by ReadCatalogue, before any entry can be Ready. The index in `showing` and the
    // pointers from Find rely on the list not growing or being reordered afterwards.
    std::vector<Placement> placements;

    BannerPosition position = BannerPosition::BottomCenter;
    std::string banner; // the banner placement shown (or hidden but kept)
    bool bannerVisible = false;

    // -1 when none is up. While it is set, IsReady answers false for every full-screen placement.
    int showing = -1; // index of the full-screen advert that is up
    // Unscaled seconds until the advert counts as watched; 0 when none is up.
    float left = 0;
    std::function<void(ShowResult)> done;

    // The widgets, on a canvas of their own kept across scene loads.
    Ref<SceneObject> overlay, bannerObject, card;
    Ref<RectTransform> bannerRect;
    Ref<UiImage> bannerImage, picture;
    Ref<Text> title, body, countdown, closeLabel;
    Ref<Button> close;

    Placement* Find(std::string_view name) {
        for (auto& p : placements)
            if (p.name == name) return &p;
        return nullptr;
    }

    void Error(const std::string& text) { engine.log().Error("Adverts: " + text); }
    void Warning(const std::string& text) { engine.log().Warning("Adverts: " + text); }

    // Returns false on the first problem, which refuses the whole catalogue. Entries already added
    // by then stay in the list but never become Ready, because LoadNext runs only in the
    // Placements stage.
    bool ReadCatalogue() {
        std::string file = engine.assets().FilePath(kCatalogue, "json");
        std::string text, error;
        if (!ReadTextFile(file, text, error)) {
            Error(file + ": " + error);
            return false;
        }
        DataValue doc = DataValue::Parse(text, error);
        if (!doc.isObject()) {
            // Covers both text that does not parse, where the parser's own message is used, and
            // valid JSON whose root is not an object.
            Error(file + ": " + (error.empty() ? std::string("expected an object") : error));
            return false;
        }
        // Test mode skips only the identifier check; the placements are validated just the same.
        // Without it, a missing "games" list means the identifier is not served.
        bool served = testMode;
        if (const DataValue* games = doc.Find("games"); games && games->isArray())
            for (size_t i = 0; i < games->size(); ++i)
                if ((*games)[i].isString() && (*games)[i].AsString() == gameId) served = true;
        if (!served) {
            Warning("the game identifier '" + gameId + "' is not served by " + file +
                    "; no advert will be ready");
            return false;
        }
        const DataValue* list = doc.Find("placements");
        if (!list || !list->isObject()) {
            Error(file + ": 'placements' must be an object of placements by name");
            return false;
        }
        for (auto& [name, d] : list->AsObject()) {
            std::string where = file + ": placement '" + name + "'";
            if (!d.isObject()) {
                Error(where + ": expected an object");
                return false;
            }
            Placement p;
            p.name = name;
            const DataValue* kind = d.Find("kind");
            if (kind && kind->isString() && kind->AsString() == "banner")
                p.kind = Placement::Kind::Banner;
            else if (kind && kind->isString() && kind->AsString() == "fullscreen")
                p.kind = Placement::Kind::Fullscreen;
            else {
                // A missing kind is an error too; the default in Placement is never relied on.
                Error(where + ": 'kind' must be \"banner\" or \"fullscreen\"");
                return false;
            }
            const DataValue* image = d.Find("image");
            if (!image || !image->isString() || image->AsString().empty()) {
                Error(where + ": 'image' must name a picture");
                return false;
            }
            p.image = image->AsString();
            // Reads an optional string: a missing key keeps the default and succeeds, and only a
            // value of another type fails.
            auto str = [&](const char* key, std::string& out) {
                if (const DataValue* v = d.Find(key)) {
                    if (!v->isString()) {
                        Error(where + ": '" + key + "' must be a string");
                        return false;
                    }
                    out = v->AsString();
                }
                return true;
            };
            if (!str("link", p.link) || !str("title", p.title) || !str("text", p.text)) return false;
            if (const DataValue* s = d.Find("size")) {
                if (!s->isArray() || s->size() != 2 || !(*s)[0].isFloat() || !(*s)[1].isFloat() ||
                    (*s)[0].AsNumber() <= 0 || (*s)[1].AsNumber() <= 0) {
                    Error(where + ": 'size' must be [width, height] in canvas units");
                    return false;
                }
                p.size = {float((*s)[0].AsNumber()), float((*s)[1].AsNumber())};
            }
            if (const DataValue* s = d.Find("seconds")) {
                // Both ends are allowed. With 0 the advert can be closed as soon as it is shown,
                // and counts as Completed.
                if (!s->isNumber() || s->AsNumber() < 0 || s->AsNumber() > 120) {
                    Error(where + ": 'seconds' must be 0..120");
                    return false;
                }
                p.seconds = float(s->AsNumber());
            }
            if (const DataValue* s = d.Find("skippable")) {
                if (!s->isBool()) {
                    Error(where + ": 'skippable' must be true or false");
                    return false;
                }
                p.skippable = s->AsBool();
            }
            p.state = perPlacement ? Placement::State::Idle : Placement::State::Queued;
            placements.push_back(std::move(p));
        }
        return true;
    }

    // One placement's picture per frame. A picture that does not load is tried again every two
    // seconds (one warning, then quiet until it loads).
    void LoadNext() {
        // Unscaled time, so retries go on while the game's time scale is 0.
        float now = engine.time().unscaledTime();
        for (auto& p : placements)
            if (p.state == Placement::State::Failed && now >= p.retryAt) p.state = Placement::State::Queued;
        // Takes the first queued entry and returns after that single attempt, whether it worked or
        // not. A failed entry leaves the queue until its retry time, so it does not hold up those
        // behind it. For example, a failure at 10.0 s is queued again in the first frame at or
        // after 12.0 s.
        for (auto& p : placements) {
            if (p.state != Placement::State::Queued) continue;
            std::string error;
            p.sprite = engine.assets().Load<Sprite>(p.image, &error);
            if (!p.sprite) {
                if (!p.warned) Warning("placement '" + p.name + "': " + error + "; trying again every 2 s");
                p.warned = true;
                p.state = Placement::State::Failed;
                p.retryAt = now + kRetrySeconds;
            } else {
                if (p.warned) engine.log().Info("Adverts: placement '" + p.name + "' loaded");
                p.warned = false;
                p.state = Placement::State::Ready;
            }
            return;
        }
    }

    // Builds the widgets once, for whichever of Show or ShowBanner comes first. Without a UI it
    // returns false and stores nothing, so a later call tries again.
    bool EnsureOverlay() {
        if (overlay) return true;
        if (!FindUi(engine)) return false; // no widgets: the service keeps its state but draws nothing
        Scene& s = engine.scene();
        SceneObject& root = s.CreateObject("Adverts Overlay");
        // The service holds references to these widgets across scenes, so they must not go away
        // with the scene that happened to be loaded when they were built.
        s.KeepOnLoad(root);
        auto& canvas = root.AddComponent<Canvas>();
        canvas.sortingOrder = 1000;
        root.AddComponent<RectTransform>().Stretch();
        overlay = &root;

        SceneObject& b = s.CreateObject("Banner", &root.transform());
        bannerRect = &b.AddComponent<RectTransform>();
        bannerImage = &b.AddComponent<UiImage>();
        b.AddComponent<Button>().onClick.AddListener([this] { OpenBannerLink(); });
        // Banner and card both start hidden, because the call that builds the overlay wants only
        // one of them; it activates its own part afterwards.
        b.SetActive(false);
        bannerObject = &b;

        SceneObject& c = s.CreateObject("Card", &root.transform());
        c.AddComponent<RectTransform>().Stretch();
        auto& shade = c.AddComponent<UiImage>(); // takes every touch while the card is up
        shade.color = {0.03f, 0.03f, 0.05f, 0.96f};
        // Makes a child of the card at a given anchor, offset and size; the `text` helper below
        // builds on it.
        auto add = [&](const char* name, Vector2 anchor, Vector2 position, Vector2 size) -> SceneObject& {
            SceneObject& o = s.CreateObject(name, &c.transform());
            o.AddComponent<RectTransform>().Place(anchor, position, size);
            return o;
        };
        picture = &add("Picture", {0.5f, 0.5f}, {0, 60}, {960, 540}).AddComponent<UiImage>();
        picture->raycastTarget = false;
        auto text = [&](const char* name, Vector2 at, Vector2 position, Vector2 size, float fontSize,
                        UiTextAnchor anchor) {
            Text& t = add(name, at, position, size).AddComponent<Text>();
            t.fontSize = fontSize;
            t.alignment = anchor;
            return &t;
        };
        title = text("Title", {0.5f, 0.5f}, {0, -270}, {1200, 70}, 56, UiTextAnchor::MiddleCenter);
        title->fontStyle = FontStyle::Bold;
        body = text("Text", {0.5f, 0.5f}, {0, -350}, {1200, 80}, 34, UiTextAnchor::MiddleCenter);
        // The countdown runs where the close button then appears, in the top right corner.
        countdown = text("Countdown", {1, 1}, {-90, -80}, {130, 100}, 44, UiTextAnchor::MiddleCenter);
        SceneObject& closeObject = add("Close", {1, 1}, {-90, -80}, {130, 100});
        closeObject.AddComponent<UiImage>().color = {0.85f, 0.85f, 0.9f, 1};
        close = &closeObject.AddComponent<Button>();
        // Close checks again whether closing is allowed, so the button needs no test of its own.
        close->onClick.AddListener([this] { Close(); });
        SceneObject& x = s.CreateObject("Label", &closeObject.transform());
        x.AddComponent<RectTransform>().Stretch();
        closeLabel = &x.AddComponent<Text>();
        closeLabel->text = "Close";
        closeLabel->fontSize = 36;
        closeLabel->alignment = UiTextAnchor::MiddleCenter;
        closeLabel->color = {0.1f, 0.1f, 0.12f, 1};
        c.SetActive(false);
        card = &c;
        return true;
    }

    // Does nothing until the overlay exists; SetBannerPosition may come earlier, and ShowBanner
    // then applies the stored position.
    void PlaceBanner() {
        if (!bannerRect) return;
        Placement* p = Find(banner);
        Vector2 a = AnchorOf(position);
        // With anchor and pivot at the same point and no offset, the banner lies flush with that
        // corner or edge. For TopRight, {1, 1}, its own top right corner sits on the canvas's.
        bannerRect->anchorMin = bannerRect->anchorMax = bannerRect->pivot = a;
        bannerRect->anchoredPosition = {0, 0};
        if (p) {
            bannerRect->sizeDelta = p->size;
            bannerImage->sprite = p->sprite;
        }
    }

    void OpenBannerLink() {
        if (Placement* p = Find(banner); p && !p->link.empty()) engine.OpenURL(p->link);
    }

    // Shared end of the close button, the Escape key and CloseAdvert. A finished countdown gives
    // Completed even for a skippable advert; before that, a skippable one gives Skipped and any
    // other stays up.
    bool Close() {
        if (showing < 0) return false;
        Placement& p = placements[size_t(showing)];
        ShowResult result;
        if (left <= 0)
            result = ShowResult::Completed;
        else if (p.skippable)
            result = ShowResult::Skipped;
        else
            return false;
        // All state is reset before the callback runs, so the callback may call Show for another
        // ready placement. The one just closed is not ready yet, as it is only queued.
        showing = -1;
        left = 0;
        p.state = Placement::State::Queued; // the next one loads
        if (card) card->SetActive(false);
        // Moved out first: a Show inside the callback stores a new `done`, which must be neither
        // overwritten nor cleared here.
        auto callback = std::move(done);
        done = nullptr;
        if (callback) callback(result);
        return true;
    }

    // Runs once from Show and then in each BeginFrame. The widget checks let the countdown and
    // Escape work even when no overlay could be built.
    void UpdateCard() {
        if (showing < 0) return;
        Placement& p = placements[size_t(showing)];
        left = std::max(0.0f, left - engine.time().unscaledDeltaTime());
        bool canClose = left <= 0 || p.skippable;
        // Rounded up, so 4.2 s left reads 5 and 0.3 s reads 1; the text goes blank at zero instead
        // of showing 0.
        if (countdown) countdown->text = left > 0 ? Format("{0:0}", std::ceil(left)) : std::string();
        if (close) {
            close->interactable = canClose;
            close->object().SetActive(canClose);
        }
        Input& in = engine.input();
        if (canClose && in.DeviceKeyDown(KeyCode::Escape)) {
            Close();
            return;
        }
        // Without an event system in the scene the card still answers a click on its close button.
        if (canClose && close && !EventSystem::Current(engine) && in.DeviceMouseButtonDown(0)) {
            Rect r = close->GetComponent<RectTransform>()->ScreenRect();
            Vector2 m = in.mousePosition();
            if (m.x >= r.x && m.x <= r.x + r.width && m.y >= r.y && m.y <= r.y + r.height) Close();
        }
    }
};

AdvertsService::AdvertsService(Engine& engine) : m_impl(std::make_unique<Impl>(engine)) {}

// The overlay outlives scene loads and its buttons point into Impl, so it has to be removed along
// with the service.
AdvertsService::~AdvertsService() {
    if (m_impl->overlay) m_impl->engine.scene().Destroy(*m_impl->overlay);
}

void AdvertsService::Initialize(std::string gameId, bool testMode, bool enablePerPlacementLoad) {
    Impl& m = *m_impl;
    // A refused identifier below leaves the stage at None, so Initialize may be called again with
    // a valid one. After an accepted call, later ones are ignored even if the catalogue turns out
    // to be refused.
    if (m.stage != Impl::Stage::None) return;
    if (!IsDecimalDigits(gameId)) {
        m.Error("the game identifier '" + gameId + "' is not a string of decimal digits; adverts stay off");
        return;
    }
    m.gameId = std::move(gameId);
    m.testMode = testMode;
    m.perPlacement = enablePerPlacementLoad;
    m.stage = Impl::Stage::Catalogue;
}

bool AdvertsService::isInitialized() const {
    return m_impl->stage != Impl::Stage::None;
}
const std::string& AdvertsService::gameId() const {
    return m_impl->gameId;
}

// Queues a failed placement at once, without waiting for its retry time. Names not in the list,
// which is empty until the catalogue has been read, and placements already Queued or Ready are
// left alone.
void AdvertsService::Load(std::string_view placement) {
    if (Placement* p = m_impl->Find(placement);
        p && (p->state == Placement::State::Idle || p->state == Placement::State::Failed))
        p->state = Placement::State::Queued;
}

bool AdvertsService::IsReady(std::string_view placement) const {
    const Placement* p = m_impl->Find(placement);
    return p && p->state == Placement::State::Ready &&
           !(p->kind == Placement::Kind::Fullscreen && m_impl->showing >= 0);
}

void AdvertsService::Show(std::string_view placement, std::function<void(ShowResult)> onDone) {
    Impl& m = *m_impl;
    Placement* p = m.Find(placement);
    // The kind is tested separately because IsReady is also true for a loaded banner. A refused
    // call runs its callback before returning and leaves an advert that is already up untouched.
    if (!p || p->kind != Placement::Kind::Fullscreen || !IsReady(placement)) {
        m.Warning("'" + std::string(placement) + "' is not a full-screen advert that is ready");
        if (onDone) onDone(ShowResult::Failed);
        return;
    }
    m.showing = int(p - m.placements.data());
    m.left = p->seconds;
    m.done = std::move(onDone);
    // Not Ready while on screen, and not Queued either, so LoadNext leaves it alone until Close
    // queues it.
    p->state = Placement::State::Idle;
    if (m.EnsureOverlay()) {
        m.picture->sprite = p->sprite;
        m.title->text = p->title;
        m.body->text = p->text;
        m.card->SetActive(true);
        m.card->transform().SetAsLastSibling();
    }
    // Sets the countdown text and the close button at once, so the card does not appear with what
    // the previous advert left there.
    m.UpdateCard();
}

bool AdvertsService::isShowing() const {
    return m_impl->showing >= 0;
}
float AdvertsService::secondsLeft() const {
    return m_impl->left;
}
bool AdvertsService::CloseAdvert() {
    return m_impl->Close();
}

void AdvertsService::SetBannerPosition(BannerPosition position) {
    m_impl->position = position;
    m_impl->PlaceBanner();
}

BannerPosition AdvertsService::bannerPosition() const {
    return m_impl->position;
}

// The placement stays Ready while shown, so it can be hidden and shown again without loading. A
// second banner simply replaces the first, since there is one banner object.
void AdvertsService::ShowBanner(std::string_view placement) {
    Impl& m = *m_impl;
    Placement* p = m.Find(placement);
    if (!p || p->kind != Placement::Kind::Banner || p->state != Placement::State::Ready) {
        m.Warning("'" + std::string(placement) + "' is not a banner that is ready");
        return;
    }
    m.banner = p->name;
    // Set even when there are no widgets to draw with, so bannerVisible reports what was asked
    // for.
    m.bannerVisible = true;
    if (m.EnsureOverlay()) {
        m.PlaceBanner();
        m.bannerObject->SetActive(true);
    }
}

void AdvertsService::HideBanner(bool destroy) {
    Impl& m = *m_impl;
    m.bannerVisible = false;
    if (m.bannerObject) m.bannerObject->SetActive(false);
    if (destroy) {
        // Leaving Ready makes ShowBanner refuse it until LoadNext has run for it again; with
        // per-placement loading that takes a new Load call.
        if (Placement* p = m.Find(m.banner))
            p->state = m.perPlacement ? Placement::State::Idle : Placement::State::Queued;
        m.banner.clear();
    }
}

bool AdvertsService::bannerVisible() const {
    return m_impl->bannerVisible;
}
const std::string& AdvertsService::bannerPlacement() const {
    return m_impl->banner;
}

Rect AdvertsService::bannerRect() const {
    // The second test covers a banner that was asked for while no overlay could be built.
    if (!m_impl->bannerVisible || !m_impl->bannerRect) return {};
    return m_impl->bannerRect->ScreenRect();
}

void AdvertsService::BeginFrame() {
    Impl& m = *m_impl;
    if (m.stage == Impl::Stage::Catalogue) {
        m.stage = m.ReadCatalogue() ? Impl::Stage::Placements : Impl::Stage::Refused;
        return; // the pictures load in the frames after
    }
    // Loading comes before the card update, so a picture queued by a close in UpdateCard is loaded
    // in the next frame at the earliest.
    if (m.stage == Impl::Stage::Placements) m.LoadNext();
    m.UpdateCard();
}

void AdvertsService::SceneUnloading() {
    // Keeps the placement's name and its Ready state, so the next scene can show the banner
    // without loading it again.
    if (m_impl->bannerVisible) HideBanner(false);
}

AdvertsService& Adverts(Engine& engine) {
    // Looks for an installed service first, so repeated calls for one engine share the same state.
    if (auto* a = engine.module<AdvertsService>()) return *a;
    return engine.AddModule(std::make_unique<AdvertsService>(engine));
}

} // namespace propyard
