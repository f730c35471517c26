/*
 * Tests scripted input, the host's command-line options, the raw input state and the built game.
 * The scripted-input tests parse a text into commands, give them to a ScriptedInput module and
 * step a test engine frame by frame, so each expectation depends on exactly how many frames have
 * run. The executable tests start the game as a child process through RunGame and judge it by its
 * exit status, its console text and the files it leaves. The runs that get as far as a scene are
 * given either --prefs or a temporary XDG_DATA_HOME, which keeps them off the preferences of
 * whoever runs the tests.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "platform/engine/host/Host.h"
#include "platform/engine/host/ScriptedInput.h"
#include "platform/engine/prefs/Preferences.h"
#include "tests/support/TestEngine.h"
#include "tests/ui/UiFixture.h"

using namespace propyard;
using namespace propyard::test;

// One short script covers each kind of device, and a probe component notes what game code sees in
// each frame. The expectations then read the notes by frame number.
TEST(ScriptedInput, DrivesKeysButtonsAxesAndTouches) {
    const char* script = R"(
        # walk forward for two frames while firing
        0 key W down
        2 key W up
        1 button Fire down
        3 button Fire up
        1-2 axis "Mouse X" 2.5
        2 move 10 -4
        4 touch 7 down 100 200
        5 touch 7 move 110 200
        6 touch 7 up
        8 quit
    )";
    std::vector<InputCommand> commands;
    std::string error;
    ASSERT_TRUE(ParseInputScript(script, commands, error)) << error;
    TestEngine e;
    // Added before the first Frame call, so the script's frame 0 is the engine's first frame and W
    // is already down in seen[0].
    e.AddModule(std::make_unique<ScriptedInput>(e, commands));
    // One frame's input as a component sees it. The probe adds one entry a frame, so an entry's
    // index in the list is its frame number.
    struct Seen { bool w, wDown, fire; float mouseX; Vector2 delta; int touches; TouchPhase phase; Vector2 touchDelta; };
    std::vector<Seen> seen;
    // The probe does not own the list, and the pointer has no initial value, so it must be set
    // before the first frame runs.
    struct Probe : Component {
        std::vector<Seen>* out;
        void OnFrame() override {
            Input& in = input();
            // GetTouch(0) is asked for only when there is a touch. Otherwise Canceled and a zero
            // movement stand in, so check the touch count before reading the phase.
            Seen s{in.GetKey(KeyCode::W), in.GetKeyDown(KeyCode::W), in.NamedButtonHeld("Fire"), in.GetAxis("Mouse X"),
                   in.mouseDelta(), in.touchCount(), in.touchCount() ? in.GetTouch(0).phase : TouchPhase::Canceled,
                   in.touchCount() ? in.GetTouch(0).deltaPosition : Vector2{}};
            out->push_back(s);
        }
    };
    e.scene().CreateObject("P").AddComponent<Probe>().out = &seen;
    // The limit of 20 frames ends the loop even if the quit command fails. The size check below
    // then reports it instead of the test hanging.
    for (int i = 0; i < 20 && !e.quitRequested(); ++i) e.Frame(1.0f / 60.0f);
    // Frames 0 to 8 make nine entries, since the frame that asks to quit is still played to its
    // end.
    ASSERT_EQ(seen.size(), 9u) << "quit at frame 8 ends the run after that frame";
    EXPECT_TRUE(seen[0].w && seen[0].wDown);
    EXPECT_TRUE(seen[1].w && !seen[1].wDown);
    EXPECT_FALSE(seen[2].w);
    // A press covers the frames from its down up to, but not including, its up: down at 1 and up
    // at 3 means held in frames 1 and 2.
    EXPECT_TRUE(seen[1].fire && seen[2].fire && !seen[3].fire);
    EXPECT_FLOAT_EQ(seen[1].mouseX, 2.5f);
    // Frame 2 has both the axis line (2.5) and a pointer movement of 10 to the right. The axis
    // reads 2.5 while mouseDelta still reports the movement.
    EXPECT_FLOAT_EQ(seen[2].mouseX, 2.5f) << "the override wins over the pointer movement";
    EXPECT_FLOAT_EQ(seen[3].mouseX, 0.0f);
    EXPECT_EQ(seen[2].delta, (Vector2{10, -4}));
    EXPECT_EQ(seen[4].touches, 1);
    EXPECT_EQ(seen[4].phase, TouchPhase::Began);
    EXPECT_EQ(seen[5].phase, TouchPhase::Moved);
    // The finger went from x 100 to x 110 between frames 4 and 5, hence 10.
    EXPECT_EQ(seen[5].touchDelta, (Vector2{10, 0}));
    // A lifted touch is still listed for the frame of its release, with the phase Ended, and is
    // gone in the next.
    EXPECT_EQ(seen[6].phase, TouchPhase::Ended);
    EXPECT_EQ(seen[7].touches, 0);
}

// Each case pairs a script with a piece of the error it must give. The piece is searched for
// within the message, so it may stop short of the full wording, but it includes the line number,
// counted from 1.
TEST(ScriptedInput, BadScriptsNameTheLine) {
    struct Case { const char* script; const char* expect; };
    // The limits are tested from just outside: 2147483648 is one more than the largest frame
    // number allowed. A range must also run forwards, so 5-2 is refused.
    for (Case c : {Case{"0 key Q down\nx key W down", "line 2: expected a frame number"},
                   Case{"0 key Nope down", "line 1: unknown key 'Nope'"},
                   Case{"5-2 quit", "line 1: expected a frame range"},
                   Case{"0 jump", "line 1: unknown command 'jump'"},
                   Case{"0 axis \"Mouse X 2", "line 1: unclosed quote"},
                   Case{"0 touch 1 down 5", "line 1: touch down needs X Y"},
                   // A frame number past 2^32 wrapped to a small one (4294967306 read as 10).
                   Case{"0 quit\n4294967306 key W down", "line 2: expected a frame number in 0..2147483647"},
                   Case{"2147483648 quit", "line 1: expected a frame number"},
                   Case{"1-4294967306 move 1 0", "line 1: expected a frame range"},
                   Case{"-3 quit", "line 1: expected a frame number"},
                   // Names that nothing reads used to pass in silence.
                   Case{"0 axis Horizntal 1", "line 1: unknown axis 'Horizntal'"},
                   Case{"0 axis \"Mouse x\" 1", "line 1: unknown axis 'Mouse x'"},
                   Case{"0 pad Z down", "line 1: unknown gamepad button 'Z'"},
                   // Values that are not finite.
                   Case{"0 move nan 0", "line 1: expected: move X Y (finite numbers)"},
                   Case{"0 touch 1 down 5 inf", "line 1: touch down needs X Y (finite"},
                   Case{"0 axis Vertical -nan", "line 1: expected: axis NAME VALUE (a finite"},
                   Case{"0 scroll 1e40", "line 1: expected: scroll NOTCHES"},
                   Case{"0 stick left 0 1.5", "line 1: expected: stick left|right X Y (each in -1..1)"},
                   Case{"0 stick up 0 1", "line 1: expected: stick left|right"},
                   Case{"0 click \"A/B\" 1.2 0.5", "line 1: expected: click OBJECT-PATH [X Y]"},
                   Case{"0 drag \"A/B\" 0 0 1 1", "line 1: drag needs a frame range"},
                   Case{"0 text \"A/B\"", "line 1: expected: text OBJECT-PATH TEXT"},
                   Case{"0 wait", "line 1: expected: wait OBJECT-PATH [COUNT]"},
                   Case{"0 wait A/B -1", "line 1: expected: wait OBJECT-PATH [COUNT]"},
                   Case{"0-9 wait A/B", "line 1: wait takes one frame, not a range"}}) {
        std::vector<InputCommand> commands;
        std::string error;
        // Refusal and message are checked separately, so a script that is wrongly accepted and one
        // that is refused for another reason fail differently.
        EXPECT_FALSE(ParseInputScript(c.script, commands, error)) << c.script;
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
}

// Clicks, drags, texts and choices work controls where they are on screen, as a player's finger does
// (through the event system, so whatever is drawn over a control takes the press); what a player could
// not press is refused with a warning naming the line. The gamepad is scripted too.
TEST(ScriptedInput, WorksControlsWhereTheyAreOnScreenAndTheGamepad) {
    UiEngine e; // 1920 x 1080, one canvas unit per pixel
    int clicks = 0;
    std::vector<std::string> edits;
    // Go is the one button whose clicks are counted. Every later check of clicks also proves that
    // the commands for other controls did not reach it.
    auto& go = e.Widget<Button>("Go", {0.5f, 0.5f}, {-400, 300}, {200, 80});
    go.onClick.AddListener([&] { ++clicks; });
    auto& sound = e.Widget<Toggle>("Sound", {0.5f, 0.5f}, {-400, 150}, {200, 80});
    auto& volume = e.Widget<Slider>("Volume", {0.5f, 0.5f}, {-400, 0}, {600, 60});
    auto& name = e.Widget<InputField>("Name", {0.5f, 0.5f}, {-400, -150}, {600, 80});
    name.SetTextWithoutNotify("old");
    name.onEndEdit.AddListener([&](std::string t) { edits.push_back(t); });
    auto& quality = e.Widget<Dropdown>("Quality", {0.5f, 0.5f}, {400, 300}, {300, 80});
    quality.options = {"Low", "Medium", "High"};
    // From here on come the controls that must refuse a click, each for its own reason: hidden,
    // not interactable, covered, off screen.
    e.Widget<Button>("Secret", {0.5f, 0.5f}, {400, 100}, {200, 80}).object().SetActive(false);
    e.Widget<Button>("Locked", {0.5f, 0.5f}, {400, 0}, {200, 80}).interactable = false;
    auto& under = e.Widget<Button>("Under", {0.5f, 0.5f}, {400, -300}, {200, 80});
    under.onClick.AddListener([&] { ADD_FAILURE() << "a covered button was clicked"; });
    // Same centre as Under but larger, 300 x 120 over 200 x 80, so no point of the button is left
    // free. It has to be created after the button to be drawn on top.
    e.Box("Cover", {0.5f, 0.5f}, {400, -300}, {300, 120}).AddComponent<UiImage>(); // drawn over it
    e.Widget<Button>("Away", {0.5f, 0.5f}, {2000, 0}, {100, 100});                  // off the screen
    std::vector<InputCommand> commands;
    std::string error;
    ASSERT_TRUE(ParseInputScript(R"(1 click Canvas/Go
        3-5 click Canvas/Go
        8 click Canvas/Sound
        10 text Canvas/Name "Ada Lovelace"
        12-20 drag Canvas/Volume 0 0.5 0.75 0.5
        24 choose Canvas/Quality High
        30 choose Canvas/Quality 0
        40 click Canvas/Secret
        41 click Canvas/Locked
        42 click Canvas/Under
        43 click Canvas/Away
        44 click Canvas/Nobody
        45 text Canvas/Go x
        46 choose Canvas/Quality Ultra
        50 pad A down
        50 stick left 0.5 -0.5
        52 pad A up
    )", commands, error)) << error;
    e.AddModule(std::make_unique<ScriptedInput>(e, commands));
    // Runs the engine up to the given frame without playing that frame: after until(3), frames 0
    // to 2 are done. It cannot go back, so the calls must come in rising order.
    auto until = [&](int frame) {
        while (e.time().frameCount() < frame) e.StepFrames(1);
    };
    until(3);
    EXPECT_EQ(clicks, 1) << "tapped at frame 1, released at 2";
    until(6);
    EXPECT_EQ(clicks, 1) << "held over frames 3 to 5";
    until(7);
    // The press over frames 3 to 5 is released in frame 6, and a click counts on release. That is
    // why the count was still 1 after until(6).
    EXPECT_EQ(clicks, 2);
    until(10);
    EXPECT_TRUE(sound.isOn());
    until(11);
    EXPECT_EQ(name.text(), "Ada Lovelace") << "the text replaced what the field held";
    EXPECT_EQ(edits, std::vector<std::string>{"Ada Lovelace"}) << "and the edit ended";
    EXPECT_FALSE(name.isFocused());
    until(13);
    // Only the drag's first frame, 12, has run, with the finger at the slider's left end (0
    // across). By frame 22 it has been let go at 0.75 across, which gives the value 0.75.
    EXPECT_NEAR(volume.value(), 0, 0.01f);
    until(22);
    EXPECT_NEAR(volume.value(), 0.75f, 0.01f);
    until(29);
    // High is the third of Low, Medium and High, so its index is 2. The list must also have closed
    // again after the choice.
    EXPECT_EQ(quality.value(), 2);
    EXPECT_FALSE(quality.isExpanded());
    until(35);
    // No option is called 0, so the word is taken as an index and picks Low.
    EXPECT_EQ(quality.value(), 0) << "an option by its index";
    until(48);
    // The count has not moved since frame 6, so none of the refused commands ended up pressing Go.
    EXPECT_EQ(clicks, 2);
    // Each refusal must be logged exactly once and give its own reason. This first check also
    // includes the script line number.
    EXPECT_EQ(e.Claim(LogLevel::Warning, "input script line 8: click 'Canvas/Secret': refused, the control is hidden"), 1);
    EXPECT_EQ(e.Claim(LogLevel::Warning, "click 'Canvas/Locked': refused, the control is not interactable"), 1);
    EXPECT_EQ(e.Claim(LogLevel::Warning, "click 'Canvas/Under': refused, it is covered by 'Canvas/Cover'"), 1);
    EXPECT_EQ(e.Claim(LogLevel::Warning, "click 'Canvas/Away': refused, that point is off screen"), 1);
    EXPECT_EQ(e.Claim(LogLevel::Warning, "click 'Canvas/Nobody': refused, no object has that path"), 1);
    EXPECT_EQ(e.Claim(LogLevel::Warning, "text 'Canvas/Go': refused, the control is no input field"), 1);
    EXPECT_EQ(e.Claim(LogLevel::Warning, "choose 'Canvas/Quality': refused, it has no option 'Ultra'"), 1);
    until(51);
    EXPECT_TRUE(e.ui.gamepad().Get(GamepadButton::A));
    EXPECT_EQ(e.ui.gamepad().leftStick, (Vector2{0.5f, -0.5f}));
    until(53);
    // The button needs its own up command, whereas the stick keeps its last position with no
    // further line in the script.
    EXPECT_FALSE(e.ui.gamepad().Get(GamepadButton::A));
    EXPECT_EQ(e.ui.gamepad().leftStick, (Vector2{0.5f, -0.5f})) << "a stick stays until moved";
}

// A wait holds back what follows it until its objects are there (at least one, or exactly the count),
// while what came before goes on; commands appended while a run goes count from the next frame.
TEST(ScriptedInput, WaitsForObjectsAndTakesCommandsAppendedOnTheWay) {
    // The script waits twice, first for a door to appear and then for it to go. The test changes
    // the scene between steps and watches which keys are held.
    UiEngine e;
    std::vector<InputCommand> commands;
    std::string error;
    ASSERT_TRUE(ParseInputScript(R"(0 key Q down
        2 wait Canvas/Door
        2 key W down
        4 key W up
        5 wait Canvas/Door 0
        5 key E down)", commands, error)) << error;
    auto& script = e.AddModule(std::make_unique<ScriptedInput>(e, commands));
    std::vector<std::string> seen;
    auto step = [&] {
        e.StepFrames(1);
        // Writes the held keys as letters in the fixed order Q, W, E, so QW means both are down
        // and an empty text means none.
        seen.push_back(std::string(e.input().DeviceKey(KeyCode::Q) ? "Q" : "") + (e.input().DeviceKey(KeyCode::W) ? "W" : "") +
                       (e.input().DeviceKey(KeyCode::E) ? "E" : ""));
    };
    // Ten steps go well past the script's last frame number, 5. Without the wait, W and E would
    // have had their turn by now.
    for (int i = 0; i < 10; ++i) step();
    EXPECT_TRUE(script.waiting());
    EXPECT_EQ(seen.back(), "Q") << "what came before the wait stays, nothing after it ran";
    e.Box("Door", {0.5f, 0.5f}, {0, 0}, {10, 10});
    seen.clear();
    for (int i = 0; i < 3; ++i) step();
    // The script's clock stood still during the wait. The first step finds the door, and W goes
    // down in the second. It is held for two frames, as between script frames 2 and 4, however
    // long the wait lasted.
    EXPECT_EQ(seen, (std::vector<std::string>{"Q", "QW", "QW"}))
        << "W as the script says, from the frame after the door came";
    step();
    EXPECT_EQ(seen.back(), "Q");
    for (int i = 0; i < 5; ++i) step();
    EXPECT_EQ(seen.back(), "Q") << "waiting for the door to go";
    // Switching the object off is enough for the wait with count 0: an inactive object is not
    // counted, so it need not be destroyed.
    e.scene().Find("Canvas/Door")->SetActive(false);
    // Two steps are needed, one in which the wait finds the door gone and one in which E goes
    // down.
    step();
    step();
    EXPECT_EQ(seen.back(), "QE");
    EXPECT_FALSE(script.waiting());
    EXPECT_TRUE(script.finished());

    // The appended text has frame numbers of its own, starting from 0. Q up comes in the next step
    // and A down, at 2, in the third. A finished script becomes unfinished again.
    ASSERT_TRUE(script.Append("0 key Q up\n2 key A down", error)) << error;
    EXPECT_FALSE(script.finished());
    step();
    EXPECT_FALSE(e.input().DeviceKey(KeyCode::Q)) << "frame 0 of what was appended is the next frame";
    step();
    EXPECT_FALSE(e.input().DeviceKey(KeyCode::A));
    step();
    EXPECT_TRUE(e.input().DeviceKey(KeyCode::A));
    EXPECT_FALSE(script.Append("0 jump", error));
    EXPECT_NE(error.find("unknown command 'jump'"), std::string::npos) << error;
}

TEST(HostOptions, ParsesAndRefuses) {
    // As in a real command line, the first entry is the program's name and not an option.
    const char* good[] = {"game", "--headless", "--frames", "600", "--scene", "demo", "--fixed-dt", "0.02",
                          "--fail-on-error", "--dump-scene", "out.json", "--seed", "7", "--log-level", "debug"};
    HostOptions o;
    std::string error;
    ASSERT_TRUE(ParseHostOptions(int(std::size(good)), good, o, error)) << error;
    EXPECT_TRUE(o.headless && o.failOnError);
    EXPECT_EQ(o.frames, 600);
    EXPECT_EQ(o.scene, "demo");
    EXPECT_FLOAT_EQ(o.fixedDt, 0.02f);
    EXPECT_EQ(o.seed, 7u);
    EXPECT_EQ(o.logLevel, LogLevel::Debug);
    EXPECT_EQ(HostOptions{}.logLevel, LogLevel::Warning) << "warnings and errors by default";
    // Only a player's own run in a window uses the player's preference store.
    HostOptions player, headless, demo, named, none;
    // Each set of options changes one thing from the defaults, so a wrong answer points at the
    // option that caused it.
    headless.headless = true;
    demo.demo = true;
    named.prefsFile = "mine.json";
    none.prefsFile = "none";
    EXPECT_EQ(PreferencesFileFor(player, true), Preferences::DefaultFile());
    EXPECT_EQ(PreferencesFileFor(player, false), "") << "no window could be opened";
    EXPECT_EQ(PreferencesFileFor(headless, false), "");
    EXPECT_EQ(PreferencesFileFor(demo, true), "");
    // A file that is named is used even without a window, and none keeps the store out even with
    // one. What the user asks for goes before what the kind of run would choose.
    EXPECT_EQ(PreferencesFileFor(named, false), "mine.json");
    EXPECT_EQ(PreferencesFileFor(none, true), "");
    // In order: a missing value, a negative frame count, a time step of zero, an unknown option
    // and an unknown log level. Each gets fresh options, so nothing carries over from the case
    // before.
    for (auto bad : {std::vector<const char*>{"game", "--frames"}, {"game", "--frames", "-3"},
                     {"game", "--fixed-dt", "0"}, {"game", "--bogus"}, {"game", "--log-level", "loud"}}) {
        HostOptions x;
        EXPECT_FALSE(ParseHostOptions(int(bad.size()), bad.data(), x, error)) << bad.back();
    }
}

namespace {
// Runs the game with `args` (and `env`, "NAME=value ..." before the command); its stdout and stderr
// go to `output`.
int RunGame(const std::string& args, std::string& output, const std::string& env = {}) {
    // The shell reads the words before the program as variables for that one command, so the
    // test's own environment stays as it is. 2>&1 joins the error stream to the pipe, as popen
    // reads only standard output.
    std::string cmd = env + " " + std::string(PROPYARD_GAME) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    int status = pclose(p);
    // A game ended by a signal has no exit code and gives -1, as does a pipe that could not be
    // opened. A crash is therefore never taken for the 0, 1 or 2 that the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Read as binary so that two readings can be compared byte for byte. A file that cannot be opened
// gives an empty text, not an error.
std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The search goes on one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int CountOf(const std::string& text, const std::string& fragment) {
    int n = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++n;
    return n;
}
} // namespace

TEST(GameExecutable, RunsTheDemoSceneHeadlessAndDumpsIt) {
    TempDir dir;
    std::string out, dump = dir.path() + "/dump.json";
    int rc = RunGame("--headless --frames 600 --scene demo --fail-on-error --prefs none --data " + DataRoot() +
                         " --dump-scene " + dump, out);
    EXPECT_EQ(rc, 0) << out;
    std::ifstream in(dump);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string error;
    DataValue d = DataValue::Parse(ss.str(), error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(d.Find("frame")->AsNumber(), 600);
    EXPECT_GT(d.Find("objects")->size(), 0u);
}

TEST(GameExecutable, FailsOnErrorsAndBadScenes) {
    TempDir dir;
    // A data folder of its own with a single scene. The run below names no scene, so it is the
    // build list that leads to the broken one.
    dir.Write("buildlist.json", R"({"scenes": ["scenes/broken"]})");
    dir.Write("scenes/broken.json", R"({"objects": [{"name": "A", "components": [{"type": "NoSuchThing"}]}]})");
    std::string out;
    // The run fails with 1 even without --fail-on-error, while options that cannot be parsed give
    // 2.
    EXPECT_EQ(RunGame("--headless --frames 5 --prefs none --data " + dir.path(), out), 1) << out;
    EXPECT_NE(out.find("unknown component type 'NoSuchThing'"), std::string::npos) << out;
    out.clear();
    EXPECT_EQ(RunGame("--frames x", out), 2);
}

// A folder given as the script, and a virtual button that no control registered, are errors that say
// so (they ran as an empty script and as a press of nothing).
TEST(GameExecutable, AFolderScriptAndAnUnknownVirtualButtonAreErrors) {
    TempDir dir;
    std::string out;
    EXPECT_EQ(RunGame("--headless --frames 5 --prefs none --scene lab --data " + DataRoot() + " --input " +
                          dir.path(), out),
              1)
        << out;
    EXPECT_NE(out.find("input script " + dir.path() + ": cannot read " + dir.path() + ": it is a folder"),
              std::string::npos)
        << out;
    const std::string script = dir.Write("typo.input", "# a typo\n2 button Fire down\n3 button Fyre down\n4 button Fire up\n");
    out.clear();
    EXPECT_EQ(RunGame("--headless --frames 10 --prefs none --scene lab --fail-on-error --data " + DataRoot() +
                          " --input " + script, out),
              1)
        << out;
    EXPECT_NE(out.find("input script line 3: no virtual button 'Fyre' is registered in scene 'lab'"),
              std::string::npos)
        << out;
    // The correctly spelt button must not be complained about. The quotes in the search match the
    // way the message writes a name.
    EXPECT_EQ(out.find("'Fire'"), std::string::npos) << out;
}

// Positions, movements, wheel and axis values that are not finite never reach the game.
TEST(Input, DropsValuesThatAreNotFinite) {
    const float nan = std::nanf(""), inf = INFINITY;
    Input in;
    // Good values go in first, so that a bad one that got through would show as a change.
    in.SetMousePosition({5, 6});
    in.TouchDown(1, {10, 10});
    // One bad part drops the whole value: the position stays 5, 6 and does not become 5, 1. In the
    // same way the movement below keeps nothing of its finite 1.
    in.SetMousePosition({nan, 1});
    in.AddMouseDelta({1, inf});
    in.AddScroll(nan);
    in.OverrideAxis("Mouse X", nan);
    in.TouchDown(2, {inf, 0});
    in.TouchMove(1, {nan, nan});
    EXPECT_EQ(in.mousePosition(), (Vector2{5, 6}));
    EXPECT_EQ(in.mouseDelta(), (Vector2{}));
    EXPECT_EQ(in.mouseScrollDelta(), 0);
    EXPECT_EQ(in.GetAxis("Mouse X"), 0);
    // The second touch never began, because its starting position was refused. The first is still
    // down where it was, its bad move ignored.
    ASSERT_EQ(in.touchCount(), 1);
    EXPECT_EQ(in.GetTouch(0).position, (Vector2{10, 10}));
    in.AddMouseDelta({2, 3});
    in.OverrideAxis("Mouse Y", 0.5f);
    EXPECT_EQ(in.mouseDelta(), (Vector2{2, 3})) << "finite values still count";
    EXPECT_EQ(in.GetAxis("Mouse Y"), 0.5f);
}

TEST(Input, ChangesBetweenFramesCountInTheNextFrameOnce) {
    TestEngine e;
    struct Probe : Component {
        std::vector<int> downs;
        std::vector<TouchPhase> phases;
        void OnFrame() override {
            downs.push_back(input().GetKeyDown(KeyCode::E) ? 1 : 0);
            phases.push_back(input().touchCount() ? input().GetTouch(0).phase : TouchPhase::Canceled);
        }
    };
    auto& p = e.scene().CreateObject("P").AddComponent<Probe>();
    e.Frame(0.02f);
    e.input().SetKey(KeyCode::E, true); // between frames, as a test or an event queue would
    e.input().TouchDown(3, {10, 10});
    e.Frame(0.02f);
    e.Frame(0.02f);
    e.input().TouchUp(3);
    e.Frame(0.02f);
    e.Frame(0.02f);
    // E is never released, yet it counts as newly pressed in the second frame alone. The touch
    // likewise begins once, rests for a frame and ends once. Canceled marks the frames without a
    // touch.
    EXPECT_EQ(p.downs, (std::vector<int>{0, 1, 0, 0, 0}));
    EXPECT_EQ(p.phases, (std::vector<TouchPhase>{TouchPhase::Canceled, TouchPhase::Began, TouchPhase::Stationary,
                                                 TouchPhase::Ended, TouchPhase::Canceled}));
}

// A headless run keeps its preferences in memory: the player's own store (in the user's data folder)
// is neither read nor written unless --prefs names it.
TEST(GameExecutable, HeadlessRunsLeaveThePlayersPreferencesAlone) {
    TempDir home, dir;
    // A store at the place where the game looks under XDG_DATA_HOME, with the frame-time display
    // switched on. If the game reads it, a Display_FPS object turns up in the scene dump.
    const std::string store = home.Write("Propyard/Propyard/prefs.json",
        R"({"ints": {"The First Run": 1, "Display FPS": 1, "OriginalX": 1080, "OriginalY": 2400}, "strings": {}})");
    const std::string before = ReadAll(store), dump = dir.path() + "/dump.json", env = "XDG_DATA_HOME=" + home.path();
    const std::string run = "--headless --scene menu --frames 3 --fail-on-error --data " + DataRoot() + " --dump-scene " + dump;
    std::string out;
    ASSERT_EQ(RunGame(run, out, env), 0) << out;
    EXPECT_EQ(ReadAll(dump).find("Display_FPS"), std::string::npos) << "the stored frame-time option was not read";
    // Compares the whole text, so even a rewrite with the same settings in another layout would be
    // noticed.
    EXPECT_EQ(ReadAll(store), before) << "the store is untouched";

    // The same run on the same store, with --prefs as the one difference. It shows that the label
    // would have been in the first dump had the store been read.
    ASSERT_EQ(RunGame(run + " --prefs " + store, out, env), 0) << out;
    EXPECT_NE(ReadAll(dump).find("Display_FPS"), std::string::npos) << "--prefs FILE is read";
    const std::string fresh = dir.path() + "/fresh.json";
    ASSERT_EQ(RunGame(run + " --prefs " + fresh, out, env), 0) << out;
    EXPECT_NE(ReadAll(fresh).find("The First Run"), std::string::npos) << "and written";

    // A run that asks for a window but can open none runs on the null renderer: no player's run either.
    TempDir other;
    // There is no --headless here. The made-up video driver keeps SDL from opening a window, so
    // the game has to fall back by itself.
    ASSERT_EQ(RunGame("--scene menu --frames 3 --fail-on-error --data " + DataRoot(), out,
                      "SDL_VIDEODRIVER=no-such-driver XDG_DATA_HOME=" + other.path()), 0) << out;
    EXPECT_NE(out.find("no window"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(other.path() + "/Propyard")) << "nothing written to the user's data folder";
}

// The console shows warnings and errors unless asked for more; the exit status still counts every
// line, shown or not.
TEST(GameExecutable, TheConsoleShowsWarningsAndErrorsUnlessAskedForMore) {
    const std::string sandbox = "--headless --scene sandbox --frames 20 --prefs none --fail-on-error --data " + DataRoot();
    std::string quiet, chatty;
    ASSERT_EQ(RunGame(sandbox, quiet), 0) << quiet;
    EXPECT_EQ(CountOf(quiet, "JoyH: "), 0) << "the controller's joystick line stays off the console";
    ASSERT_EQ(RunGame(sandbox + " --log-level info", chatty), 0) << chatty;
    // The 20 frames must give at least 19 lines, which leaves room for one frame without any.
    EXPECT_GE(CountOf(chatty, "[info] JoyH: "), 19) << "one line a frame when asked for";

    TempDir dir;
    dir.Write("buildlist.json", R"({"scenes": ["scenes/warns"]})");
    // A scene with nothing but an ImpactManager, which is enough to log one warning.
    dir.Write("scenes/warns.json", R"({"objects": [{"name": "Impacts", "components": [{"type": "ImpactManager"}]}]})");
    const std::string warns = "--headless --frames 3 --prefs none --fail-on-warning --data " + dir.path();
    std::string shown, hidden;
    EXPECT_EQ(RunGame(warns, shown), 1) << shown;
    EXPECT_EQ(CountOf(shown, "[warning] ImpactManager"), 1) << shown;
    EXPECT_EQ(RunGame(warns + " --log-level error", hidden), 1) << "a warning the console does not show still fails the run";
    EXPECT_EQ(CountOf(hidden, "ImpactManager"), 0) << hidden;
}
