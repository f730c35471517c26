#pragma once
// The room server's core without the network: a transport that records what the core sends, a clock
// the caller moves, and clients that are connected, introduced and fed messages the way the network
// layer does it (ReceiveMessage). Used by the core's tests and by the server fuzz target, so it does not
// depend on GoogleTest.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/roomservice/Protocol.h"
#include "platform/roomservice/ServerCore.h"
#include "platform/roomservice/ServerLog.h"

namespace propyard::roomservice::test {

class RecordingTransport : public Transport {
public:
    struct Sent {
        SessionId to = 0;
        std::string bytes;
        Delivery delivery = Delivery::Reliable;
        std::shared_ptr<const std::string> shared; // the shared bytes the payload referred to, if any
        bool goodbye = false;
    };
    std::vector<Sent> sent;
    std::map<SessionId, DisconnectCause> disconnected;

    void Send(const SessionId* sessions, std::size_t count, const Payload& payload, Delivery delivery) override {
        for (std::size_t i = 0; i < count; ++i)
            sent.push_back({sessions[i], std::string(payload.bytes), delivery, payload.shared, false});
    }
    void Disconnect(SessionId session, DisconnectCause cause, std::string_view goodbye) override {
        sent.push_back({session, std::string(goodbye), Delivery::Reliable, nullptr, true});
        disconnected.emplace(session, cause);
    }
};

struct NoLock {
    void lock() {}
    void unlock() {}
};

class CoreRig {
public:
    explicit CoreRig(ServerSettings s = Settings())
        : settings(std::move(s)),
          log([this](const ServerLogLine& line) { logs.push_back(line.text); }),
          core(settings, transport, log) {}

    static ServerSettings Settings() {
        ServerSettings s;
        s.port = 0;
        return s;
    }

    // A connection from 127.0.0.1 (or `host`, in network byte order), through admission; 0 if refused.
    SessionId Connect(std::uint32_t host = 0x0100007f, std::uint16_t port = 0) {
        const PeerAddress from{host, port ? port : static_cast<std::uint16_t>(40000 + m_next % 20000)};
        const auto connectId = static_cast<std::uint32_t>(m_next * 2654435761u);
        if (!core.AdmitConnection(from, connectId, now)) return 0;
        const SessionId id = m_next++;
        core.OnConnect(id, from, connectId, now);
        return id;
    }
    void Receive(SessionId id, std::string_view bytes) { ReceiveMessage(core, m_lock, id, bytes, m_scratch, now); }
    // Connected and introduced, with a name.
    SessionId Ready(const std::string& name = "p", std::uint32_t host = 0x0100007f) {
        const SessionId id = Connect(host);
        if (id == 0) return 0;
        Receive(id, protocol::EncodeHello(settings.appId, settings.appVersion));
        if (!name.empty()) Receive(id, protocol::EncodeSetName(name));
        return id;
    }
    // The client said goodbye, or (timedOut) its connection was lost.
    void Disconnect(SessionId id, bool timedOut = false) { core.OnDisconnect(id, timedOut, now); }
    // The connections the core closed go, as the network layer reports once their goodbye is through.
    void CompleteDisconnects() {
        for (const auto& [id, cause] : transport.disconnected)
            if (m_closed.insert(id).second) core.OnDisconnect(id, false, now);
    }

    // The messages sent to `id` since the last call, decoded (undecodable ones as Bye with the error).
    std::vector<protocol::ServerMessage> Take(SessionId id) {
        std::vector<protocol::ServerMessage> out;
        std::size_t& from = m_read[id];
        for (; from < transport.sent.size(); ++from) {
            const RecordingTransport::Sent& s = transport.sent[from];
            if (s.to != id) continue;
            protocol::ServerMessage m;
            std::string error;
            if (!protocol::DecodeServerMessage(s.bytes, m, error))
                m = protocol::s2c::Bye{DisconnectCause::ProtocolError, "undecodable: " + error};
            out.push_back(std::move(m));
        }
        return out;
    }
    template <class T> static std::vector<T> Only(const std::vector<protocol::ServerMessage>& messages) {
        std::vector<T> out;
        for (const auto& m : messages)
            if (const T* t = std::get_if<T>(&m)) out.push_back(*t);
        return out;
    }
    int LogCount(const std::string& fragment) const {
        int n = 0;
        for (const auto& l : logs)
            if (l.find(fragment) != std::string::npos) ++n;
        return n;
    }

    ServerSettings settings;
    RecordingTransport transport;
    std::vector<std::string> logs;
    ServerLog log;
    ServerCore core;
    std::uint64_t now = 1000;

private:
    NoLock m_lock;
    protocol::DecodeScratch m_scratch;
    SessionId m_next = 1;
    std::map<SessionId, std::size_t> m_read;
    std::set<SessionId> m_closed;
};

} // namespace propyard::roomservice::test
