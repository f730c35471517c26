#pragma once
// Scene scripting: a GameTrigger activates its actions; a MovingAction walks its object along a path
// once activated.
#include <vector>
#include "platform/engine.h"
#include "sandbox/platforms/PathSystem.h"

namespace propyard {

class GameAction : public Component {
public:
    virtual void Activated() = 0;
};

class MovingAction : public GameAction {
public:
    PathSystem path;
    float speed = 2;
    bool m_isMoving = false;
    PathSystem::PathData pathData;

    void Activated() override { m_isMoving = true; }
    void OnStarted() override;
    void OnFrame() override;
};

class GameTrigger : public Component {
public:
    std::vector<Ref<GameAction>> actions;
    void Trigger();
};

// Sets the layer of an object and, depth first in child order, of every descendant.
struct Helpers {
    static void RecursiveLayerChange(Transform& parent, int layer);
};

} // namespace propyard
