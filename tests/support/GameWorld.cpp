/*
 * Builds a headless engine with a null renderer and the game modules, and loads scenes with a test
 * failure when one does not load.
 */
#include "tests/support/GameWorld.h"

#include <gtest/gtest.h>
#include "apps/propyard/GameModules.h"
#include "platform/engine/audio/Audio.h"
#include "platform/engine/render/null/NullRenderer.h"
#include "platform/touch.h"

namespace propyard::test {

GameWorld::GameWorld(EngineConfig config, int screenWidth, int screenHeight) : TestEngine(std::move(config)) {
    m_renderer = &InstallNullRenderer(*this, screenWidth, screenHeight);
    InstallGameModules(*this, true);
    // Looked up once the modules are in, as audio() and touch() dereference these pointers
    // unchecked.
    m_audio = module<AudioModule>();
    m_touch = module<TouchKit>();
}

bool GameWorld::Load(std::string_view scene) {
    bool ok = scenes().LoadSceneNow(scene);
    EXPECT_TRUE(ok) << "scene " << scene << " did not load";
    return ok;
}

} // namespace propyard::test
