#pragma once
// The room servers' shared directory in Redis (through hiredis). Keys, under a prefix per application
// and version ("rooms:propyard:1:" by default), so that servers of different versions never mix:
//   <prefix>servers        a set of server ids
//   <prefix>server:<id>    hash: address, clients, rooms, players, maxClients; expires unless refreshed
//   <prefix>room:<name>    hash: server, address, players, max, open, visible; expires unless refreshed
//   <prefix>lobby          channel: one message per change of a room (see RedisDirectory.cpp)
// Every heartbeat refreshes this server's entries (they expire after expiryMs otherwise, so a server
// that dies vanishes from every lobby within that time), and every server looks at the others four
// times a heartbeat. Room names are claimed with a script that takes a name only if no room holds it,
// and a server changes or removes only the rooms it holds. Every few seconds each server reads the
// whole room list again, in case it missed a message.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/roomservice/Directory.h"

namespace propyard::roomservice {

struct RedisDirectorySettings {
    std::string host = "127.0.0.1";
    std::uint16_t port = 6379;
    std::string keyPrefix = "rooms:propyard:1:";
    std::uint32_t heartbeatMs = 1000;
    std::uint32_t expiryMs = 3000; // at least twice the heartbeat
    std::uint32_t resyncMs = 5000;
    std::string password; // AUTH before anything else when not empty; never logged
};

// "redis://HOST[:PORT]" (default port 6379).
bool ParseRedisUrl(std::string_view url, RedisDirectorySettings& out, std::string& error);

std::shared_ptr<Directory> MakeRedisDirectory(const RedisDirectorySettings& settings);

} // namespace propyard::roomservice
