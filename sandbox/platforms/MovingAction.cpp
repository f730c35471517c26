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
    // Without a single node there is no path position to take: the object stays where it is.
    if (!m_isMoving || path.worldNode().empty()) return;
    int e = path.Move(pathData, speed * time().deltaTime());
    transform().SetPosition(pathData.position);
    if (e == int(PathSystem::PathEvent::Finished)) scene().Destroy(*this);
}

} // namespace propyard
