/*
 * Destroys its object after a wait, unless by then it has a parent or more children than at start.
 */
#include "sandbox/behaviours/DespawnTimer.h"

namespace propyard {

void DespawnTimer::OnStarted() {
    m_children = transform().children().size();
    StartSequence(Countdown());
}

Sequence DespawnTimer::Countdown() {
    co_await WaitSeconds{seconds};
    // Tested once, after the wait: an object that started with 2 children and now has 3 is kept,
    // and the timer does not run again.
    if (transform().parent() || transform().children().size() > m_children) co_return;
    scene().Destroy(object());
}

} // namespace propyard
