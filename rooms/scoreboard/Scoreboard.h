#pragma once
// The scoreboard of the game scene: one row per player of the room with name, kills and deaths, kept
// up to date from the player properties "kills" and "deaths"; shown while Tab is held (the alpha of
// `canvasGroup`). Rows are made from `scoreboardItemTemplate` under `container`.
#include "platform/engine/ui/CanvasGroup.h"
#include "platform/engine/ui/Text.h"
#include "platform/roomservice.h"
#include <map>
#include <memory>

namespace propyard {

class ScoreboardItem : public RoomBehaviour {
public:
    Ref<Text> usernameText;
    Ref<Text> killsText;
    Ref<Text> deathsText;
    PlayerHandle player;

    void Initialize(const PlayerHandle& player);
    void UpdateStats();
    void OnPlayerPropertiesUpdate(const PlayerHandle& targetPlayer, const RoomProperties& changed) override;
};

class Scoreboard : public RoomBehaviour {
public:
    Ref<Transform> container;
    std::shared_ptr<Template> scoreboardItemTemplate;
    Ref<CanvasGroup> canvasGroup;
    std::map<PlayerHandle, Ref<ScoreboardItem>> scoreboardItems;

    void AddScoreboardItem(const PlayerHandle& player);
    // A player without a row (the board missed the entry) is a fault of the caller: a warning.
    void RemoveScoreboardItem(const PlayerHandle& player);

    void OnStarted() override;
    void OnFrame() override;
    void OnPlayerEnteredRoom(const PlayerHandle& newPlayer) override { AddScoreboardItem(newPlayer); }
    void OnPlayerLeftRoom(const PlayerHandle& otherPlayer) override { RemoveScoreboardItem(otherPlayer); }
};

} // namespace propyard
