#pragma once
// The host of the game loop: parses the command line, owns the engine, loads the build list and the
// first scene, feeds scripted input, runs frames until quit or the frame count, writes the scene dump
// and turns logged errors into the exit status. Backends (window, renderer, audio, physics) are
// installed by the executable between construction and Start().
#include <functional>
#include <memory>
#include <string>
#include "platform/engine/core/Engine.h"

namespace propyard {

struct HostOptions {
    bool headless = false;
    bool windowed = false;
    int frames = -1;              // -1: until quit
    std::string scene;            // name, path or build index; empty: build index 0
    std::string inputFile;
    float fixedDt = 0;            // > 0: every frame lasts this long; headless runs default to 1/60
    bool failOnError = false;
    bool failOnWarning = false;
    std::string dumpScene;
    std::string screenshot;       // written after the last frame, when a renderer can
    std::string dataRoot;         // empty: found next to the executable or in the working directory
    std::string prefsFile;        // empty: the user's data folder, in memory for headless runs; "none": in memory
    LogLevel logLevel = LogLevel::Warning; // the lowest level the console shows
    uint64_t seed = 1;
    std::string loadWorld;        // a saved world to start from (its scene unless --scene is given)
    std::string saveWorld;        // the world is saved there when the run ends
    bool demo = false;
    bool profile = false;         // --profile: at exit, print where the frames' time went
    bool help = false;
    // A client-server session started once the first scene is loaded: at most one of the three.
    bool netServer = false;       // --server: a dedicated server (headless with --headless)
    bool netHost = false;         // --host: server and local client
    std::string netConnect;       // --connect HOST[:PORT]: a client of that server
    int netPort = -1;             // --port N: the port served or connected to; -1: the default
    bool testTone = false;        // --test-tone: the microphone records the test tone (headless runs always do)
    std::string roomServer;       // --room-server HOST[:PORT]: the multiplayer rooms' server
    std::string playerName;       // --name NAME: the display name for this run
};

// False with a message for a bad command line.
bool ParseHostOptions(int argc, const char* const* argv, HostOptions& options, std::string& error);
std::string HostUsage(const char* program);
// The data folder: the given one, else ./data, else data/ beside the executable's repository.
std::string FindDataRoot(const std::string& given, const char* argv0);
// The preference store's file a run uses (empty: in memory): the --prefs FILE given; in memory for
// "--prefs none", for the scripted demo and for every run without a window (headless, or no display
// to open one on), so a headless run, a demo or a test never reads or writes the player's own
// settings; otherwise the store in the user's data folder.
std::string PreferencesFileFor(const HostOptions& options, bool showsWindow);

class Host {
public:
    explicit Host(HostOptions options);
    ~Host();

    Engine& engine() { return *m_engine; }
    const HostOptions& options() const { return m_options; }

    // Installs the preference store, loads the build list, the input script and the first scene;
    // false (logged) when they fail.
    bool Start();
    // Runs the loop; returns the process exit status.
    int Run();

    // Measures wall-clock frames when no fixed frame time is set; a window module may replace it.
    std::function<float()> frameClock;
    // True once a module that shows frames (a window) is installed; without one, an open-ended run
    // is paced to real time instead of spinning.
    bool presents = false;
    // Whether peers in real time take part in the run (a client-server session): while it holds, a
    // run without a window is paced to real time also for a given number of frames, so that
    // `--frames 600` is ten seconds of a session, long enough to connect. Unset or false: a counted
    // run goes as fast as it can.
    std::function<bool()> realTimePeers;
    // Called after the last frame, before the dump (a renderer writes --screenshot here).
    std::function<void()> onExit;

private:
    HostOptions m_options;
    std::unique_ptr<Engine> m_engine;
};

} // namespace propyard
