// The house-advert service: loading over frames, the banner, the full-screen card and bad data.
#include "platform/adverts.h"
#include "platform/engine/ui/Ui.h"
#include "tests/support/GameWorld.h"
#include <filesystem>
#include <gtest/gtest.h>

using namespace propyard;
using namespace propyard::test;

namespace {

// A part of the adverts' widget tree, active or not.
SceneObject* OverlayPart(Engine& e, const char* path) {
    // Destroyed objects may still be listed, so a dead overlay of the same name is passed over.
    // When nothing matches, the failure is recorded but the test runs on with a null result.
    for (auto& o : e.scene().objects())
        if (o->IsAlive() && o->name() == "Adverts Overlay")
            if (Transform* t = o->transform().Find(path)) return &t->object();
    ADD_FAILURE() << "no " << path << " in the adverts overlay";
    return nullptr;
}

} // namespace

// Follows one full-screen advert from loading to its result, then tries a banner in its place. The
// steps share one service, so each relies on the state the previous one left.
TEST(AdvertsService, PlacementsBecomeReadyOverFramesAndTheCardCountsDown) {
    GameWorld e;
    AdvertsService& ads = Adverts(e);
    EXPECT_EQ(&Adverts(e), &ads) << "one service per engine";
    ads.Initialize("4211873");
    EXPECT_TRUE(ads.isInitialized());
    EXPECT_FALSE(ads.IsReady("MenuBanner")) << "nothing is ready before it has loaded";
    e.StepFrames(1);
    EXPECT_FALSE(ads.IsReady("MenuBanner") || ads.IsReady("video")) << "the catalogue first";
    // Makes three frames since Initialize: after the first nothing is ready, after the third both
    // placements are.
    e.StepFrames(2);
    EXPECT_TRUE(ads.IsReady("MenuBanner"));
    EXPECT_TRUE(ads.IsReady("video"));
    EXPECT_FALSE(ads.IsReady("nothing"));

    // Starts as Failed so that the Completed expected later can only come from the callback, while
    // the counter shows that it ran exactly once.
    ShowResult result = ShowResult::Failed;
    int results = 0;
    ads.Show("video", [&](ShowResult r) {
        result = r;
        ++results;
    });
    EXPECT_TRUE(ads.isShowing());
    EXPECT_FALSE(ads.IsReady("video")) << "a shown advert is used up";
    SceneObject* card = OverlayPart(e, "Card");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->activeInHierarchy());
    EXPECT_EQ(card->transform().Find("Title")->object().GetComponent<Text>()->text,
              "Build it. Break it. Share it.");
    Text* countdown = card->transform().Find("Countdown")->object().GetComponent<Text>();
    EXPECT_EQ(countdown->text, "5");
    SceneObject* close = OverlayPart(e, "Card/Close");
    EXPECT_FALSE(close->activeSelf()) << "no close button during the countdown";
    EXPECT_FALSE(ads.CloseAdvert()) << "a non-skippable advert does not close early";
    // 60 frames of 1/30 s take 2 s off the 5 s countdown, which leaves the 3 expected next.
    e.StepFrames(60, 1.0f / 30.0f); // two seconds
    EXPECT_EQ(countdown->text, "3");
    e.time().SetTimeScale(0); // the countdown runs on real time
    // 100 frames of 1/30 s are about 3.3 s, more than the 3 s left, so the countdown must also
    // stop at 0 and not go below it. With scaled time it would still read 3.
    e.StepFrames(100, 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(ads.secondsLeft(), 0);
    EXPECT_TRUE(close->activeSelf());
    // Closing after the countdown has run out is what gives Completed; the last test closes early
    // and gets Skipped.
    close->GetComponent<Button>()->Press();
    EXPECT_EQ(results, 1);
    EXPECT_EQ(result, ShowResult::Completed);
    EXPECT_FALSE(ads.isShowing());
    EXPECT_FALSE(card->activeSelf());
    e.StepFrames(1);
    EXPECT_TRUE(ads.IsReady("video")) << "the next advert loads after one closes";

    // The result still holds Completed from the first advert, so Failed here proves that a refused
    // request reports through its callback too.
    ads.Show("MenuBanner", [&](ShowResult r) {
        result = r;
        ++results;
    });
    EXPECT_EQ(results, 2);
    EXPECT_EQ(result, ShowResult::Failed) << "a banner is not a full-screen advert";
    EXPECT_EQ(e.Claim(LogLevel::Warning, "'MenuBanner' is not a full-screen advert"), 1);
}

// Takes one banner through placing, pressing, hiding, a scene change and destruction. IsReady is
// checked along the way to tell a banner that is merely hidden from one that has to load again.
TEST(AdvertsService, BannerAtItsPositionHiddenShownAndItsLink) {
    GameWorld e;
    AdvertsService& ads = Adverts(e);
    ads.Initialize("4211873");
    e.StepFrames(3);
    ads.SetBannerPosition(BannerPosition::TopLeft);
    ads.ShowBanner("MenuBanner");
    EXPECT_TRUE(ads.bannerVisible());
    EXPECT_EQ(ads.bannerPlacement(), "MenuBanner");
    Rect r = ads.bannerRect();
    Vector2 screen = FindUi(e)->screenSize();
    EXPECT_FLOAT_EQ(r.x, 0);
    // Overlay y grows upwards: a banner at the top has its upper edge, y plus height, at the
    // screen height, and one at the bottom has y at 0.
    EXPECT_FLOAT_EQ(r.y + r.height, screen.y) << "the top left corner";
    EXPECT_GT(r.width, r.height);
    e.StepFrames(1);
    EXPECT_GE(FindUi(e)->lastFrame().sprites, 1) << "the banner is drawn";

    std::vector<std::string> opened;
    // Takes the place of the system's handler, so the press records the address and opens nothing;
    // returning true reports success.
    e.SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    OverlayPart(e, "Banner")->GetComponent<Button>()->Press();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://propyard.example/"}));

    ads.HideBanner();
    EXPECT_FALSE(ads.bannerVisible());
    EXPECT_FALSE(OverlayPart(e, "Banner")->activeSelf());
    EXPECT_TRUE(ads.IsReady("MenuBanner")) << "hidden, not destroyed";
    ads.ShowBanner("MenuBanner");
    EXPECT_TRUE(OverlayPart(e, "Banner")->activeSelf());
    // The position changes while the banner is showing, and its rectangle must follow without
    // another ShowBanner.
    ads.SetBannerPosition(BannerPosition::BottomCenter);
    r = ads.bannerRect();
    EXPECT_FLOAT_EQ(r.y, 0);
    EXPECT_NEAR(r.x + r.width / 2, screen.x / 2, 0.5f);

    // Loading another scene hides the banner of the scene that showed it; it stays loaded.
    std::string error;
    ASSERT_TRUE(e.scenes().LoadBuildList(error)) << error;
    ASSERT_TRUE(e.scenes().LoadSceneNow("settings"));
    EXPECT_FALSE(ads.bannerVisible());
    // The part is looked up again in the scene that is now current, not kept as a pointer across
    // the load.
    EXPECT_FALSE(OverlayPart(e, "Banner")->activeSelf());
    EXPECT_TRUE(ads.IsReady("MenuBanner"));
    ads.ShowBanner("MenuBanner");
    EXPECT_TRUE(OverlayPart(e, "Banner")->activeSelf()) << "the next scene may show it again";

    // A destroyed banner must load again.
    ads.HideBanner(true);
    EXPECT_FALSE(ads.IsReady("MenuBanner"));
    // One frame is enough this time, against three after Initialize, because the catalogue has
    // already been read.
    e.StepFrames(1);
    EXPECT_TRUE(ads.IsReady("MenuBanner"));
}

// Each block and each catalogue case builds its own GameWorld, so no service state or logged
// message carries over from the one before.
TEST(AdvertsService, RefusedIdentifiersAndBadCatalogues) {
    {
        GameWorld e;
        Adverts(e).Initialize("12ab");
        EXPECT_EQ(e.Claim(LogLevel::Error, "not a string of decimal digits"), 1);
        EXPECT_FALSE(Adverts(e).isInitialized());
        // An empty identifier is refused with the same error as one containing letters, and logged
        // once for each call.
        Adverts(e).Initialize("");
        EXPECT_EQ(e.Claim(LogLevel::Error, "not a string of decimal digits"), 1);
    }
    {
        GameWorld e;
        Adverts(e).Initialize("999");
        // Five frames are more than the three that loading needs elsewhere, so a placement that is
        // not ready here was refused and is not just late.
        e.StepFrames(5);
        EXPECT_EQ(e.Claim(LogLevel::Warning, "'999' is not served"), 1);
        EXPECT_FALSE(Adverts(e).IsReady("MenuBanner"));
        Adverts(e).ShowBanner("MenuBanner");
        EXPECT_EQ(e.Claim(LogLevel::Warning, "not a banner that is ready"), 1);
        EXPECT_FALSE(Adverts(e).bannerVisible());
    }
    {
        GameWorld e;
        Adverts(e).Initialize("999", true); // test mode serves any identifier
        e.StepFrames(3);
        EXPECT_TRUE(Adverts(e).IsReady("video"));
    }
    TempDir dir;
    // Pairs a faulty catalogue with a fragment of the error it must cause. Apart from the first,
    // which does not parse, the cases list game "1", so the identifier used below is not what
    // fails.
    struct Case {
        const char* catalogue;
        const char* error;
    } cases[] = {
        {"{not json", "adverts.json: line 1"},
        {R"({"games": ["1"], "placements": {"x": {"kind": "popup", "image": "a"}}})", "'kind' must be"},
        {R"({"games": ["1"], "placements": {"x": {"kind": "banner"}}})", "'image' must name a picture"},
        {R"({"games": ["1"], "placements": {"x": {"kind": "fullscreen", "image": "a", "seconds": -1}}})",
         "'seconds' must be 0..120"},
        {R"({"games": ["1"], "placements": {"x": {"kind": "banner", "image": "a", "size": [0, 50]}}})",
         "'size' must be"},
        {R"({"games": ["1"]})", "'placements' must be"},
    };
    for (const Case& c : cases) {
        dir.Write("adverts/adverts.json", c.catalogue);
        // Created after the catalogue is written, so the service finds this case's file when it
        // loads.
        GameWorld e(TestConfig(dir.path()));
        Adverts(e).Initialize("1");
        e.StepFrames(3);
        EXPECT_EQ(e.Claim(LogLevel::Error, c.error), 1) << c.catalogue;
        EXPECT_FALSE(Adverts(e).IsReady("x"));
    }
}

// Both placements name the same picture, which does not exist at first. Only 'v' is ever asked
// for, so 'b' shows that loading one placement leaves the other alone.
TEST(AdvertsService, PerPlacementLoadingAndAPictureThatArrivesLate) {
    TempDir dir;
    dir.Write("adverts/adverts.json", R"({"games": ["7"], "placements": {
        "b": {"kind": "banner", "image": "adverts/late"},
        "v": {"kind": "fullscreen", "image": "adverts/late", "seconds": 1, "skippable": true}}})");
    GameWorld e(TestConfig(dir.path()));
    AdvertsService& ads = Adverts(e);
    ads.Initialize("7", false, true);
    // Would be ample for automatic loading, so 'v' staying unready shows that the third argument
    // holds it back.
    e.StepFrames(5);
    EXPECT_FALSE(ads.IsReady("v")) << "nothing loads before it is asked for";
    ads.Load("v");
    e.StepFrames(1);
    EXPECT_EQ(e.Claim(LogLevel::Warning, "placement 'v'"), 1) << "one warning for the missing picture";
    // 150 frames of 1/30 s are 5 s, long enough for two further tries at two-second intervals,
    // neither of which may warn again.
    e.StepFrames(150, 1.0f / 30.0f);
    EXPECT_EQ(e.Claim(LogLevel::Warning, "placement 'v'"), 0) << "quiet while it keeps trying";
    std::filesystem::copy_file(DataRoot() + "/adverts/banner.png", dir.path() + "/adverts/late.png");
    // 61 frames of 1/30 s are just over 2 s, so at least one try falls after the picture was
    // copied.
    e.StepFrames(61, 1.0f / 30.0f);
    EXPECT_TRUE(ads.IsReady("v")) << "tried again every two seconds";
    EXPECT_FALSE(ads.IsReady("b"));
    ShowResult result = ShowResult::Failed;
    ads.Show("v", [&](ShowResult r) { result = r; });
    // No frame has passed since Show, so the whole second is still left and the result must be
    // Skipped, not Completed.
    EXPECT_TRUE(ads.CloseAdvert()) << "a skippable advert closes early";
    EXPECT_EQ(result, ShowResult::Skipped);
}
