// The game: one executable for the desktop window and for headless runs.
#include <cstdio>
#include "apps/propyard/GameModules.h"
#include "apps/propyard/NetworkLaunch.h"
#include "platform/engine/host/Host.h"
#include "platform/engine/window/InstallRenderer.h"

using namespace propyard;

int main(int argc, char** argv) {
    HostOptions options;
    std::string error;
    if (!ParseHostOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), HostUsage(argv[0]).c_str());
        return 2;
    }
    if (options.help) {
        std::printf("%s", HostUsage(argv[0]).c_str());
        return 0;
    }
    options.dataRoot = FindDataRoot(options.dataRoot, argv[0]);
    Host host(options);
    Engine& engine = host.engine();
    InstallRenderer(host); // first: the window's input reaches the engine before other modules run
    InstallGameModules(engine, options.headless);
    if (!host.Start()) return 1;
    QuitOnSignals(engine);
    if (!StartNetworkSession(engine, options)) return 1;
    return host.Run();
}
