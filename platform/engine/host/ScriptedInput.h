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
//   90   quit                  ends the run
//   95   screenshot shot.png   asks the renderer for a screenshot (headless runs ignore it)
#include <string>
#include <vector>
#include <functional>
#include "platform/engine/core/Engine.h"

namespace propyard {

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
    // Screenshot requests are handed to whoever renders.
    std::function<void(const std::string& file)> onScreenshot;
    int lastFrame() const;

private:
    void Apply(const InputCommand& c, int frame);
    Engine& m_engine;
    std::vector<InputCommand> m_commands;
};

} // namespace propyard
