/*
 * Reads a message's leading type byte, so a receiver can pick the struct to decode, and names
 * types for error texts.
 */
#include "platform/clientserver/Protocol.h"

namespace propyard::clientserver {

const char* MsgTypeName(MsgType type) {
    switch (type) {
    case MsgType::Ready: return "Ready";
    case MsgType::Command: return "Command";
    case MsgType::Welcome: return "Welcome";
    case MsgType::Spawn: return "Spawn";
    case MsgType::Despawn: return "Despawn";
    case MsgType::Call: return "Call";
    }
    return "unknown";
}

bool PeekType(const std::uint8_t* data, std::size_t size, MsgType& type) {
    if (size == 0) return false;
    // The value is not checked: 5 passes, and MsgTypeName calls it "unknown".
    type = MsgType(data[0]);
    return true;
}

} // namespace propyard::clientserver
