/*
 * Builds a row for each player in the room and keeps a map from player to row, so that a leaving
 * player's row can be found and destroyed. Rows come from the player list at start and from later
 * entries. Each row then refreshes its own texts when its player's properties change, whether or
 * not the board is visible. Tab changes the alpha of the group and nothing else.
 */
#include "rooms/scoreboard/Scoreboard.h"

namespace propyard {

void ScoreboardItem::Initialize(const PlayerHandle& p) {
    player = p;
    if (Text* t = usernameText.get()) t->SetText(p ? p->name() : std::string());
    UpdateStats();
}

void ScoreboardItem::UpdateStats() {
    if (!player) return;
    // A property the player does not have leaves its text as it was; no zero is written in its
    // place.
    if (const RoomValue* kills = player->Property("kills"))
        if (Text* t = killsText.get()) t->SetText(kills->ToString());
    if (const RoomValue* deaths = player->Property("deaths"))
        if (Text* t = deathsText.get()) t->SetText(deaths->ToString());
}

void ScoreboardItem::OnPlayerPropertiesUpdate(const PlayerHandle& targetPlayer,
                                              const RoomProperties& changed) {
    // One of the two keys is enough to rewrite both texts; changes of other players are ignored.
    if (targetPlayer == player && (changed.count("kills") || changed.count("deaths"))) UpdateStats();
}

void Scoreboard::OnStarted() {
    for (const PlayerHandle& p : rooms().PlayerList())
        AddScoreboardItem(p);
}

void Scoreboard::AddScoreboardItem(const PlayerHandle& player) {
    if (!scoreboardItemTemplate) {
        log().Error("Scoreboard has no scoreboardItemTemplate", this);
        return;
    }
    SceneObject& row = scene().Instantiate(*scoreboardItemTemplate, container.get());
    ScoreboardItem* item = row.GetComponent<ScoreboardItem>();
    if (!item) {
        log().Error("the scoreboardItemTemplate carries no ScoreboardItem", this);
        return;
    }
    item->Initialize(player);
    scoreboardItems[player] = item;
}

void Scoreboard::RemoveScoreboardItem(const PlayerHandle& player) {
    auto it = scoreboardItems.find(player);
    if (it == scoreboardItems.end()) {
        log().Warning("the scoreboard has no row for player " +
                          (player ? std::to_string(player->actorNumber()) + " (" + player->name() + ")"
                                  : std::string("none")),
                      this);
        return;
    }
    // An empty reference skips the destroy, but the map entry is erased either way.
    if (ScoreboardItem* item = it->second.get()) scene().Destroy(item->object());
    scoreboardItems.erase(it);
}

void Scoreboard::OnFrame() {
    CanvasGroup* group = canvasGroup.get();
    if (!group) return;
    // Alpha changes on the press and on the release; the frames between leave it alone.
    if (input().GetKeyDown(KeyCode::Tab))
        group->SetAlpha(1);
    else if (input().GetKeyUp(KeyCode::Tab))
        group->SetAlpha(0);
}

} // namespace propyard
