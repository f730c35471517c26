// libFuzzer target on the room service's message decoders and the server's datagram summary (built and
// run by fuzz.sh). Besides not crashing, leaking or allocating without bound, it checks that whatever
// the server accepts and relays decodes on the clients, and that boxed values survive re-encoding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/roomservice/Datagram.h"
#include "platform/roomservice/Protocol.h"

using namespace propyard::roomservice;
using namespace propyard::roomservice::protocol;

namespace {
void Require(bool condition) {
    if (!condition) __builtin_trap();
}

bool ClientDecodes(const std::string& bytes) {
    ServerMessage m;
    std::string error;
    return DecodeServerMessage(bytes, m, error);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string error;

    ClientMessage cm;
    if (DecodeClientMessage(bytes, cm, error)) {
        if (const auto* call = std::get_if<c2s::Call>(&cm))
            Require(ClientDecodes(EncodeCallEvent(7, call->relayTail)));
        if (const auto* inst = std::get_if<c2s::Instantiate>(&cm))
            Require(ClientDecodes(EncodeInstantiated(7, inst->relayTail)));
        if (const auto* props = std::get_if<c2s::SetProps>(&cm))
            Require(ClientDecodes(EncodePropsChanged(7, props->properties)));
    } else {
        Require(!error.empty());
    }

    ServerMessage sm;
    DecodeServerMessage(bytes, sm, error);

    Value value;
    if (DecodeValue(bytes, value)) {
        const std::string once = EncodeValue(value);
        Value again;
        Require(DecodeValue(once, again));
        Require(EncodeValue(again) == once);
    }

    const DatagramSummary d = SummariseDatagram(data, size);
    Require(!d.connect || d.peerId == DatagramSummary::kNoPeer);
    return 0;
}
