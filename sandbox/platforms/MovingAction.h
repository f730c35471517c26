#pragma once
// Walks its object along a path at `speed` units per second once activated. The path's nodes are
// frozen in world space from the object's placement when it starts; a path that ends (Once) removes
// this component when its last node is reached, leaving the object there. The rotation is not changed.
#include "platform/engine.h"
#include "sandbox/platforms/GameAction.h"
#include "sandbox/platforms/PathSystem.h"

namespace propyard {

class MovingAction : public GameAction {
public:
    PathSystem path;
    float speed = 2;
    bool m_isMoving = false;
    PathSystem::PathData pathData;

    // Further activations change nothing.
    void Activated() override { m_isMoving = true; }
    void OnStarted() override;
    void OnFrame() override;
};

} // namespace propyard
