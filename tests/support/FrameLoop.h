#pragma once
// Running the frames of games (or bare engines) that talk over loopback, waiting for a state rather
// than counting frames, and the settings of a room server in the test's own process.
#include <chrono>
#include <functional>
#include <thread>

#include "platform/roomservice.h"

namespace propyard::test {

// Runs `frame` until `done` holds or `timeoutMs` of real time have passed, a millisecond apart so that
// the server's thread and the network in between can deliver, and once more at the end so that what
// arrived meanwhile is taken in; whether `done` held.
inline bool FramesUntil(const std::function<void()>& frame, const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        frame();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    frame();
    return done();
}

// `s` for a room server in the test's own process: on loopback, on a port the system picks, silent,
// and quick to shut down.
inline roomservice::ServerSettings LocalServerSettings(roomservice::ServerSettings s = {}) {
    s.bindAddress = "127.0.0.1";
    s.port = 0;
    s.shutdownGraceMs = 200;
    s.log = [](const roomservice::ServerLogLine&) {};
    return s;
}

} // namespace propyard::test
