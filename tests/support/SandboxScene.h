#pragma once
// The real sandbox scene of the build list, headless, driven by scripted input frame by frame.
#include <string>
#include <string_view>
#include <vector>
#include <gtest/gtest.h>
#include "platform/engine/host/ScriptedInput.h"
#include "platform/engine/ui/RectTransform.h"
#include "player/controller/Controller.h"
#include "tests/support/GameWorld.h"
#include "tests/support/PlayerAim.h"

namespace propyard::test {

struct Sandbox {
    static constexpr float kDt = 1.0f / 60.0f;
    GameWorld w;
    explicit Sandbox(std::string_view script = "", int width = 1280, int height = 720)
        : w(TestConfig(), width, height) {
        std::vector<InputCommand> commands;
        std::string error;
        EXPECT_TRUE(ParseInputScript(script, commands, error)) << error;
        w.AddModule(std::make_unique<ScriptedInput>(w, std::move(commands)));
        EXPECT_TRUE(w.scenes().LoadBuildList(error)) << error;
        EXPECT_TRUE(w.scenes().LoadSceneNow("sandbox"));
    }
    // Runs until the engine's frame counter reaches `frame` (the script's clock).
    void Until(int frame) {
        while (w.time().frameCount() < frame)
            w.StepFrames(1, kDt);
    }
    Controller& player() {
        Controller* c = Controller::Instance(w);
        EXPECT_NE(c, nullptr);
        return *c;
    }
    SceneObject& Named(std::string_view path) {
        SceneObject* o = w.scene().Find(path);
        EXPECT_NE(o, nullptr) << path;
        return *o;
    }
    // Taps the middle of an on-screen control with a finger (down, two frames, up, two frames).
    void Tap(std::string_view path) { Tap(Named(path)); }
    void Tap(SceneObject& control) {
        const Rect r = control.GetComponent<RectTransform>()->ScreenRect();
        w.input().TouchDown(9, {r.x + r.width / 2, r.y + r.height / 2});
        w.StepFrames(2, kDt);
        w.input().TouchUp(9);
        w.StepFrames(2, kDt);
    }
    // Turns the view so that the crosshair lies on `point`, as the look pad or the mouse would.
    void LookAt(Vector3 point) {
        AimAt(player(), point);
        w.StepFrames(1, kDt);
    }
};

} // namespace propyard::test
