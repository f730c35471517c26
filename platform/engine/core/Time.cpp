/*
 * Advances the scaled and unscaled clocks each frame and works out how many physics steps the
 * scaled time owes.
 */
#include "platform/engine/core/Time.h"
#include <algorithm>

namespace propyard {

int Time::BeginFrame(float realSeconds) {
    realSeconds = std::max(0.0f, realSeconds);
    m_unscaledDeltaTime = realSeconds;
    m_unscaledTime += realSeconds;
    m_deltaTime = std::min(realSeconds, maximumDeltaTime) * m_timeScale;
    m_time += m_deltaTime;
    m_fixedAccumulator += m_deltaTime;
    // A small tolerance keeps 0.02 + 0.02 + ... from missing a step through float rounding.
    int steps = 0;
    const double step = fixedDeltaTime;
    // The rest carries over: with a step of 0.02, 0.05 gives 2 steps and leaves 0.01.
    while (m_fixedAccumulator + 1e-7 >= step) {
        m_fixedAccumulator -= step;
        ++steps;
    }
    return steps;
}

void Time::BeginFixedStep() {
    m_inFixedStep = true;
    m_fixedTime += fixedDeltaTime;
}

} // namespace propyard
