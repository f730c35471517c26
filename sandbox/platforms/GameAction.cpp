/*
 * Moves an activated object along its path frame by frame, sets off a trigger's actions in order,
 * and puts a whole subtree on one layer.
 */
#include "sandbox/platforms/GameAction.h"

namespace propyard {

void MovingAction::OnStarted() {
    path.Init(transform());
    // Reads the world nodes that Init has just filled, so the two calls cannot be swapped.
    path.InitData(pathData);
    if (!path.CanMove())
        log().Warning("MovingAction: the path needs two nodes at different places; the object stays put", this);
}

void MovingAction::OnFrame() {
    if (!m_isMoving) return;
    int e = path.Move(pathData, speed * time().deltaTime());
    transform().SetPosition(pathData.position);
    if (e == int(PathSystem::PathEvent::Finished)) scene().Destroy(*this);
}

void GameTrigger::Trigger() {
    for (auto& a : actions)
        if (GameAction* action = a.get()) action->Activated();
}

void Helpers::RecursiveLayerChange(Transform& parent, int layer) {
    parent.object().SetLayer(layer);
    for (Transform* child : parent.children()) RecursiveLayerChange(*child, layer);
}

} // namespace propyard
