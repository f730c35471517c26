// The post effects as the front end plans them (the null backend records the plan).
#include "platform/engine/render/Camera.h"
#include "platform/engine/render/null/NullRenderer.h"
#include "tests/support/TestEngine.h"
#include <cmath>
#include <gtest/gtest.h>

using namespace propyard;
using namespace propyard::test;

// Steps one frame with untouched settings and one with out-of-range ones, then compares the plan
// the null renderer recorded with what was asked for.
TEST(PostEffects, ThePlanCarriesTheChoiceWithValuesClamped) {
    TestEngine e;
    NullRenderer& r = InstallNullRenderer(e);
    e.scene().CreateObject("Camera").AddComponent<Camera>();
    e.StepFrames(1);
    EXPECT_EQ(r.lastFrame().post, PostEffects{}) << "everything off by default";
    EXPECT_FALSE(r.lastFrame().post.bloom || r.lastFrame().post.colorGrading ||
                 r.lastFrame().post.edgeAntiAliasing);

    // A reference, so the writes below change the renderer's own settings; they reach the plan
    // only with the next stepped frame.
    PostEffects& p = r.postEffects();
    p.bloom = true;
    p.edgeAntiAliasing = true;
    p.bloomIntensity = 9;
    // NaN compares false with every number, so an ordinary range check would not catch it.
    p.bloomThreshold = std::nanf("");
    p.contrast = 0.1f;
    p.vignette = -1;
    e.StepFrames(1);
    const PostEffects& planned = r.lastFrame().post;
    EXPECT_TRUE(planned.bloom);
    EXPECT_TRUE(planned.edgeAntiAliasing);
    EXPECT_FALSE(planned.colorGrading);
    EXPECT_FLOAT_EQ(planned.bloomIntensity, 4);
    EXPECT_FLOAT_EQ(planned.bloomThreshold, 0.8f) << "a value that is not a number falls back to the default";
    // Raised from 0.1 to the lower bound, even though colorGrading is off in this plan.
    EXPECT_FLOAT_EQ(planned.contrast, 0.5f);
    EXPECT_FLOAT_EQ(planned.vignette, 0);
    // Clamping applies to the plan alone: 9 stays here while the frame got 4.
    EXPECT_FLOAT_EQ(p.bloomIntensity, 9) << "the setting itself is left as given";
}
