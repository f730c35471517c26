#pragma once
// The room server's configuration file: a JSON object whose keys are all optional and override the
// defaults of ServerSettings:
//   {"bind": "0.0.0.0", "port": 5056, "appId": "propyard", "appVersion": "1", "threads": 4,
//    "shutdownGraceMs": 1000,
//    "limits": {"maxMessageBytes": 65536, "maxRoomNameLength": 64, "maxDisplayNameLength": 32,
//               "maxPropertiesPerPlayer": 64, "maxPropertyBytesPerPlayer": 16384,
//               "maxCallsPerSecond": 100, "maxRooms": 1000, "maxPlayersPerRoom": 16,
//               "maxClients": 1024, "helloTimeoutMs": 5000, "maxInstantiationDataBytes": 1024,
//               "maxObjectBytesPerPlayer": 131072, "maxQueuedBytesPerClient": 4194304,
//               "maxPendingPerAddress": 8, "maxClientsPerAddress": 32, "handshakeTimeoutMs": 3000}}
// An unknown key, a value of the wrong type or out of range is an error that names the key.
#include <string>
#include <string_view>

#include "platform/roomservice.h"

namespace propyard::roomservice {

bool ParseServerConfig(std::string_view json, ServerSettings& settings, std::string& error);
bool LoadServerConfigFile(const std::string& path, ServerSettings& settings, std::string& error);

} // namespace propyard::roomservice
