/*
 * Shows adverts as soon as the service has them. ShowBanner and PlayAd either show at once or
 * start a retry sequence, which waits, clears its flag and calls the same method again, so the
 * loop ends with the first successful check.
 */
#include "shell/ads/AdsManager.h"
#include "platform/adverts.h"

namespace propyard {

namespace {
constexpr const char* kBanner = "MenuBanner";
constexpr const char* kVideo = "video";
} // namespace

// A project entry that is not a string counts as unset, and the result is then empty.
std::string AdsManager::GameIdentifier() const {
    if (!gameId.empty()) return gameId;
    if (const DataValue* adverts = engine().project().Find("adverts"))
        if (const DataValue* id = adverts->Find("gameId"); id && id->isString()) return id->AsString();
    return {};
}

void AdsManager::OnStarted() {
    Adverts(engine()).Initialize(GameIdentifier(), false, false);
    ShowBanner();
}

// A flag left set would keep later requests from starting a retry, as no sequence remains to clear
// it.
void AdsManager::OnDisabled() {
    // The engine drops this component's sequences with it.
    m_bannerRetry = m_videoRetry = false;
}

void AdsManager::ShowBanner() {
    AdvertsService& ads = Adverts(engine());
    if (ads.IsReady(kBanner)) {
        ads.SetBannerPosition(BannerPosition::TopLeft);
        ads.ShowBanner(kBanner);
        return;
    }
    if (!m_bannerRetry) {
        m_bannerRetry = true;
        StartSequence(RepeatShowBanner());
    }
}

void AdsManager::PlayAd() {
    AdvertsService& ads = Adverts(engine());
    if (ads.IsReady(kVideo)) {
        ads.Show(kVideo);
        return;
    }
    if (!m_videoRetry) {
        m_videoRetry = true;
        StartSequence(RepeatShowVideoAd());
    }
}

void AdsManager::HideBanner() {
    Adverts(engine()).HideBanner(false);
}

Sequence AdsManager::RepeatShowBanner() {
    co_await WaitSeconds{1};
    // Cleared before the call; otherwise ShowBanner would take this retry as still pending and
    // start no further one.
    m_bannerRetry = false;
    ShowBanner();
}

Sequence AdsManager::RepeatShowVideoAd() {
    co_await WaitSeconds{1};
    m_videoRetry = false;
    PlayAd();
}

} // namespace propyard
