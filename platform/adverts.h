#pragma once
// The adverts service: the interface game code uses to show adverts, and the house-advert service
// behind it, which serves the game's own adverts from data/adverts/ (no network).
//
//   AdvertsService& ads = Adverts(engine);        // installed on first use
//   ads.Initialize("4211873");                    // the game identifier is project data
//   if (ads.IsReady("MenuBanner")) { ads.SetBannerPosition(BannerPosition::TopLeft);
//   ads.ShowBanner("MenuBanner"); } if (ads.IsReady("video")) ads.Show("video", [](ShowResult r) { ... });
//
// The catalogue, data/adverts/adverts.json, names the games it serves and the placements:
//   {"games": ["4211873"],
//    "placements": {
//      "MenuBanner": {"kind": "banner", "image": "adverts/banner", "size": [640, 100], "link":
//      "https://..."}, "video": {"kind": "fullscreen", "image": "adverts/card", "title": "...", "text":
//      "...",
//                "seconds": 5, "skippable": false}}}
// Sizes are canvas units on a 1920 x 1080 reference. Loading runs over frames after Initialize: the
// catalogue in the next frame, then one placement's picture per frame; a placement is ready once its
// picture has loaded; a picture that fails to load is tried again every 2 s (with one warning). A
// full-screen advert, once shown, is loaded again (ready a frame after it
// closes). With per-placement loading, a placement loads only when Load asks for it. An identifier
// that is not a string of decimal digits is refused with an error; one the catalogue does not serve
// gets a warning and no advert ever becomes ready (test mode serves any identifier).
//
// Adverts are drawn with the widgets on their own canvas above the game's, kept across scene loads:
// the banner at its position (a tap opens its link), and the full-screen card (picture, title, text,
// a countdown, then a close button; Escape or the phone's back key closes it too once allowed).
// A banner belongs to the scene that showed it: loading another scene hides it (it stays loaded, and
// the next scene that wants it shows it again), so a menu's banner never covers a scene of play.
#include "platform/engine/core/Engine.h"
#include "platform/engine/math/Math.h"
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace propyard {

enum class BannerPosition { TopLeft, TopCenter, TopRight, BottomLeft, BottomCenter, BottomRight, Center };
// How a full-screen advert ended: watched to the end and closed, closed early, or not shown at all.
enum class ShowResult { Completed, Skipped, Failed };

class AdvertsService : public EngineModule {
public:
    explicit AdvertsService(Engine& engine);
    ~AdvertsService() override;

    // Starts loading the adverts of the game; nothing is awaited. A second call is ignored.
    void Initialize(std::string gameId, bool testMode = false, bool enablePerPlacementLoad = false);
    bool isInitialized() const;
    const std::string& gameId() const;
    // With per-placement loading: starts loading one placement.
    void Load(std::string_view placement);

    // An advert for the placement can be shown now.
    bool IsReady(std::string_view placement) const;
    // Shows a full-screen advert; `onDone` gets the result when it closes (Failed at once when the
    // placement is not ready or is a banner, or while another advert is up).
    void Show(std::string_view placement, std::function<void(ShowResult)> onDone = {});
    bool isShowing() const;
    // Seconds left on the shown advert's countdown (0 when the close button is available).
    float secondsLeft() const;
    // The close button (or back key): ends the shown advert; before the countdown is over only a
    // skippable advert closes (Skipped). False when nothing closed.
    bool CloseAdvert();

    void SetBannerPosition(BannerPosition position);
    BannerPosition bannerPosition() const;
    // Shows the banner of a ready banner placement (a warning otherwise).
    void ShowBanner(std::string_view placement);
    // Hides the banner; `destroy` also forgets it, so it must load again before it can be shown.
    void HideBanner(bool destroy = false);
    bool bannerVisible() const;
    const std::string& bannerPlacement() const;
    // Where the banner is on the screen (pixels from the bottom left; empty while hidden).
    Rect bannerRect() const;

    void BeginFrame() override;
    void SceneUnloading() override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The engine's adverts service (installed on first use).
AdvertsService& Adverts(Engine& engine);

} // namespace propyard
