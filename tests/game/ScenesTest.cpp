#include <gtest/gtest.h>
#include "tests/support/GameWorld.h"

using namespace propyard;
using namespace propyard::test;

// Every scene of the build list loads and runs ten seconds of frames without a warning or an error.
TEST(Scenes, EveryBuildListSceneRunsCleanly) {
    std::vector<std::string> scenes;
    {
        GameWorld w;
        std::string error;
        ASSERT_TRUE(w.scenes().LoadBuildList(error)) << error;
        scenes = w.scenes().buildList();
    }
    ASSERT_FALSE(scenes.empty());
    for (size_t i = 0; i < scenes.size(); ++i) {
        SCOPED_TRACE(scenes[i]);
        GameWorld w;
        std::string error;
        ASSERT_TRUE(w.scenes().LoadBuildList(error));
        ASSERT_TRUE(w.scenes().LoadSceneNow(int(i)));
        w.StepFrames(600, 1.0f / 60.0f);
        w.CheckLog();
    }
}
