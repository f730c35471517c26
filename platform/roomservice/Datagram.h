#pragma once
// What the server reads of an ENet datagram before ENet does (from its receive hook): whether it asks
// for a new connection, and the largest message that it carries or starts. The first lets the server
// refuse requests per address before they take a peer slot; the second lets it disconnect a client
// that sends a message over the size limit, which ENet itself would drop in silence. Whether it
// acknowledges anything lets the server ignore what a client it has closed still sends, except what
// that client's goodbye needs.
#include <cstddef>
#include <cstdint>

namespace propyard::roomservice {

struct DatagramSummary {
    std::uint16_t peerId = 0;      // the receiving peer's slot; kNoPeer for a connection request
    bool connect = false;          // a connection request (its first command asks to connect)
    std::uint32_t connectId = 0;   // of the request
    std::uint32_t largestMessage = 0; // the longest message length a command of it declares
    bool acknowledges = false;     // it acknowledges something, or disconnects
    static constexpr std::uint16_t kNoPeer = 0xfff;
};

// Reads the headers of a datagram; stops at the first command that is cut short or unknown, as ENet
// does. Compressed datagrams (this server takes none) summarise as empty.
DatagramSummary SummariseDatagram(const std::uint8_t* data, std::size_t size);

} // namespace propyard::roomservice
