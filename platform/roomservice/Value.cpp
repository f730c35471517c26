// Boxed values and the small shared helpers of the public interface.
#include <charconv>

#include "platform/roomservice.h"

namespace propyard::roomservice {

// The names are fixed text with static lifetime, so callers may keep the pointer. A number outside
// the enumerators falls through the switch to "unknown".
const char* ValueTypeName(ValueType type) {
    switch (type) {
    case ValueType::Int:
        return "int";
    case ValueType::Float:
        return "float";
    case ValueType::Bool:
        return "bool";
    case ValueType::String:
        return "string";
    case ValueType::Float3:
        return "float3";
    case ValueType::Bytes:
        return "bytes";
    case ValueType::Array:
        return "array";
    }
    return "unknown";
}

// No conversion is tried: a value holding the float 3.0 gives the fallback here, not 3. The other
// As methods follow the same rule.
std::int32_t Value::AsInt(std::int32_t fallback) const {
    const auto* v = Get<std::int32_t>();
    return v ? *v : fallback;
}

float Value::AsFloat(float fallback) const {
    const auto* v = Get<float>();
    return v ? *v : fallback;
}

bool Value::AsBool(bool fallback) const {
    const auto* v = Get<bool>();
    return v ? *v : fallback;
}

std::string Value::AsString(std::string_view fallback) const {
    const auto* v = Get<std::string>();
    return v ? *v : std::string(fallback);
}

namespace {
// Without a precision, to_chars writes the shortest text that reads back as the same float, so
// 0.1f gives "0.1", whatever the locale. It adds no terminating zero, which is why the string is
// built from the range up to end.
std::string FloatText(float f) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    return ec == std::errc() ? std::string(buf, end) : std::string("nan");
}
} // namespace

// Each case dereferences Get without a check, relying on type() naming the type that is held. A
// new type needs its own case here, or it prints as empty text.
std::string Value::ToString() const {
    switch (type()) {
    case ValueType::Int:
        return std::to_string(*Get<std::int32_t>());
    case ValueType::Float:
        return FloatText(*Get<float>());
    case ValueType::Bool:
        return *Get<bool>() ? "true" : "false";
    case ValueType::String:
        return *Get<std::string>();
    case ValueType::Float3: {
        const Float3& f = *Get<Float3>();
        std::string s = "(";
        s += FloatText(f.x);
        s += ", ";
        s += FloatText(f.y);
        s += ", ";
        s += FloatText(f.z);
        s += ')';
        return s;
    }
    // Only the size is shown, so four bytes print as "bytes[4]" and the content stays out of the
    // text.
    case ValueType::Bytes: {
        std::string s = "bytes[";
        s += std::to_string(Get<Bytes>()->size());
        s += ']';
        return s;
    }
    // Elements print through this same method, so nested arrays nest their brackets: [1, [2, 3]].
    // Strings get no quotes, so an array holding "a, b" and one holding "a" and "b" both print as
    // [a, b].
    case ValueType::Array: {
        std::string s = "[";
        bool first = true;
        for (const Value& v : *Get<Array>()) {
            if (!first) s += ", ";
            first = false;
            s += v.ToString();
        }
        return s + "]";
    }
    }
    return {};
}

const char* DisconnectCauseName(DisconnectCause cause) {
    switch (cause) {
    case DisconnectCause::None:
        return "none";
    case DisconnectCause::ClientRequest:
        return "client_request";
    case DisconnectCause::ConnectFailed:
        return "connect_failed";
    case DisconnectCause::ConnectionLost:
        return "connection_lost";
    case DisconnectCause::ServerShutdown:
        return "server_shutdown";
    case DisconnectCause::ServerFull:
        return "server_full";
    case DisconnectCause::VersionMismatch:
        return "version_mismatch";
    case DisconnectCause::Kicked:
        return "kicked";
    case DisconnectCause::ProtocolError:
        return "protocol_error";
    case DisconnectCause::Replaced:
        return "replaced";
    case DisconnectCause::RejoinFailed:
        return "rejoin_failed";
    }
    return "unknown";
}

const char* ConnectionStateName(ConnectionState state) {
    switch (state) {
    case ConnectionState::Disconnected:
        return "disconnected";
    case ConnectionState::Connecting:
        return "connecting";
    case ConnectionState::Connected:
        return "connected";
    case ConnectionState::Reconnecting:
        return "reconnecting";
    }
    return "unknown";
}

// Looks up without inserting, so asking for a kind that was not counted gives 0 and leaves the map
// as it was.
std::uint64_t ServerStats::Refusals(std::string_view kind) const {
    auto it = refusals.find(std::string(kind));
    return it == refusals.end() ? 0 : it->second;
}

} // namespace propyard::roomservice
