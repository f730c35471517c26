#pragma once
// The room server's configuration file: a JSON object whose keys are all optional and override the
// defaults of ServerSettings:
//   {"bind": "0.0.0.0", "port": 5056, "appId": "propyard", "appVersion": "1", "threads": 4,
//    "shutdownGraceMs": 1000, "reconnectWindowMs": 30000, "clientTimeoutMs": 10000,
//    "limits": {"maxMessageBytes": 65536, "maxRoomNameLength": 64, "maxDisplayNameLength": 32,
//               "maxPropertiesPerPlayer": 64, "maxPropertyBytesPerPlayer": 16384,
//               "maxCallsPerSecond": 100, "maxRooms": 1000, "maxPlayersPerRoom": 16,
//               "maxClients": 1024, "helloTimeoutMs": 5000, "maxInstantiationDataBytes": 1024,
//               "maxObjectBytesPerPlayer": 131072, "maxQueuedBytesPerClient": 4194304,
//               "maxPendingPerAddress": 8, "maxClientsPerAddress": 32, "handshakeTimeoutMs": 3000,
//               "maxPoseMessagesPerSecond": 60, "maxRefusedPerSecond": 500}}
// With several servers sharing a directory, also: "publicAddress": "10.0.0.5:5056" (ServerSettings),
// and for the roomserver program "directory": "redis://10.0.0.2:6379", "directoryHeartbeatMs": 1000,
// "directoryExpiryMs": 3000 (DirectoryConfig).
// An unknown key, a value of the wrong type or out of range is an error that names the key.
#include <string>
#include <string_view>

#include "platform/roomservice.h"

namespace propyard::roomservice {

// The directory the roomserver program connects its server to (empty url: none).
struct DirectoryConfig {
    std::string url; // redis://HOST[:PORT]
    std::uint32_t heartbeatMs = 1000;
    std::uint32_t expiryMs = 3000;
};

// `directory` takes the directory's keys; without it they are unknown keys.
bool ParseServerConfig(std::string_view json, ServerSettings& settings, std::string& error,
                       DirectoryConfig* directory = nullptr);
bool LoadServerConfigFile(const std::string& path, ServerSettings& settings, std::string& error,
                          DirectoryConfig* directory = nullptr);

} // namespace propyard::roomservice
