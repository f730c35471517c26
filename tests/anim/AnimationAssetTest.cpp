// Asset files: the shipped weapon and enemy controllers, scene data, and bad files.
#include "tests/anim/AnimTest.h"
#include "platform/engine/core/Reflect.h"
#include "platform/engine/core/SceneFile.h"

using namespace propyard;
using namespace propyard::test;

namespace {

struct FootstepCounter : Component {
    int steps = 0;
    void PlayFootstep() { ++steps; }
};

// Frames of 1/60 s until the layer leaves the state it is in (at most 10 s).
int FramesInState(TestEngine& e, const Rig& rig) {
    // Only layer 0 is watched. The frame that changes the state is counted too, so adding the
    // frames already spent in the state gives its whole length in frames.
    const int s = rig.state();
    int frames = 0;
    do {
        e.Frame(1 / 60.0f);
        ++frames;
    } while (rig.state() == s && frames < 600);
    return frames;
}

} // namespace

TEST(AnimationAssets, GenericWeaponControllerKeepsTheWeaponContract) {
    TestEngine e;
    InstallAnimation(e);
    // Registers the operation by name, which is how an animation event refers to it; without it
    // the walk state's footsteps would have no receiver to count them.
    ComponentType<FootstepCounter>(e.types(), "TestFootsteps").Operation("PlayFootstep", &FootstepCounter::PlayFootstep);
    std::string error;
    auto controller = e.assets().Load<AnimatorController>("animators/weapon", &error);
    ASSERT_TRUE(controller) << error;

    using T = AnimatorParameterType;
    const std::pair<const char*, T> contract[] = {{"fire", T::Trigger}, {"reload", T::Trigger}, {"selected", T::Trigger},
                                                  {"fireSpeed", T::Float}, {"reloadSpeed", T::Float}, {"speed", T::Float},
                                                  {"grounded", T::Bool}};
    for (auto& [name, type] : contract) {
        int i = controller->FindParameter(name);
        ASSERT_GE(i, 0) << name;
        EXPECT_EQ(controller->parameters()[size_t(i)].type, type) << name;
    }
    const AnimatorLayer& base = controller->layers()[0];
    for (auto [state, speed] : {std::pair{"fire", "fireSpeed"}, std::pair{"reload", "reloadSpeed"}}) {
        int s = base.FindState(state);
        ASSERT_GE(s, 0) << state;
        // speedParameter is an index into the controller's parameters. The loop above has proved
        // that both names exist, so this can't pass by comparing two "not found" values.
        EXPECT_EQ(base.states[size_t(s)].speedParameter, controller->FindParameter(speed)) << state;
    }

    Rig rig(e, controller);
    auto& steps = static_cast<FootstepCounter&>(rig.gun.AddComponent(*e.types().Find("TestFootsteps")));
    Animator& a = *rig.animator;
    const Vector3 rest = rig.model.transform().localPosition();
    // What the weapon does when selected: stretch the fire and reload clips to its fire rate and reload time.
    const float fireRate = 0.1f, reloadTime = 0.5f;
    // A state lasts its clip length divided by its speed, so length / 0.1 makes it last 0.1 s
    // however long the shipped clip is: a 0.4 s clip would get speed 4.
    a.SetFloat("fireSpeed", e.assets().Load<AnimationClip>("animations/weapon_fire")->length() / fireRate);
    a.SetFloat("reloadSpeed", e.assets().Load<AnimationClip>("animations/weapon_reload")->length() / reloadTime);

    a.SetTrigger("selected");
    e.Frame(1 / 60.0f);
    EXPECT_TRUE(rig.in("selected"));
    // One frame after the trigger the model must be more than 0.1 below rest, so the new state's
    // pose has to be written in the same update that enters it.
    EXPECT_LT(rig.model.transform().localPosition().y, rest.y - 0.1f) << "raised from below";
    FramesInState(e, rig);
    EXPECT_TRUE(rig.in("idle"));
    EXPECT_TRUE(Near(rig.model.transform().localPosition(), rest, 0.01f));

    a.SetTrigger("fire");
    e.Frame(1 / 60.0f);
    EXPECT_TRUE(rig.in("fire"));
    EXPECT_LT(rig.model.transform().localPosition().z, rest.z - 0.01f) << "recoil";
    // The frame after the trigger is added by hand because FramesInState starts counting after it:
    // 0.1 s at 60 frames per second is 6 frames, 1 before the call and 5 inside it.
    EXPECT_EQ(1 + FramesInState(e, rig), 6) << "the fire state lasts the fire rate";

    a.SetTrigger("reload");
    e.Frame(1 / 60.0f);
    e.Frame(1 / 60.0f);
    EXPECT_TRUE(rig.in("reload"));
    EXPECT_LT(rig.model.transform().localPosition().y, rest.y - 0.01f) << "dip";
    // Two frames have run since the trigger, so 28 remain of 0.5 * 60 = 30.
    EXPECT_EQ(2 + FramesInState(e, rig), 30) << "the reload state lasts the reload time";

    a.SetFloat("speed", 1);
    a.SetBool("grounded", true);
    // Sixty frames make one second, including the frame that enters walk. The exact count also
    // fails if an event is run twice.
    e.StepFrames(60, 1 / 60.0f);
    EXPECT_TRUE(rig.in("walk"));
    EXPECT_EQ(steps.steps, 2) << "two footsteps per second of walking";
    // speed is still 1 here, so losing the ground is enough by itself to leave walk, and within
    // one frame.
    a.SetBool("grounded", false);
    e.Frame(1 / 60.0f);
    EXPECT_TRUE(rig.in("idle"));

    // Putting the weapon away.
    a.SetTrigger("fire");
    e.Frame(1 / 60.0f);
    // Called in the middle of the fire state. Pose and state must be back at once, with no frame
    // in between, and the position must match exactly, which is why EXPECT_EQ replaces Near.
    a.WriteDefaultValues();
    EXPECT_EQ(rig.model.transform().localPosition(), rest);
    EXPECT_TRUE(rig.in("idle"));
}

TEST(AnimationAssets, EnemyControllerFollowsItsBoolsAndLoadsFromSceneData) {
    TestEngine e;
    InstallAnimation(e);
    std::string error;
    DataValue doc = DataValue::Parse(R"({"objects": [{"name": "Enemy", "components": [
        {"type": "Animator", "controller": {"asset": "animators/enemy"}, "speed": 1}],
        "children": [{"name": "Model", "position": [0, 1, 0]}]}]})", error);
    std::vector<SceneObject*> roots;
    ASSERT_TRUE(LoadObjectTree(e, e.scene(), doc, "enemy-fixture", nullptr, roots, error)) << error;
    e.scene().ActivateLoaded(*roots[0]);
    Animator* a = roots[0]->GetComponent<Animator>();
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->controller());
    EXPECT_EQ(a->controller()->path(), "animators/enemy");

    // As the enemy sets them: at start, chasing, attacking, back to idle.
    struct Step { bool walk, idle, attack; const char* state; };
    // Each row sets all three bools, so the one from the row before is cleared in the same step
    // and exactly one is true when the next frame runs. The rows visit walk twice, once from idle
    // and once from attack.
    const Step steps[] = {{false, true, false, "idle"}, {true, false, false, "walk"}, {false, false, true, "attack"},
                          {true, false, false, "walk"}, {false, true, false, "idle"}};
    for (const Step& s : steps) {
        a->SetBool("walk", s.walk);
        a->SetBool("idle", s.idle);
        a->SetBool("attack", s.attack);
        e.StepFrames(30, 1 / 60.0f);
        EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(0).IsName(s.state)) << s.state;
    }
    const Transform& model = *roots[0]->transform().GetChild(0);
    EXPECT_NE(model.localScale(), Vector3::one()) << "idle breathes";
    // The defaults are what the scene data gave the child: its position of (0, 1, 0), and a scale
    // of one because the data names none.
    a->WriteDefaultValues();
    EXPECT_EQ(model.localScale(), Vector3::one());
    EXPECT_EQ(model.localPosition(), Vector3(0, 1, 0));
}

TEST(AnimationAssets, BadFilesNameTheFileAndTheField) {
    // file is the asset path without its extension, and its folder decides which asset type is
    // loaded. expect is only a part of the error, matched as a substring.
    struct Case { const char* what; const char* file; const char* text; const char* expect; };
    // Texts that are each rejected, with the location written as a path into the document, such as
    // curves[0].keys[1].time for the second key of the first curve. Misspelt names like 'lenght'
    // are the input being tested and have to stay. Two controllers also have an empty layers list,
    // but the error expected is the one in their parameters.
    const Case cases[] = {
        {"malformed JSON", "animations/bad", R"({"length": 1,, })", "animations/bad.json: line 1, column"},
        {"unknown clip field", "animations/bad", R"({"lenght": 1})", "animations/bad.json: field 'lenght': unknown field"},
        {"bad property", "animations/bad", R"({"curves": [{"property": "posiiton", "keys": [{"time": 0, "value": [0, 0, 0]}]}]})",
         "field 'curves[0].property': 'posiiton' is not one of position, rotation, scale"},
        {"keys out of order", "animations/bad",
         R"({"curves": [{"property": "scale", "keys": [{"time": 0.5, "value": [1, 1, 1]}, {"time": 0.2, "value": [1, 1, 1]}]}]})",
         "field 'curves[0].keys[1].time': keys are in time order"},
        {"short vector", "animations/bad", R"({"curves": [{"property": "position", "keys": [{"time": 1, "value": [0, 0]}]}]})",
         "field 'curves[0].keys[0].value': expected an array of 3 numbers"},
        {"key beyond the length", "animations/bad",
         R"({"length": 1, "curves": [{"property": "position", "keys": [{"time": 2, "value": [0, 0, 0]}]}]})",
         "field 'length': a key or event at 2 s lies beyond the length"},
        {"no length", "animations/bad", R"({"events": [{"time": 0, "operation": "Ping"}]})", "the clip needs a \"length\" above 0"},
        {"event without operation", "animations/bad", R"({"length": 1, "events": [{"time": 0.5}]})",
         "field 'events[0]': an event has a \"time\" and an \"operation\""},
        {"event argument", "animations/bad", R"({"length": 1, "events": [{"time": 0.5, "operation": "Hit", "argument": [1]}]})",
         "field 'events[0].argument': expected a boolean, number or string, got an array"},
        {"no layers", "animators/bad", R"({"parameters": []})", "animators/bad.json: a controller has \"layers\""},
        {"trigger default", "animators/bad", R"({"parameters": [{"name": "fire", "type": "Trigger", "default": true}], "layers": []})",
         "field 'parameters[0].default': a trigger has no default"},
        {"bad parameter type", "animators/bad", R"({"parameters": [{"name": "fire", "type": "trigger"}], "layers": []})",
         "field 'parameters[0].type': 'trigger' is not one of Float, Int, Bool, Trigger"},
        {"duplicate state", "animators/bad", R"({"layers": [{"states": [{"name": "idle"}, {"name": "idle"}]}]})",
         "field 'layers[0].states[1].name': a second state named 'idle' in layer 'Base'"},
        {"unknown condition parameter", "animators/bad",
         R"({"layers": [{"states": [{"name": "idle", "transitions": [{"to": "idle", "conditions": [{"parameter": "fier"}]}]}]}]})",
         "field 'layers[0].states[0].transitions[0].conditions[0].parameter': no parameter named 'fier'"},
        {"mode that does not fit", "animators/bad",
         R"({"parameters": [{"name": "grounded", "type": "Bool"}], "layers": [{"states": [{"name": "idle"}],
            "anyState": [{"to": "idle", "conditions": [{"parameter": "grounded", "mode": "Greater", "threshold": 1}]}]}]})",
         "field 'layers[0].anyState[0].conditions[0].mode': 'Greater' does not apply to the Bool parameter 'grounded'"},
        {"unknown state", "animators/bad",
         R"({"parameters": [{"name": "reload", "type": "Trigger"}], "layers": [{"states": [{"name": "idle"}],
            "anyState": [{"to": "reloda", "conditions": [{"parameter": "reload"}]}]}]})",
         "field 'layers[0].anyState[0].to': no state named 'reloda' in layer 'Base'"},
        {"speed parameter of the wrong type", "animators/bad",
         R"({"parameters": [{"name": "grounded", "type": "Bool"}], "layers": [{"states": [{"name": "fire", "speedParameter": "grounded"}]}]})",
         "field 'layers[0].states[0].speedParameter': the speed parameter 'grounded' is a Bool, not a Float"},
        {"transition that never waits", "animators/bad",
         R"({"layers": [{"states": [{"name": "a", "transitions": [{"to": "b"}]}, {"name": "b"}]}]})",
         "field 'layers[0].states[0].transitions[0]': a transition needs conditions or an exit time"},
        {"missing clip file", "animators/bad", R"({"layers": [{"states": [{"name": "a", "clip": {"asset": "animations/none"}}]}]})",
         "animators/bad.json: field 'layers[0].states[0].clip': cannot open"},
        {"bad clip file", "animators/bad", R"({"layers": [{"states": [{"name": "a", "clip": {"asset": "animations/broken"}}]}]})",
         "animators/bad.json: field 'layers[0].states[0].clip': "},
        {"bad inline clip", "animators/bad", R"({"layers": [{"states": [{"name": "a", "clip": {"length": -1}}]}]})",
         "animators/bad.json: field 'layers[0].states[0].clip.length': the length is above 0 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the engine and so destroyed after it, which keeps the folder object
        // alive as long as the engine exists. The cases reuse the same file names, so each gets a
        // folder and an engine of its own.
        TempDir dir;
        dir.Write(std::string(c.file) + ".json", c.text);
        // Written for all cases, though only "bad clip file" refers to it. What makes it invalid
        // is the empty list of keys.
        dir.Write("animations/broken.json", R"({"length": 1, "curves": [{"property": "rotation", "keys": []}]})");
        TestEngine e(TestConfig(dir.path()));
        InstallAnimation(e);
        std::string error;
        // rfind with position 0 can match only at the start, so this is a prefix test. Load needs
        // its asset type at compile time, hence two calls and a bool to give both branches one
        // type.
        bool loaded = std::string(c.file).rfind("animators/", 0) == 0 ? bool(e.assets().Load<AnimatorController>(c.file, &error))
                                                                       : bool(e.assets().Load<AnimationClip>(c.file, &error));
        EXPECT_FALSE(loaded);
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
        // what is a const char*, so one side is made a std::string to compare text instead of
        // addresses. The message must carry both levels here: the controller's field and the clip
        // file's own error.
        if (c.what == std::string("bad clip file")) {
            EXPECT_NE(error.find("animations/broken.json: field 'curves[0].keys': a curve has at least one key"), std::string::npos)
                << error;
        }
    }

    // In a scene: one error naming the scene file, the object, the field and the controller's file.
    TempDir dir;
    dir.Write("animators/bad.json", R"({"layers": [{"states": [{"name": "a", "speed": "fast"}]}]})");
    dir.Write("scenes/s.json", R"({"objects": [{"name": "Enemy", "components": [{"type": "Animator", "controller": {"asset": "animators/bad"}}]}]})");
    TestEngine e(TestConfig(dir.path()));
    InstallAnimation(e);
    EXPECT_FALSE(e.scenes().LoadSceneNow("scenes/s"));
    // An error two files deep is still reported at both levels: where the scene refers to the
    // controller, and which field in the controller is wrong.
    EXPECT_EQ(e.Claim(LogLevel::Error, "s.json: object 'Enemy', field 'Animator.controller': "), 1);
    EXPECT_EQ(e.Count(LogLevel::Error, "animators/bad.json: field 'layers[0].states[0].speed': expected a number, got a string"), 1);
}
