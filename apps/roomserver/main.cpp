// roomserver: the room service's server as a program.
//   roomserver [--bind ADDRESS] [--port N] [--threads N] [--config FILE]
//              [--directory redis://HOST:PORT [--public-address HOST[:PORT]]]
// The configuration file (JSON, see platform/roomservice/ServerConfig.h) is read first; the options
// given on the command line override it. Log lines go to stderr, one key=value line per event.
// SIGUSR1 logs the statistics; SIGINT and SIGTERM stop the server, telling every client why.
// With a directory, several servers make one lobby (platform/roomservice/directory/RedisDirectory.h);
// the Redis password, if it needs one, comes from the environment (PROPYARD_REDIS_PASSWORD).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <pthread.h>

#include "platform/roomservice.h"
#include "platform/roomservice/ServerConfig.h"
#include "platform/roomservice/ServerLog.h"
#include "platform/roomservice/directory/RedisDirectory.h"

using namespace propyard::roomservice;

namespace {

// The caller picks the stream: stdout when help was asked for, stderr after an unknown option.
void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: roomserver [--bind ADDRESS] [--port N] [--threads N] [--config FILE]\n"
                 "                  [--directory redis://HOST:PORT [--public-address HOST[:PORT]]]\n"
                 "  --bind ADDRESS  address to listen on (default 127.0.0.1; 0.0.0.0 for every interface)\n"
                 "  --port N        UDP port (default %u; 0 picks a free one, logged at start)\n"
                 "  --threads N     network threads (default 1)\n"
                 "  --config FILE   JSON settings and limits; options given here override it\n"
                 "  --directory URL share one lobby with the other servers of this Redis directory\n"
                 "  --public-address HOST[:PORT]  where clients reach this server (default: the bind\n"
                 "                  address and port; needed with --bind 0.0.0.0)\n"
                 "Signals: SIGUSR1 logs statistics; SIGINT or SIGTERM stop the server.\n",
                 static_cast<unsigned>(kDefaultPort));
}

// Accepts text only if all of it is one decimal number within min and max. "80x" fails because
// strtol stops at the x, and empty text fails because end stays at its start. A number too big for
// long comes back as LONG_MAX, which the callers' bounds reject. On failure out keeps its old
// value.
bool ParseNumber(const char* text, long min, long max, long& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || end == text || v < min || v > max) return false;
    out = v;
    return true;
}

// Writes one "stats" line. The refusals are first joined into a single field as kind:count pairs
// separated by commas, or "none" if there were none.
void LogStats(ServerLog& log, const ServerStats& st) {
    std::string refused;
    for (const auto& [kind, n] : st.refusals) {
        if (!refused.empty()) refused += ',';
        refused += kind + ":" + std::to_string(n);
    }
    log.Info("stats", {{"clients", st.clients},
                       {"rooms", st.rooms},
                       {"players", st.playersInRooms},
                       {"messages_in", st.messagesIn},
                       {"messages_out", st.messagesOut},
                       {"bytes_in", st.bytesIn},
                       {"bytes_out", st.bytesOut},
                       {"calls_relayed", st.callsRelayed},
                       {"poses_relayed", st.posesRelayed},
                       {"messages_dropped", st.messagesDropped},
                       {"inactive", st.inactivePlayers},
                       {"rejoins", st.rejoins},
                       {"directory", !st.directory ? "none" : st.directoryUp ? "up" : "down"},
                       {"servers", st.servers},
                       {"remote_rooms", st.remoteRooms},
                       {"redirects", st.redirects},
                       {"refused", refused.empty() ? std::string("none") : refused}});
}

} // namespace

// Works in stages whose order matters: parse the options, load the configuration file, lay the
// options over it, block the signals, start the server, then wait for signals. Exit code 2 means
// bad usage, 1 a configuration file or server start that failed, and 0 help or a requested stop.
int main(int argc, char** argv) {
    ServerSettings settings;
    std::string configPath;
    const char* bind = nullptr;
    const char* directoryUrl = nullptr;
    const char* publicAddress = nullptr;
    // -1 marks an option that was not given. Port 0 is a valid request, so it could not serve as
    // the mark.
    long port = -1, threads = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the current option and moves i past it, so the loop does not
        // read the value as an option. If nothing follows, it ends the program with code 2.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "roomserver: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--bind")
            bind = value();
        else if (arg == "--port") {
            if (!ParseNumber(value(), 0, 65535, port)) {
                std::fprintf(stderr, "roomserver: --port takes a number from 0 to 65535\n");
                return 2;
            }
        } else if (arg == "--threads") {
            if (!ParseNumber(value(), 1, 64, threads)) {
                std::fprintf(stderr, "roomserver: --threads takes a number from 1 to 64\n");
                return 2;
            }
        } else if (arg == "--config")
            configPath = value();
        else if (arg == "--directory")
            directoryUrl = value();
        else if (arg == "--public-address")
            publicAddress = value();
        else if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "roomserver: unknown option %s\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
    }

    ServerLog log(nullptr);
    DirectoryConfig directory;
    if (!configPath.empty()) {
        std::string error;
        // The file is loaded after the whole command line is parsed, so the options win wherever
        // --config stands among them.
        if (!LoadServerConfigFile(configPath, settings, error, &directory)) {
            log.Error("config_error", {{"file", configPath}, {"reason", error}});
            return 1;
        }
    }
    if (directoryUrl) directory.url = directoryUrl;
    if (publicAddress) settings.publicAddress = publicAddress;
    // The URL may come from the file or from --directory; both take this path.
    if (!directory.url.empty()) {
        RedisDirectorySettings rs;
        std::string error;
        if (!ParseRedisUrl(directory.url, rs, error)) {
            std::fprintf(stderr, "roomserver: --directory: %s\n", error.c_str());
            return 2;
        }
        rs.heartbeatMs = directory.heartbeatMs;
        rs.expiryMs = directory.expiryMs;
        // The application id and version are part of every key, so servers share a lobby only if
        // both match. With id "game" and version "1.2" the prefix is "rooms:game:1.2:".
        rs.keyPrefix = "rooms:" + settings.appId + ":" + settings.appVersion + ":";
        // If the variable is set, it replaces a password already in rs; if not, rs stays as the
        // URL left it.
        if (const char* password = std::getenv("PROPYARD_REDIS_PASSWORD")) rs.password = password;
        // Built last, once rs has its timings, prefix and password.
        settings.directory = MakeRedisDirectory(rs);
    } else if (publicAddress) {
        std::fprintf(stderr, "roomserver: --public-address only means something with --directory\n");
        return 2;
    }
    if (bind) settings.bindAddress = bind;
    // ParseNumber capped the port at 65535, so the cast loses nothing. The test is >= 0 so that 0
    // also overrides the file.
    if (port >= 0) settings.port = static_cast<std::uint16_t>(port);
    if (threads > 0) settings.threads = static_cast<int>(threads);

    // The signals are taken by sigwait below; the server's threads inherit the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    // Must come before the server starts its threads, since a thread takes its mask from its
    // creator. Unblocked, these signals would by default end the process instead of reaching
    // sigwait. One that arrives during Start stays pending until the loop below takes it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    RoomServer server(settings);
    std::string error;
    if (!server.Start(&error)) return 1; // the server logged why

    for (;;) {
        int sig = 0;
        // sigwait reports failure through its return value; sig is then not usable, so the wait
        // begins again.
        if (sigwait(&signals, &sig) != 0) continue;
        if (sig == SIGUSR1) {
            // This is ordinary code on the main thread, not a signal handler, so it may log,
            // allocate and lock.
            LogStats(log, server.Stats());
            continue;
        }
        log.Info("signal", {{"signal", sig == SIGINT ? "SIGINT" : "SIGTERM"}});
        // Taken before Stop, so the last figures still count the clients and rooms that were
        // active.
        LogStats(log, server.Stats());
        server.Stop("server shutting down");
        return 0;
    }
}
