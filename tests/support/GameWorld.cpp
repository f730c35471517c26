#include "tests/support/GameWorld.h"

#include <gtest/gtest.h>
#include "apps/propyard/GameTypes.h"
#include "platform/engine/anim/Animation.h"
#include "platform/engine/audio/Audio.h"
#include "platform/engine/render/null/NullRenderer.h"
#include "platform/touch.h"

namespace propyard::test {

GameWorld::GameWorld(EngineConfig config, int screenWidth, int screenHeight) : TestEngine(std::move(config)) {
    m_renderer = &InstallNullRenderer(*this, screenWidth, screenHeight);
    RegisterAudioTypes(types());
    m_audio = &InstallAudio(*this, AudioBackend::Null);
    InstallAnimation(*this);
    m_touch = &InstallTouch(*this);
    RegisterGameTypes(types());
}

bool GameWorld::Load(std::string_view scene) {
    bool ok = scenes().LoadSceneNow(scene);
    EXPECT_TRUE(ok) << "scene " << scene << " did not load";
    return ok;
}

} // namespace propyard::test
