#pragma once
// Adverts of the menus: when it starts it initialises the adverts service with the game identifier
// (test mode and per-placement loading off) and shows the "MenuBanner" banner at the top left,
// asking again once a second of game time until the service has it ready. PlayAd shows the "video"
// advert the same way; HideBanner hides the banner without destroying it. The retries are timed
// sequences of this component: deactivating its object or unloading its scene ends them.
//
// The game identifier is a setting: `gameId`, or, when that is empty, "adverts.gameId" in the project
// data (data/project.json).
#include "platform/engine.h"
#include <string>

namespace propyard {

class AdsManager : public Component {
public:
    std::string gameId;

    void OnStarted() override;
    void OnDisabled() override;

    void ShowBanner();
    void PlayAd();
    void HideBanner();

    Sequence RepeatShowBanner();
    Sequence RepeatShowVideoAd();

    // The identifier Initialize is given.
    std::string GameIdentifier() const;

private:
    // One pending retry of each kind: further requests while one waits share it.
    bool m_bannerRetry = false;
    bool m_videoRetry = false;
};

} // namespace propyard
