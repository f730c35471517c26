#pragma once
// A directory that several room servers share, so that they make one lobby: every server registers
// itself (its address and load) and its rooms there, keeps them alive with a heartbeat, and hears of
// the others' rooms and of the servers that are alive. Room names are claimed there, so they stay
// unique over all the servers.
//
// The directory runs on its own thread. The server's core calls it with the core's lock held: those
// calls only hand work over and return at once. The directory answers through DirectoryEvents, on its
// own thread, without its own locks held; the server passes what it hears to the core under the core's
// lock. A server without a directory runs alone (ServerSettings::directory null).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/roomservice.h"

namespace propyard::roomservice {

// This server as the others reach it.
struct DirectoryIdentity {
    std::string id; // unique to this run of the server ("HOST:PORT#nonce")
    std::string host;
    std::uint16_t port = 0;
};

// A room of another server, as the directory lists it. `info.removedFromList`: it is gone.
struct DirectoryRoom {
    RoomInfo info;
    std::string server; // its server's id
    std::string host;
    std::uint16_t port = 0;
};

// A live server and its load at its last heartbeat.
struct DirectoryServer {
    std::string id;
    std::string host;
    std::uint16_t port = 0;
    std::uint32_t clients = 0, rooms = 0, players = 0, maxClients = 0;
};

struct DirectoryLoad {
    std::uint32_t clients = 0, rooms = 0, players = 0, maxClients = 0;
};

enum class ClaimResult : std::uint8_t {
    Claimed,     // the name is this server's now
    Taken,       // another server holds a room of that name
    Unavailable, // the directory cannot be reached: nothing was claimed
};

class DirectoryEvents {
public:
    virtual ~DirectoryEvents() = default;
    // Reachable or not; `detail` says why not (and is logged).
    virtual void OnDirectoryState(bool up, const std::string& detail) = 0;
    virtual void OnClaimed(std::uint64_t request, ClaimResult result) = 0;
    // The answer to Lookup: the room as the directory holds it, or null (no such room on another
    // server, or the directory cannot be reached).
    virtual void OnLookedUp(std::uint64_t request, const DirectoryRoom* room) = 0;
    // Rooms of other servers that appeared, changed or went (with removedFromList set).
    virtual void OnRemoteRooms(const std::vector<DirectoryRoom>& changed) = 0;
    // Every live server, this one included.
    virtual void OnServers(const std::vector<DirectoryServer>& servers) = 0;
    // Something the operator should know (a room name another server took over); logged as a warning.
    virtual void OnDirectoryNote(const std::string& event, const std::string& detail) = 0;
};

class Directory {
public:
    virtual ~Directory() = default;
    // Starts the directory's thread; it keeps trying to reach the directory from then on.
    virtual bool Start(const DirectoryIdentity& self, DirectoryEvents& events, std::string& error) = 0;
    // Takes this server and its rooms out of the directory (as far as it can) and joins the thread.
    virtual void Stop() = 0;
    // Claims the name of a room about to be created here; OnClaimed answers with the same request.
    virtual void Claim(std::uint64_t request, const RoomInfo& room) = 0;
    // Asks the directory itself for a room that this server has not heard of (one just made on another
    // server may not have reached it yet); OnLookedUp answers with the same request.
    virtual void Lookup(std::uint64_t request, const std::string& roomName) = 0;
    // A room of this server changed (removedFromList: it is gone, and its name free again).
    virtual void Update(const RoomInfo& room) = 0;
    // This server's load, for the next heartbeat.
    virtual void Report(const DirectoryLoad& load) = 0;
    // Where it is, for logs ("redis://127.0.0.1:6379").
    virtual std::string Describe() const = 0;
};

} // namespace propyard::roomservice
