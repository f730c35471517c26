// The menus' adverts component against the house-advert service.
#include "shell/ads/AdsManager.h"
#include "platform/adverts.h"
#include "tests/support/GameWorld.h"
#include <filesystem>
#include <gtest/gtest.h>

using namespace propyard;
using namespace propyard::test;

namespace {

// Data whose pictures are missing until Arrive() copies them in, so readiness comes when a test says.
struct LateAdverts {
    TempDir dir;
    LateAdverts() {
        dir.Write("project.json", R"({"adverts": {"gameId": "31"}})");
        // The image paths match the names Arrive() copies to, without the .png ending, and the
        // game list holds the id from the project data.
        dir.Write("adverts/adverts.json", R"({"games": ["31"], "placements": {
            "MenuBanner": {"kind": "banner", "image": "adverts/banner"},
            "video": {"kind": "fullscreen", "image": "adverts/card", "seconds": 1}}})");
    }
    // Takes the picture from the real data folder. copy_file throws if the target already exists,
    // so a picture can arrive only once in each folder.
    void Arrive(const char* picture) {
        std::filesystem::copy_file(DataRoot() + "/adverts/" + picture + ".png",
                                   dir.path() + "/adverts/" + picture + ".png");
    }
};

} // namespace

TEST(AdsManager, BannerReadyAtStartIsShownTopLeftWithoutRetries) {
    GameWorld e;
    // Starting the service by hand and running frames makes the banner ready before the component
    // exists, so its first check succeeds and no retry sequence is left.
    Adverts(e).Initialize("4211873");
    e.StepFrames(3);
    auto& ads = e.scene().CreateObject("Ads").AddComponent<AdsManager>();
    EXPECT_EQ(ads.GameIdentifier(), "4211873") << "from the project data";
    e.StepFrames(1);
    EXPECT_TRUE(Adverts(e).bannerVisible());
    EXPECT_EQ(Adverts(e).bannerPosition(), BannerPosition::TopLeft);
    EXPECT_EQ(e.scene().sequenceCount(), 0u);
}

TEST(AdsManager, BannerRetriedOnceASecondUntilReady) {
    LateAdverts data;
    GameWorld e(TestConfig(data.dir.path()));
    e.scene().CreateObject("Ads").AddComponent<AdsManager>();
    e.StepFrames(1);
    AdvertsService& service = Adverts(e);
    EXPECT_TRUE(service.isInitialized());
    EXPECT_EQ(service.gameId(), "31");
    // Three seconds cover several once-a-second checks, so a retry that piled up or gave up early
    // would show in the sequence count.
    for (int i = 0; i < 150; ++i) { // 3 s
        e.Frame(0.02f);
        ASSERT_FALSE(service.bannerVisible());
        ASSERT_EQ(e.scene().sequenceCount(), 1u) << "one pending retry at a time";
    }
    // Counted once although the checks repeat: a missing picture is reported a single time.
    EXPECT_EQ(e.Claim(LogLevel::Warning, "placement 'MenuBanner'"), 1);
    e.Claim(LogLevel::Warning, "placement 'video'");
    data.Arrive("banner");
    int shownAfter = -1, readyAfter = -1;
    for (int i = 0; i < 250 && shownAfter < 0; ++i) {
        e.Frame(0.02f);
        if (readyAfter < 0 && service.IsReady("MenuBanner")) readyAfter = i;
        if (service.bannerVisible()) shownAfter = i;
    }
    ASSERT_GE(readyAfter, 0);
    ASSERT_GE(shownAfter, readyAfter);
    // One second is 50 frames of 0.02 s; the extra frame allows for where the check falls between
    // frames.
    EXPECT_LE(shownAfter - readyAfter, 51) << "shown at the first once-a-second check after it is ready";
    EXPECT_EQ(service.bannerPosition(), BannerPosition::TopLeft);
    e.StepFrames(100, 0.02f);
    EXPECT_EQ(e.scene().sequenceCount(), 0u) << "the retries end once the banner is shown";

    // The retries run on game time: at time scale 0 a pending one never completes.
    auto& ads = *e.scene().FindObjectOfType<AdsManager>();
    ads.PlayAd();
    e.time().SetTimeScale(0);
    // Four seconds of frames pass, but game time stands still.
    e.StepFrames(200, 0.02f);
    EXPECT_EQ(e.scene().sequenceCount(), 1u);
    data.Arrive("card");
    e.time().SetTimeScale(1);
    e.StepFrames(200, 0.02f);
    EXPECT_TRUE(service.isShowing()) << "shown at a check after the picture arrived";
    EXPECT_EQ(e.scene().sequenceCount(), 0u);
}

TEST(AdsManager, PlayAdWithAndWithoutAReadyVideoAndHideThenShowTheBanner) {
    GameWorld e;
    auto& ads = e.scene().CreateObject("Ads").AddComponent<AdsManager>();
    ads.gameId = "4211873";
    e.StepFrames(1);
    AdvertsService& service = Adverts(e);
    ads.PlayAd();
    ads.PlayAd();
    EXPECT_FALSE(service.isShowing());
    // Both PlayAd calls must share a retry, or the count would be 3.
    EXPECT_EQ(e.scene().sequenceCount(), 2u) << "one banner retry and one shared video retry";
    // 65 frames are about 1.08 s, just enough to pass the first check.
    e.StepFrames(65, 1.0f / 60.0f);
    EXPECT_TRUE(service.isShowing()) << "the video is shown at the first check after it is ready";
    EXPECT_TRUE(service.bannerVisible());
    EXPECT_EQ(e.scene().sequenceCount(), 0u);
    e.StepFrames(400, 1.0f / 60.0f);
    ASSERT_TRUE(service.CloseAdvert());
    e.StepFrames(1);
    ads.PlayAd();
    EXPECT_TRUE(service.isShowing()) << "a ready video is shown at once";
    EXPECT_EQ(e.scene().sequenceCount(), 0u);

    ads.HideBanner();
    EXPECT_FALSE(service.bannerVisible());
    ads.ShowBanner();
    EXPECT_TRUE(service.bannerVisible());

    // Deactivating the object ends a pending retry; a later request starts a fresh one.
    e.StepFrames(400, 1.0f / 60.0f);
    service.CloseAdvert();
    // The video was closed with no frame in between, so it is not ready again and a retry begins.
    // Earlier a frame ran after closing, and PlayAd could show it at once.
    ads.PlayAd();
    EXPECT_EQ(e.scene().sequenceCount(), 1u);
    ads.object().SetActive(false);
    EXPECT_EQ(e.scene().sequenceCount(), 0u);
    ads.object().SetActive(true);
    ads.PlayAd();
    // The component must forget the retry that deactivation ended. If it still counted it as
    // pending, this call would start nothing.
    EXPECT_EQ(e.scene().sequenceCount(), 1u);
}
