#pragma once
// A headless engine with every module a game scene needs: the null renderer, physics, navigation, null
// audio, animation, widgets and the touch-controls kit, plus every game subsystem's types. For tests of
// game components and of the real scenes.
#include "tests/support/TestEngine.h"

namespace propyard {
class Renderer;
class AudioModule;
class TouchKit;
} // namespace propyard

namespace propyard::test {

class GameWorld : public TestEngine {
public:
    explicit GameWorld(EngineConfig config = TestConfig(), int screenWidth = 1280, int screenHeight = 720);

    Renderer& renderer() { return *m_renderer; }
    AudioModule& audio() { return *m_audio; }
    TouchKit& touch() { return *m_touch; }

    // Holds a named virtual button (as a finger or scripted input would) until released.
    void Press(std::string_view button) { input().SetNamedButton(button, true); }
    void Release(std::string_view button) { input().SetNamedButton(button, false); }
    // Loads a scene of data/ (or the config's data root) and fails the test when it does not load.
    bool Load(std::string_view scene);

private:
    Renderer* m_renderer = nullptr;
    AudioModule* m_audio = nullptr;
    TouchKit* m_touch = nullptr;
};

} // namespace propyard::test
