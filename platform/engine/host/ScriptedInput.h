#pragma once
// Scripted input: a text file of timed commands that feeds the engine's input frame by frame, for
// tests, demos and headless runs. One command per line, "#" starts a comment; a command applies from
// its frame on, or during every frame of a range "a-b":
//
//   0    key W down            keys by name (see Input.h): held from that frame until "up"
//   10   button Fire down      named virtual buttons of the on-screen controls
//   20   mouse 0 down          mouse buttons 0 left, 1 right, 2 middle
//   20   move 15 -3            pointer movement in pixels during that frame (each frame of a range)
//   20   pointer 400 300       pointer position in pixels from the bottom left
//   30   scroll 1              wheel notches during that frame
//   40-80 axis Horizontal 1    an axis value for those frames; names with spaces in quotes: "Mouse X"
//   50   touch 1 down 200 300  finger 1 touches at (200, 300); "move x y" moves it; "up" lifts it
//   60   pad A down            gamepad buttons (A B X Y Back Start LeftStick RightStick LeftShoulder
//                              RightShoulder DpadUp DpadDown DpadLeft DpadRight LeftTrigger
//                              RightTrigger), held until "up"
//   60   stick left 0 1        a gamepad stick's position, -1..1 each (+y up), held until changed
//   70   click "Menu Canvas/Play"       a finger taps the control where it is on screen; over a range
//                                       "a-b" it holds it; "click PATH X Y" taps at that point of the
//                                       control's rectangle (fractions from its bottom left)
//   70-90 drag "Lab HUD/Sliders/Time Scale" 0.1 0.5 0.9 0.5   a finger drags across the control
//   80   text "Lobby/Room Name" "Friday game"   focuses the input field, replaces its text, ends the edit
//   85   choose "Settings Canvas/Panel/Quality" High   opens the drop-down and taps the option (its text
//                                       or its index)
//   87   background            the app goes to the background as on a phone's home button
//                              (engine.applicationPaused); "foreground" brings it back
//   88   wait "Lobby Canvas/Room/Players/Row" 2   holds the script until exactly 2 active objects have
//                              that path (without a count: until at least one has): every command after
//                              it comes as many frames later as the wait lasted, and one more (what
//                              the wait saw is on screen then); the commands before it go on (what is
//                              held stays held, a drag goes on)
//   90   quit                  ends the run
//   95   screenshot shot.png   asks the renderer for a screenshot (headless runs ignore it)
//
// Controls are named by their object path: the names from a root object down, joined by "/". A click,
// drag, text or choose that the control could not take from a player (no such object, hidden, not
// interactable, off screen, or covered by another element at that point) is refused with a warning
// naming the line. Numbers must be finite; a frame number lies in 0..2147483647; an unknown key,
// gamepad button or axis name is an error of the parse, a virtual button that no control registered
// an error logged at the frame it is pressed.
#include <functional>
#include <set>
#include <string>
#include <vector>
#include "platform/engine/core/Engine.h"

namespace propyard {

class UiElement;

struct InputCommand {
    int first = 0, last = 0; // frames, inclusive
    std::string verb;
    std::vector<std::string> args;
    int line = 0;
};

// Parses a script; false with "line N: reason" in `error`.
bool ParseInputScript(std::string_view text, std::vector<InputCommand>& out, std::string& error);

class ScriptedInput : public EngineModule {
public:
    ScriptedInput(Engine& engine, std::vector<InputCommand> commands);
    void BeginFrame() override;
    // Adds commands whose frames count from the next frame (frame 0 is the next one): tests that
    // drive several engines step by step. False, with the reason, when the text does not parse.
    bool Append(std::string_view script, std::string& error);
    // Whether a wait held the script in the last frame.
    bool waiting() const { return m_waiting; }
    // Whether every command has run (and no gesture is under way).
    bool finished() const;
    // Screenshot requests are handed to whoever renders.
    std::function<void(const std::string& file)> onScreenshot;
    int lastFrame() const;

private:
    // One step of a finger gesture made for a control: at `frame`, finger `finger` comes down, moves
    // or lifts at the point `where` works out then.
    struct Step {
        enum Kind { Down, Move, Up } kind;
        int frame;
        int finger;
        std::function<Vector2()> where;
    };
    void Apply(const InputCommand& c, int frame);
    void ApplyControl(const InputCommand& c);
    // The control at `path` that a player could press at `point` (fractions of its rectangle), with
    // its screen position; null after the warning that says why not.
    UiElement* Reachable(const InputCommand& c, const std::string& path, Vector2 point, Vector2& at);
    bool Holds(const InputCommand& wait) const;
    Engine& m_engine;
    std::vector<InputCommand> m_commands;
    std::vector<Step> m_steps;
    std::set<int> m_metWaits; // lines of the waits that were met
    bool m_waiting = false;
    int m_nextLine = 0; // line numbers given to appended commands continue from here
};

} // namespace propyard
