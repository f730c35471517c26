#pragma once
// The client-server session of the command line (--server, --host, --connect, --port).
#include "platform/engine/host/Host.h"

namespace propyard {

// Starts what the options ask for on the engine's manager, once the first scene is loaded. False
// (with the reason logged) when a server or host cannot start; a client that cannot connect says so
// in the log and the game goes on without it.
bool StartNetworkSession(Engine& engine, const HostOptions& options);

// SIGINT and SIGTERM end the run at the next frame (the usual exit: a server tells its clients it
// stops, the scene dump is written).
void QuitOnSignals(Engine& engine);

} // namespace propyard
