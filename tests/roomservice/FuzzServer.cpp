// libFuzzer target on the room server's core (built and run by fuzz.sh): the input is a script of
// events from four clients, run through the core the way the network layer runs it (ReceiveMessage:
// admission, decoding, handling), with the clock moving and connections coming and going. Besides not
// crashing, leaking or allocating without bound, it checks that everything the server sends decodes on
// the clients, that a client gets nothing after its goodbye, and that the server keeps its counts.
//
// The script (FuzzScript.h writes it): records of one byte, the client in the top two bits and the
// event in the low four, then the event's data:
//   0 connect            1 disconnect (the client's side)     2 time passes: u16 milliseconds, then a tick
//   3 message: u24 length, then that many bytes (a message, up to the server's message limit and past it)
//   4 the network layer's reports: u8 selects oversized, output overflow, handshake timeout, retransmission
//   5 the connections the server closed go
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "tests/roomservice/CoreRig.h"
#include "tests/roomservice/FuzzScript.h"

using namespace propyard::roomservice;
using namespace propyard::roomservice::protocol;
using namespace propyard::roomservice::test;

namespace {
void Require(bool condition) {
    if (!condition) __builtin_trap();
}

ServerSettings FuzzSettings() {
    ServerSettings s = CoreRig::Settings();
    ServerLimits& l = s.limits;
    l.maxCallsPerSecond = 30;
    l.maxRooms = 3;
    l.maxPlayersPerRoom = 3;
    l.maxPropertiesPerPlayer = 4;
    l.maxPropertyBytesPerPlayer = 512;
    l.maxInstantiationDataBytes = 256;
    l.maxObjectBytesPerPlayer = 2048;
    l.maxClients = 3;
    l.maxPendingPerAddress = 2;
    l.maxClientsPerAddress = 3;
    l.helloTimeoutMs = 800;
    l.handshakeTimeoutMs = 400;
    return s;
}

// Checks what the core sent since the last check.
class Checker {
public:
    void Check(const RecordingTransport& t) {
        for (; m_checked < t.sent.size(); ++m_checked) {
            const RecordingTransport::Sent& s = t.sent[m_checked];
            ServerMessage m;
            std::string error;
            Require(DecodeServerMessage(s.bytes, m, error));
            Require(!m_gone.count(s.to)); // nothing after the goodbye, and one goodbye only
            if (s.goodbye) {
                Require(std::holds_alternative<s2c::Bye>(m));
                m_gone.insert(s.to);
            }
        }
    }

private:
    std::size_t m_checked = 0;
    std::set<SessionId> m_gone;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ScriptReader in(data, size);
    CoreRig rig(FuzzSettings());
    Checker checker;
    SessionId ids[kScriptClients] = {};
    std::set<SessionId> live;
    while (!in.done()) {
        const std::uint8_t op = in.Byte();
        const int k = op >> 6;
        SessionId& id = ids[k];
        switch (op & 0x0f) {
        case ScriptOp::Connect:
            if (id == 0) {
                // Clients 0 and 1 share an address; 2 and 3 have one each.
                const std::uint32_t host = 0x0100007f + (k < 2 ? 0 : static_cast<std::uint32_t>(k) << 24);
                id = rig.Connect(host);
                if (id) live.insert(id);
            }
            break;
        case ScriptOp::Disconnect:
            if (id) {
                if (live.erase(id)) rig.Disconnect(id, id % 2 == 1); // odd ones time out: inactive players
                id = 0;
            }
            break;
        case ScriptOp::Time:
            rig.now += in.U16();
            rig.core.Tick(rig.now);
            break;
        case ScriptOp::Message: {
            const std::string bytes = in.Bytes(in.U24());
            if (id) rig.Receive(id, bytes);
            break;
        }
        case ScriptOp::Network: {
            const std::uint8_t what = in.Byte();
            if (what % 4 == 0 && id) rig.core.OnOversized(id, 70000 + what, rig.now);
            if (what % 4 == 1 && id) rig.core.OnOutputOverflow(id, 5000000, rig.now);
            const PeerAddress from{0x0100007f, static_cast<std::uint16_t>(what)};
            if (what % 4 == 2) rig.core.OnHandshakeTimeout(from, what);
            if (what % 4 == 3) rig.core.AdmitConnection(from, what, rig.now);
            break;
        }
        case ScriptOp::CloseDone:
            for (const auto& [gone, cause] : rig.transport.disconnected)
                if (live.erase(gone)) rig.core.OnDisconnect(gone, false, rig.now);
            for (SessionId& other : ids)
                if (other && !live.count(other)) other = 0;
            break;
        default:
            break;
        }
        checker.Check(rig.transport);
        Require(rig.core.SessionCount() == live.size());
    }
    rig.core.Shutdown("done");
    checker.Check(rig.transport);
    return 0;
}
