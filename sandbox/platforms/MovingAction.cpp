#include "sandbox/platforms/MovingAction.h"

namespace propyard {

void MovingAction::OnStarted() {
    path.Init(transform());
    path.InitData(pathData);
    if (!path.CanMove())
        log().Warning("MovingAction: the path needs two nodes at different places; the object stays put",
                      this);
}

void MovingAction::OnFrame() {
    // A path that cannot move (fewer than two nodes, or all at one point) leaves the object where it
    // is, as its warning says, rather than putting it on node 0.
    if (!m_isMoving || !path.CanMove()) return;
    int e = path.Move(pathData, speed * time().deltaTime());
    transform().SetPosition(pathData.position);
    if (e == int(PathSystem::PathEvent::Finished)) scene().Destroy(*this);
}

} // namespace propyard
