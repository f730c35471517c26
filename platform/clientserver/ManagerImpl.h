#pragma once
// The inside of NetworkManager, shared by its file and the networked components' one.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "platform/clientserver.h"
#include "platform/clientserver/Protocol.h"
#include "platform/clientserver/Transport.h"

namespace propyard {

namespace clientserver {

// SendToReady's "leave no one out".
inline constexpr int kNobody = kNoConnection - 1;

// At most one line a second per kind; the next line that passes says how many were held back.
class LogThrottle {
public:
    void Write(Log& log, LogLevel level, const std::string& kind, const std::string& text, const Component* context = nullptr);

private:
    struct Entry {
        std::chrono::steady_clock::time_point last;
        std::uint64_t held = 0;
        bool seen = false;
    };
    std::map<std::string, Entry, std::less<>> m_entries;
};

// A host name resolved on a thread of its own, so a slow resolver never stalls a frame.
struct Resolution {
    std::mutex mutex;
    bool done = false;
    bool ok = false;
    std::uint32_t ipv4 = 0;
    std::string error;
};

} // namespace clientserver

struct NetworkManager::Impl {
    enum class ClientState : std::uint8_t { Off, Resolving, Connecting, Handshaking, Connected };

    // One connection of the server (the host's local client is connection 0).
    struct Connection {
        int id = kNoConnection;
        std::uint32_t peer = 0; // transport peer; 0 for the local client
        std::string address;
        bool ready = false;
        bool local = false;
        Ref<NetworkIdentity> player;
    };

    Impl(NetworkManager& self) : self(self), engine(self.engine()) {}

    NetworkManager& self;
    Engine& engine;

    // Server side.
    std::unique_ptr<clientserver::Transport> server;
    std::map<int, Connection> connections;
    std::uint32_t nextNetId = 1;
    std::size_t nextSpawnPoint = 0;
    bool localClient = false; // a host's local client runs

    // Client side (a remote client).
    ClientState clientState = ClientState::Off;
    std::unique_ptr<clientserver::Transport> client;
    std::shared_ptr<clientserver::Resolution> resolution;
    std::string serverHost;
    std::uint32_t serverIp = 0;
    std::uint16_t serverPort = 0;
    int clientConnection = kNoConnection;
    bool followingScene = false; // loading the server's scene before Ready
    bool followRequested = false;
    DisconnectReason lastReason = DisconnectReason::None;

    // Both: the spawned objects of this engine by network id.
    std::map<std::uint32_t, Ref<NetworkIdentity>> identities;
    NetworkStats stats;
    clientserver::LogThrottle throttle;
    int currentSender = kNoConnection;
    bool closing = false; // the manager is being destroyed
    // Transports stopped during a dispatch are kept until the frame's network work is done.
    std::vector<std::unique_ptr<clientserver::Transport>> retired;

    clientserver::ProtocolCaps Caps() const { return {self.limits.maxNameLength, self.limits.maxPathLength}; }
    clientserver::WireCaps ArgCaps() const {
        return {self.limits.maxStringBytes, self.limits.maxByteArrayBytes, self.limits.maxArguments};
    }
    Log& log() const { return engine.log(); }
    void Refuse(std::string_view kind, const std::string& text, LogLevel level = LogLevel::Warning);

    // Starting and stopping.
    bool Start(bool host);
    bool StartRemoteClient();
    void ConnectResolved();
    void StopServer(DisconnectReason why);
    void StopLocalClient();
    void StopRemoteClient(DisconnectReason why, bool tellServer);

    // Servicing.
    void Service();
    void HandleServerEvent(const clientserver::TransportEvent& e);
    void HandleClientEvent(const clientserver::TransportEvent& e);
    void HandleClientMessage(const std::uint8_t* data, std::size_t size);
    void OnReady(Connection& c);
    void SendFromServer(Connection& c, NetChannel channel, const std::vector<std::uint8_t>& bytes);
    // To every ready remote connection but `except`.
    void SendToReady(NetChannel channel, const std::vector<std::uint8_t>& bytes, int except = clientserver::kNobody);

    // Objects.
    std::string PlayerTemplatePath() const;
    bool ValidPath(const std::string& path, std::string& error) const;
    NetworkIdentity* Instantiate(const std::string& path, Vector3 position, Quaternion rotation, std::uint32_t netId,
                                 int owner, bool player, bool asServer, std::string& error);
    void ApplyFlags(NetworkIdentity& id);
    NetworkIdentity* SpawnOnServer(const std::string& path, Vector3 position, Quaternion rotation, int owner, bool player);
    void SpawnPlayer(Connection& c);
    clientserver::SpawnMsg SpawnMessage(const NetworkIdentity& id) const;
    // Ends the object's server (and, on a host, local client) side and destroys it, telling the clients.
    void DespawnOnServer(NetworkIdentity& id, bool tellClients);
    void DespawnOnClient(NetworkIdentity& id);
    void OnIdentityDestroyed(NetworkIdentity& id);

    // Commands and client calls.
    // `target`: the one connection a client call goes to, or kNobody for every client.
    bool Send(NetworkBehaviour& b, std::string_view name, bool command, const std::vector<clientserver::ArgType>& types,
              std::vector<std::uint8_t> args, int target = clientserver::kNobody);
    void Dispatch(const clientserver::InvokeMsg& m, bool command, int sender);
};

} // namespace propyard
