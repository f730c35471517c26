/*
 * Turns the command line into a HostOptions, builds an engine from it and drives that engine frame
 * by frame until it quits or the frame count is reached. The options are parsed first and handed
 * to the Host constructor. The caller then installs its backends and sets the hooks, since Start()
 * already reads `presents` to choose the preference store. Start() fills in the demo's defaults
 * and loads the first scene, and Run() picks a frame time, paces runs without a window, and maps
 * logged errors to the exit status.
 */
#include "platform/engine/host/Host.h"
#include "platform/engine/host/ScriptedInput.h"
#include "platform/engine/prefs/Preferences.h"
#include "platform/engine/core/SceneFile.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace propyard {

// The defaults named in this text are plain words, not read from HostOptions, so a default changed
// there has to be changed here too.
std::string HostUsage(const char* program) {
    return std::string("usage: ") + program +
           " [options]\n"
           "  --headless            no window; null renderer and audio\n"
           "  --windowed            a window instead of full screen, and it stays one\n"
           "  --frames N            run N frames, then exit\n"
           "  --scene NAME|INDEX    the first scene (default: build index 0)\n"
           "  --input FILE          scripted input, frame by frame\n"
           "  --fixed-dt S          every frame lasts S seconds of game time\n"
           "  --fail-on-error       exit with status 1 if an error line was logged\n"
           "  --fail-on-warning     exit with status 1 if a warning or error line was logged\n"
           "  --dump-scene FILE     at exit, write every object and its components as JSON\n"
           "  --screenshot FILE     at exit, write what the camera sees as PNG\n"
           "  --data DIR            the data folder\n"
           "  --prefs FILE|none     the preference store (default: the user's data folder;\n"
           "                        the demo and runs without a window keep it in memory)\n"
           "  --log-level LEVEL     the console shows lines from LEVEL up: error, warning\n"
           "                        (default), info or debug\n"
           "  --seed N              seed of the random source\n"
           "  --load FILE           start from a saved world (in its scene)\n"
           "  --save FILE           save the world to FILE when the run ends\n"
           "  --demo                play the scripted demo\n"
           "  --profile             at exit, print the mean and the 99th percentile of each part\n"
           "                        of the frame (input, components, physics, animation, UI,\n"
           "                        render plan, render, audio)\n"
           "  --server              run a client-server server (with --headless: a dedicated one)\n"
           "  --host                run a client-server host: server and player in one\n"
           "  --connect HOST[:PORT] join a client-server game as a client\n"
           "  --port N              the port to serve or connect to (default 7777; 0: any free one)\n"
           "  --test-tone           the microphone records a test tone (voice chat without one)\n"
           "  --room-server HOST[:PORT]  the room server of the multiplayer rooms (default: this machine)\n"
           "  --name NAME           the display name in the multiplayer rooms for this run\n";
}

// Reads the arguments from left to right, skipping the program name, so a repeated option with a
// value keeps the last one given. On failure `o` keeps whatever was set before the bad argument.
bool ParseHostOptions(int argc, const char* const* argv, HostOptions& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Fetches the argument after the current option and moves `i` onto it, so the loop's own
        // increment then steps past it. At the end of the line it sets the error and returns null,
        // which the callers turn into a false result.
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                error = a + " needs " + what;
                return nullptr;
            }
            return argv[++i];
        };
        const char* v = nullptr;
        if (a == "--headless") o.headless = true;
        else if (a == "--windowed") o.windowed = true;
        else if (a == "--fail-on-error") o.failOnError = true;
        else if (a == "--fail-on-warning") o.failOnWarning = o.failOnError = true;
        else if (a == "--demo") o.demo = true;
        else if (a == "--profile") o.profile = true;
        else if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--frames") {
            if (!(v = value("a number"))) return false;
            char* end;
            long n = std::strtol(v, &end, 10);
            // strtol stops at the first character it cannot use, so a nonzero `*end` means
            // trailing text: "12x" is refused. A negative count is refused as well, leaving -1 to
            // mean "until quit"; 0 is valid and runs no frame.
            if (*end || n < 0) { error = "--frames needs a number >= 0, got '" + std::string(v) + "'"; return false; }
            o.frames = int(n);
        } else if (a == "--fixed-dt") {
            if (!(v = value("seconds"))) return false;
            char* end;
            float s = std::strtof(v, &end);
            // Written as a negated range so that NaN, which fails both comparisons, is refused
            // too. Zero is refused because a fixedDt of 0 stands for "not fixed".
            if (*end || !(s > 0 && s <= 1)) { error = "--fixed-dt needs seconds in (0, 1], got '" + std::string(v) + "'"; return false; }
            o.fixedDt = s;
        } else if (a == "--seed") {
            if (!(v = value("a number"))) return false;
            o.seed = std::strtoull(v, nullptr, 10);
        } else if (a == "--scene") { if (!(v = value("a scene"))) return false; o.scene = v; }
        else if (a == "--input") { if (!(v = value("a file"))) return false; o.inputFile = v; }
        else if (a == "--dump-scene") { if (!(v = value("a file"))) return false; o.dumpScene = v; }
        else if (a == "--screenshot") { if (!(v = value("a file"))) return false; o.screenshot = v; }
        else if (a == "--data") { if (!(v = value("a folder"))) return false; o.dataRoot = v; }
        else if (a == "--prefs") { if (!(v = value("a file or none"))) return false; o.prefsFile = v; }
        else if (a == "--load") { if (!(v = value("a saved world"))) return false; o.loadWorld = v; }
        else if (a == "--save") { if (!(v = value("a file"))) return false; o.saveWorld = v; }
        else if (a == "--log-level") {
            if (!(v = value("a level"))) return false;
            if (!ParseLogLevel(v, o.logLevel)) { error = "--log-level needs error, warning, info or debug, got '" + std::string(v) + "'"; return false; }
        }
        else if (a == "--room-server") { if (!(v = value("HOST[:PORT]"))) return false; o.roomServer = v; }
        else if (a == "--name") { if (!(v = value("a name"))) return false; o.playerName = v; }
        else if (a == "--server") o.netServer = true;
        else if (a == "--host") o.netHost = true;
        else if (a == "--connect") {
            if (!(v = value("HOST[:PORT]"))) return false;
            // An empty netConnect means "no client session", both here and in the check after the
            // loop, so an empty address would otherwise be silently ignored.
            if (!*v) { error = "--connect needs a server address"; return false; }
            o.netConnect = v;
        } else if (a == "--port") {
            if (!(v = value("a port"))) return false;
            char* end;
            long n = std::strtol(v, &end, 10);
            // The `!*v` test is needed because strtol turns empty text into 0 without leaving a
            // trailing character, and 0 is a meaningful port: any free one.
            if (*end || !*v || n < 0 || n > 65535) { error = "--port needs a number 0..65535, got '" + std::string(v) + "'"; return false; }
            o.netPort = int(n);
        } else if (a == "--test-tone") {
            o.testTone = true;
        } else {
            error = "unknown option '" + a + "'";
            return false;
        }
    }
    // Checked after the loop so that the order of the options does not matter. With --server and
    // --connect both given the sum is 1 + 0 + 1 = 2, which is refused.
    if (int(o.netServer) + int(o.netHost) + int(!o.netConnect.empty()) > 1) {
        error = "choose one of --server, --host and --connect";
        return false;
    }
    return true;
}

std::string FindDataRoot(const std::string& given, const char* argv0) {
    namespace fs = std::filesystem;
    if (!given.empty()) return given;
    // The error-code overloads keep a file system failure from throwing; a folder that cannot be
    // examined counts as one without a build list.
    std::error_code ec;
    if (fs::exists("data/buildlist.json", ec)) return "data";
    // build/<config>/apps/propyard -> repository root
    if (argv0) {
        // Resolves links and ".." where it can, then drops the program's file name, so the search
        // starts in the executable's own folder.
        fs::path p = fs::weakly_canonical(fs::path(argv0), ec).parent_path();
        // Tries that folder and up to four above it. For /r/build/x/apps/propyard these are
        // /r/build/x/apps, /r/build/x, /r/build and then /r, where data/ is found. The count also
        // bounds the walk at the root, whose parent path is itself and so is not empty.
        for (int up = 0; up < 5 && !p.empty(); ++up, p = p.parent_path())
            if (fs::exists(p / "data" / "buildlist.json", ec)) return (p / "data").string();
    }
    // Nothing was found: the default name is returned without an error, and the missing build list
    // shows up when Start() tries to load it.
    return "data";
}

std::string PreferencesFileFor(const HostOptions& o, bool showsWindow) {
    // Tested before the general case, or "none" would be taken for a file name. A file given
    // explicitly then wins even for a demo or a headless run.
    if (o.prefsFile == "none") return {};
    if (!o.prefsFile.empty()) return o.prefsFile;
    // The scripted demo plays the same whatever the player chose, and leaves the choices alone.
    return showsWindow && !o.headless && !o.demo ? Preferences::DefaultFile() : std::string();
}

Host::Host(HostOptions options) : m_options(std::move(options)) {
    EngineConfig c;
    // The search of FindDataRoot is not done here; a caller that wants it puts the result into
    // dataRoot before constructing the Host.
    c.dataRoot = m_options.dataRoot.empty() ? "data" : m_options.dataRoot;
    c.seed = m_options.seed;
    c.consoleLevel = m_options.logLevel;
    m_engine = std::make_unique<Engine>(c);
    // With this default a headless run takes the fixed branch in Run(), so its game time does not
    // depend on how fast the machine is.
    if (m_options.headless && m_options.fixedDt <= 0) m_options.fixedDt = 1.0f / 60.0f;
}

Host::~Host() = default;

bool Host::Start() {
    Engine& e = *m_engine;
    std::string error;
    // The store is chosen once the backends are in: only a run in a window is the player's own.
    InstallPreferences(e, PreferencesFileFor(m_options, presents));
    if (m_options.demo) {
        // The scripted demo: its input file (which ends with "quit" and asks for screenshots) in the
        // sandbox, unless the command line names others.
        if (m_options.inputFile.empty()) m_options.inputFile = e.assets().FilePath("demo/demo", "input");
        if (m_options.scene.empty()) m_options.scene = "sandbox";
        // The script is timed in frames, so the frame length has to be fixed for frame 600 to mean
        // ten seconds of game time on any machine. An explicit --fixed-dt is kept.
        if (m_options.fixedDt <= 0) m_options.fixedDt = 1.0f / 60.0f;
    }
    if (!e.scenes().LoadBuildList(error)) {
        e.log().Error("cannot read the build list: " + error);
        return false;
    }
    if (!m_options.inputFile.empty()) {
        std::string text;
        std::vector<InputCommand> commands;
        // The parser runs only if the file could be read. Both calls report through `error`, so
        // one message serves either failure.
        if (!ReadTextFile(m_options.inputFile, text, error) || !ParseInputScript(text, commands, error)) {
            e.log().Error("input script " + m_options.inputFile + ": " + error);
            return false;
        }
        e.AddModule(std::make_unique<ScriptedInput>(e, std::move(commands)));
    }
    // Text made of digits alone is a build index and anything else a name: "2" loads index 2, "2b"
    // looks for a scene called that. The scene comes last, when the build list is loaded and the
    // scripted input is in place.
    const std::string& s = m_options.scene;
    bool ok;
    if (s.empty()) ok = e.scenes().LoadSceneNow(0);
    else if (s.find_first_not_of("0123456789") == std::string::npos) ok = e.scenes().LoadSceneNow(std::atoi(s.c_str()));
    else ok = e.scenes().LoadSceneNow(std::string_view(s));
    return ok;
}

int Host::Run() {
    Engine& e = *m_engine;
    using Clock = std::chrono::steady_clock;
    // `last` has two uses: the start of the previous frame when wall-clock time is measured, and
    // the moment the previous frame was due when the run is paced.
    auto last = Clock::now();
    if (m_options.profile) e.profiler().SetEnabled(true);
    bool paced = false; // the previous frame was paced, from `last`
    // A quit request is seen between frames, so the frame that made it is completed. A negative
    // frame count switches the limit off.
    for (int frame = 0; !e.quitRequested() && (m_options.frames < 0 || frame < m_options.frames); ++frame) {
        float dt;
        if (m_options.fixedDt > 0) {
            dt = m_options.fixedDt;
        } else if (frameClock) {
            dt = frameClock();
        } else {
            auto now = Clock::now();
            dt = std::chrono::duration<float>(now - last).count();
            last = now;
        }
        e.Frame(dt);
        // Nothing waits for a display: keep an endless headless run (a server), and one that peers
        // take part in, at real time.
        if (!presents && m_options.fixedDt > 0 && (m_options.frames < 0 || (realTimePeers && realTimePeers()))) {
            // The wait is measured from the previous due time, so the work of a frame is part of
            // its length: at 1/60 s, a frame that took 5 ms sleeps for about 11.7 ms.
            const auto target = last + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<float>(dt));
            // A run 100 ms late does not sleep and moves `last` by one frame length, so it catches
            // up over the next frames. Beyond 250 ms the debt is dropped, which avoids a long
            // burst of unpaced frames.
            if (!paced || target < Clock::now() - std::chrono::milliseconds(250)) {
                last = Clock::now(); // starting (or far behind): count from now, not from a stale time
            } else {
                std::this_thread::sleep_until(target);
                // Set to the due time and not to the clock, so that oversleeping does not add up
                // over many frames.
                last = target;
            }
            paced = true;
        } else {
            // `last` goes stale while pacing is off, for instance between two sessions with peers;
            // clearing this makes the next paced frame start counting afresh.
            paced = false;
        }
    }
    // Quit handlers run first, then onExit, then the dump, so the dump shows the scene as both
    // have left it.
    e.applicationQuitting.Invoke();
    if (onExit) onExit();
    if (m_options.profile) std::fputs(e.profiler().Report().c_str(), stdout);
    if (!m_options.dumpScene.empty()) {
        std::string error;
        if (!WriteTextFileAtomic(m_options.dumpScene, DumpScene(e.scene()).ToJson(2) + "\n", error))
            e.log().Error("cannot write the scene dump: " + error);
    }
    // Tested after the dump, so a dump that could not be written also gives status 1 under
    // --fail-on-error.
    if (m_options.failOnError && e.log().errorCount() > 0) return 1;
    if (m_options.failOnWarning && e.log().warningCount() > 0) return 1;
    return 0;
}

} // namespace propyard
