/*
 * Builds small scenes for animation tests from JSON text. A test passes its text through
 * ControllerFrom, hands the result to Rig, steps the engine and asks Rig which state is current,
 * while Near compares positions and prints both when they differ. The engine must outlive the Rig,
 * which holds references into its scene.
 */
#pragma once
// Helpers of the animation tests: controllers written inline, an animated object with a child.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <string_view>
#include "platform/engine/anim/Animation.h"
#include "tests/support/TestEngine.h"

namespace propyard::test {

inline AssetRef<AnimatorController> ControllerFrom(Engine& e, std::string_view json) {
    std::string error;
    DataValue doc = DataValue::Parse(json, error);
    EXPECT_TRUE(error.empty()) << error;
    // EXPECT is used because the ASSERT macros need a function returning void, so a failed parse
    // still reaches this call.
    auto c = AnimatorController::FromData(e.assets(), doc, "inline", error);
    EXPECT_TRUE(c) << error;
    return c;
}

// An object "Gun" with a child "Model", and an animator running `controller`.
struct Rig {
    explicit Rig(Engine& e, AssetRef<AnimatorController> controller, Vector3 modelPosition = {0.2f, -0.1f, 0.4f})
        : gun(e.scene().CreateObject("Gun")), model(e.scene().CreateObject("Model", &gun.transform())) {
        model.transform().SetLocalPosition(modelPosition);
        animator = &gun.AddComponent<Animator>();
        animator->SetController(std::move(controller));
    }
    int state(int layer = 0) const { return animator->GetCurrentAnimatorStateInfo(layer).shortNameHash; }
    bool in(std::string_view name, int layer = 0) const { return state(layer) == Animator::StringToHash(name); }

    // Declared before model, because members are initialised in declaration order and model's
    // initialiser reads gun.
    SceneObject& gun;
    SceneObject& model;
    Animator* animator;
};

// EXPECT_TRUE(Near(a, b)) << "why";
inline testing::AssertionResult Near(Vector3 a, Vector3 b, float eps = 1e-4f) {
    if (std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not within " << eps << " of ("
                                       << b.x << ", " << b.y << ", " << b.z << ")";
}

} // namespace propyard::test
