#pragma once
// The game executable (PROPYARD_GAME, the path the test target is given) as a child process, with
// its output (stdout and stderr) in a pipe, for tests of whole runs.
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace propyard::test {

class Game : public ChildProcess {
public:
    // As long as a whole run in a test may take.
    static constexpr int kRunMs = 120000;

    explicit Game(std::vector<std::string> args) : ChildProcess(PROPYARD_GAME, std::move(args)) {}
    // The first line that contains `fragment`; empty when the game ended without writing one.
    std::string ReadUntil(const std::string& fragment) { return WaitLine(fragment, kRunMs); }
    // Waits for the exit; the exit status (-1 for a signal).
    int Wait() { return ChildProcess::Wait(kRunMs); }
    const std::string& output() { return Output(); }
};

// The port of a "... listening on ip:port" line.
inline int Port(const std::string& listeningLine) {
    auto colon = listeningLine.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(listeningLine.c_str() + colon + 1);
}

} // namespace propyard::test
