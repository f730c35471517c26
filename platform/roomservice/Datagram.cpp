/*
 * Walks the commands packed in one datagram without changing it or keeping any state between
 * calls. SummariseDatagram decodes the leading word, then steps from command to command:
 * CommandSize gives the fixed part, and the length field read by Be16 gives the data that follows.
 * Whatever was gathered before the walk stops is still returned, so a malformed tail doesn't erase
 * the commands ahead of it.
 */
#include "platform/roomservice/Datagram.h"

#include <cstddef>
#include <cstring>

#include <enet/protocol.h>

namespace propyard::roomservice {

namespace {
// Assembling the value byte by byte works at any alignment and on a host of either byte order.
std::uint16_t Be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
std::uint32_t Be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The fixed size of each command, data excluded.
std::size_t CommandSize(int command) {
    // Both fragment commands share one layout. Zero marks an unknown command, which the caller
    // must treat as the end, since it can't tell where the next one starts.
    switch (command) {
    case ENET_PROTOCOL_COMMAND_ACKNOWLEDGE:
        return sizeof(ENetProtocolAcknowledge);
    case ENET_PROTOCOL_COMMAND_CONNECT:
        return sizeof(ENetProtocolConnect);
    case ENET_PROTOCOL_COMMAND_VERIFY_CONNECT:
        return sizeof(ENetProtocolVerifyConnect);
    case ENET_PROTOCOL_COMMAND_DISCONNECT:
        return sizeof(ENetProtocolDisconnect);
    case ENET_PROTOCOL_COMMAND_PING:
        return sizeof(ENetProtocolPing);
    case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
        return sizeof(ENetProtocolSendReliable);
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
        return sizeof(ENetProtocolSendUnreliable);
    case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
        return sizeof(ENetProtocolSendFragment);
    case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
        return sizeof(ENetProtocolSendUnsequenced);
    case ENET_PROTOCOL_COMMAND_BANDWIDTH_LIMIT:
        return sizeof(ENetProtocolBandwidthLimit);
    case ENET_PROTOCOL_COMMAND_THROTTLE_CONFIGURE:
        return sizeof(ENetProtocolThrottleConfigure);
    default:
        return 0;
    }
}
} // namespace

DatagramSummary SummariseDatagram(const std::uint8_t* data, std::size_t size) {
    DatagramSummary out;
    if (size < 2) return out;
    const std::uint16_t word = Be16(data);
    // The top four bits hold flags and session, the low twelve the peer: 0x8FFF gives peer 0xFFF,
    // which is kNoPeer, with the sent time flag set.
    out.peerId = word & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    if (word & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return out;
    // Without the flag the sent time is absent and commands start right after the word, at 2
    // instead of 4.
    std::size_t at = (word & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader) : 2;
    bool first = true;
    while (at + sizeof(ENetProtocolCommandHeader) <= size) {
        const std::uint8_t* c = data + at;
        const int command = c[0] & ENET_PROTOCOL_COMMAND_MASK;
        const std::size_t fixed = CommandSize(command);
        // This check must precede the switch, whose field reads rely on the whole fixed part being
        // inside the buffer.
        if (fixed == 0 || at + fixed > size) break;
        std::size_t carried = 0;    // data bytes after the command
        std::uint32_t message = 0;  // the length of the message it carries or starts
        switch (command) {
        case ENET_PROTOCOL_COMMAND_CONNECT:
            if (first && out.peerId == DatagramSummary::kNoPeer) {
                out.connect = true;
                // ENet keeps the connect id as the sender wrote it, in no particular byte order.
                std::memcpy(&out.connectId, c + offsetof(ENetProtocolConnect, connectID), 4);
            }
            break;
        case ENET_PROTOCOL_COMMAND_ACKNOWLEDGE:
        case ENET_PROTOCOL_COMMAND_DISCONNECT:
            out.acknowledges = true;
            break;
        case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
            message = carried = Be16(c + offsetof(ENetProtocolSendReliable, dataLength));
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
            message = carried = Be16(c + offsetof(ENetProtocolSendUnreliable, dataLength));
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
            message = carried = Be16(c + offsetof(ENetProtocolSendUnsequenced, dataLength));
            break;
        case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
            // A fragment advances the walk by its own piece but reports the whole message: 1000
            // bytes of a 5000-byte message count as 5000.
            carried = Be16(c + offsetof(ENetProtocolSendFragment, dataLength));
            message = Be32(c + offsetof(ENetProtocolSendFragment, totalLength));
            break;
        default:
            break;
        }
        if (at + fixed + carried > size) break; // ENet drops a command whose data is cut short
        // Updated only after the length check, so a truncated command can't raise the maximum.
        if (message > out.largestMessage) out.largestMessage = message;
        first = false;
        // The fixed part is never zero here, so the loop always moves forward and ends.
        at += fixed + carried;
    }
    return out;
}

} // namespace propyard::roomservice
