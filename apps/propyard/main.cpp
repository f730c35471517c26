// The game: one executable for the desktop window and for headless runs.
#include <cstdio>
#include "apps/propyard/GameModules.h"
#include "apps/propyard/NetworkLaunch.h"
#include "netvoice/voice/VoiceChat.h"
#include "platform/clientserver.h"
#include "platform/engine/host/Host.h"
#include "platform/engine/window/InstallRenderer.h"
#include "platform/roomservice.h"
#include "sandbox/history/WorldStore.h"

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
    std::string serverHost;
    std::uint16_t serverPort = 0;
    if (!options.roomServer.empty() &&
        !RoomService::ParseServerAddress(options.roomServer, serverHost, serverPort, &error)) {
        std::fprintf(stderr, "--room-server %s: %s\n", options.roomServer.c_str(), error.c_str());
        return 2;
    }
    options.dataRoot = FindDataRoot(options.dataRoot, argv[0]);
    if (!options.loadWorld.empty() && options.scene.empty()) options.scene = WorldSceneOf(options.loadWorld);
    Host host(options);
    Engine& engine = host.engine();
    InstallRenderer(host); // first: the window's input reaches the engine before other modules run
    InstallGameModules(engine, options.headless, options.testTone);
    RoomService::Of(engine).SetCommandLine(options.roomServer, options.playerName);
    VoiceChat::Of(engine).localName = options.playerName; // the name the LAN game's players see
    if (!host.Start()) return 1;
    QuitOnSignals(engine);
    if (!StartNetworkSession(engine, options)) return 1;
    // A headless run with --frames outruns real time; while it has peers (a LAN game, or a room server
    // and the other players of a room) it keeps to real time, so that what it sends keeps to the rates
    // the other side allows (a room server drops poses above its pose rate).
    host.realTimePeers = [&engine] {
        const NetworkManager& net = NetworkManager::Of(engine);
        const RoomService& rooms = RoomService::Of(engine);
        return net.IsServerActive() || net.IsClientActive() || rooms.IsConnected() || rooms.InRoom();
    };
    WorldStore::Of(engine).UseCommandLine(options.loadWorld, options.saveWorld);
    return host.Run();
}
