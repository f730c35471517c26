#pragma once
// Removes its object `seconds` of game time after it starts: for things thrown into the world many
// times a minute (the enemy's rocks), so that a long session does not fill up with them. An object that
// the player has built with by then (welded onto another, or with something welded or tied to it: it
// has a parent, or more children than it started with) is the player's and stays.
#include "platform/engine.h"

namespace propyard {

class DespawnTimer : public Component {
public:
    float seconds = 10;

    void OnStarted() override;

private:
    Sequence Countdown();
    size_t m_children = 0;
};

} // namespace propyard
