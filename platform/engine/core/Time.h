#pragma once
// Game time of one engine. Frame time is scaled by the world time scale and capped; physics steps of
// fixedDeltaTime are taken from scaled time, so a time scale of 0 stops them. Inside a physics-step
// call deltaTime() reads as the fixed step.
namespace propyard {

class Time {
public:
    float deltaTime() const { return m_inFixedStep ? fixedDeltaTime : m_deltaTime; }
    float unscaledDeltaTime() const { return m_unscaledDeltaTime; }
    float time() const { return m_inFixedStep ? m_fixedTime : m_time; }
    float unscaledTime() const { return m_unscaledTime; }
    float fixedTime() const { return m_fixedTime; }
    float realtimeSinceStartup() const { return m_unscaledTime; }
    int frameCount() const { return m_frameCount; }
    bool inFixedStep() const { return m_inFixedStep; }

    float timeScale() const { return m_timeScale; }
    void SetTimeScale(float s) { m_timeScale = s < 0 ? 0 : s; }

    float fixedDeltaTime = 0.02f;
    float maximumDeltaTime = 1.0f / 3.0f;

    // Engine side: start a frame that took `realSeconds` of wall-clock time; returns the number of
    // physics steps due in it.
    int BeginFrame(float realSeconds);
    void BeginFixedStep();
    void EndFixedStep() { m_inFixedStep = false; }
    void EndFrame() { ++m_frameCount; }

private:
    float m_deltaTime = 0;
    float m_unscaledDeltaTime = 0;
    float m_time = 0;
    float m_unscaledTime = 0;
    float m_fixedTime = 0;
    double m_fixedAccumulator = 0;
    float m_timeScale = 1;
    int m_frameCount = 0;
    bool m_inFixedStep = false;
};

} // namespace propyard
