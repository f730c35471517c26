/*
 * Reads the room server's JSON configuration over settings that already hold their defaults. The
 * object's keys are matched one at a time against a chain of known names, and a match goes through
 * a small typed reader that checks kind and range before it writes the field. The nested "limits"
 * object is walked in the same way with a chain of its own. The first error ends the parse, and
 * fields read before it keep their new values, so the settings are complete only after a true
 * result.
 */
#include "platform/roomservice/ServerConfig.h"

#include <limits>

#include "platform/engine/core/Data.h"

namespace propyard::roomservice {

namespace {
// Checks the kind before the range, so 5.5, -1 or a string gets the whole-number message, while a
// port of 70000 gets "port" must be from 0 to 65535. On failure out is left as it was.
bool ReadUint(const DataValue& j, const std::string& key, std::uint64_t min, std::uint64_t max, std::uint64_t& out,
              std::string& error) {
    if (!j.isInteger() || j.AsNumber() < 0) {
        error = "\"" + key + "\" must be a whole number from " + std::to_string(min) + " to " +
                std::to_string(max);
        return false;
    }
    // The bounds are compared as doubles, before the cast below, because converting a double that
    // the integer type cannot hold is undefined. The largest bound used here, 4294967295, is exact
    // as a double.
    if (j.AsNumber() < double(min) || j.AsNumber() > double(max)) {
        error = "\"" + key + "\" must be from " + std::to_string(min) + " to " + std::to_string(max);
        return false;
    }
    out = std::uint64_t(j.AsNumber());
    return true;
}

// Takes the string as it is: an empty one passes, and neither length nor content is checked here.
bool ReadString(const DataValue& j, const std::string& key, std::string& out, std::string& error) {
    if (!j.isString()) {
        error = "\"" + key + "\" must be a string";
        return false;
    }
    out = j.AsString();
    return true;
}

// Runs the range check on 64 bits and then narrows to the field's own type. The cast itself checks
// nothing, so max has to be a value that T can hold.
template <class T>
bool ReadInto(const DataValue& j, const std::string& key, std::uint64_t min, std::uint64_t max, T& field,
              std::string& error) {
    std::uint64_t v = 0;
    if (!ReadUint(j, key, min, max, v, error)) return false;
    field = static_cast<T>(v);
    return true;
}
} // namespace

bool ParseServerConfig(std::string_view text, ServerSettings& s, std::string& error, DirectoryConfig* directory) {
    const DataValue root = DataValue::Parse(text, error);
    if (!error.empty()) {
        error = "not valid JSON: " + error;
        return false;
    }
    if (!root.isObject()) {
        error = "the configuration must be a JSON object";
        return false;
    }
    // The upper bound for limits that have no tighter one: 4294967295.
    constexpr std::uint64_t u32 = std::numeric_limits<std::uint32_t>::max();
    for (const auto& [key, value] : root.AsObject()) {
        // Holds the outcome of this key's reader. The directory keys also test the pointer, which
        // keeps a null one from being dereferenced and lets those keys drop through to the last
        // branch.
        bool ok = true;
        if (key == "bind")
            ok = ReadString(value, key, s.bindAddress, error);
        else if (key == "port")
            ok = ReadInto(value, key, 0, 65535, s.port, error);
        else if (key == "appId")
            ok = ReadString(value, key, s.appId, error);
        else if (key == "appVersion")
            ok = ReadString(value, key, s.appVersion, error);
        else if (key == "threads")
            ok = ReadInto(value, key, 1, 64, s.threads, error);
        else if (key == "shutdownGraceMs")
            ok = ReadInto(value, key, 0, 60000, s.shutdownGraceMs, error);
        else if (key == "reconnectWindowMs")
            ok = ReadInto(value, key, 0, 3600000, s.reconnectWindowMs, error);
        else if (key == "clientTimeoutMs")
            ok = ReadInto(value, key, 1000, 600000, s.clientTimeoutMs, error);
        else if (key == "publicAddress")
            ok = ReadString(value, key, s.publicAddress, error);
        else if (key == "directory" && directory)
            ok = ReadString(value, key, directory->url, error);
        else if (key == "directoryHeartbeatMs" && directory)
            ok = ReadInto(value, key, 50, 60000, directory->heartbeatMs, error);
        else if (key == "directoryExpiryMs" && directory)
            ok = ReadInto(value, key, 100, 600000, directory->expiryMs, error);
        else if (key == "limits") {
            if (!value.isObject()) {
                error = "\"limits\" must be an object";
                return false;
            }
            ServerLimits& l = s.limits;
            for (const auto& [lk, lv] : value.AsObject()) {
                // Messages carry the qualified name, such as limits.maxRooms, so the operator can
                // tell a nested key from a top-level one.
                const std::string name = "limits." + lk;
                if (lk == "maxMessageBytes")
                    ok = ReadInto(lv, name, 64, 1u << 30, l.maxMessageBytes, error);
                else if (lk == "maxRoomNameLength")
                    ok = ReadInto(lv, name, 1, 4096, l.maxRoomNameLength, error);
                else if (lk == "maxDisplayNameLength")
                    ok = ReadInto(lv, name, 0, 4096, l.maxDisplayNameLength, error);
                else if (lk == "maxPropertiesPerPlayer")
                    ok = ReadInto(lv, name, 0, u32, l.maxPropertiesPerPlayer, error);
                else if (lk == "maxPropertyBytesPerPlayer")
                    ok = ReadInto(lv, name, 0, u32, l.maxPropertyBytesPerPlayer, error);
                else if (lk == "maxCallsPerSecond")
                    ok = ReadInto(lv, name, 1, u32, l.maxCallsPerSecond, error);
                else if (lk == "maxRooms")
                    ok = ReadInto(lv, name, 0, u32, l.maxRooms, error);
                else if (lk == "maxPlayersPerRoom")
                    ok = ReadInto(lv, name, 1, 4000, l.maxPlayersPerRoom, error);
                else if (lk == "maxClients")
                    ok = ReadInto(lv, name, 0, 4000, l.maxClients, error);
                else if (lk == "helloTimeoutMs")
                    ok = ReadInto(lv, name, 100, 600000, l.helloTimeoutMs, error);
                else if (lk == "maxPoseMessagesPerSecond")
                    ok = ReadInto(lv, name, 1, 10000, l.maxPoseMessagesPerSecond, error);
                else if (lk == "maxInstantiationDataBytes")
                    ok = ReadInto(lv, name, 0, u32, l.maxInstantiationDataBytes, error);
                else if (lk == "maxObjectBytesPerPlayer")
                    ok = ReadInto(lv, name, 0, u32, l.maxObjectBytesPerPlayer, error);
                else if (lk == "maxQueuedBytesPerClient")
                    ok = ReadInto(lv, name, 1024, 1u << 30, l.maxQueuedBytesPerClient, error);
                else if (lk == "maxPendingPerAddress")
                    ok = ReadInto(lv, name, 1, 4000, l.maxPendingPerAddress, error);
                else if (lk == "maxClientsPerAddress")
                    ok = ReadInto(lv, name, 1, 4000, l.maxClientsPerAddress, error);
                else if (lk == "maxRefusedPerSecond")
                    ok = ReadInto(lv, name, 0, u32, l.maxRefusedPerSecond, error);
                else if (lk == "handshakeTimeoutMs")
                    ok = ReadInto(lv, name, 100, 600000, l.handshakeTimeoutMs, error);
                else {
                    error = "unknown key \"" + name + "\"";
                    return false;
                }
                // This test belongs inside the loop: the next key assigns ok afresh, so a good
                // value after a bad one would hide the error.
                if (!ok) return false;
            }
        } else {
            error = "unknown key \"" + key + "\"";
            return false;
        }
        if (!ok) return false;
    }
    return true;
}

bool LoadServerConfigFile(const std::string& path, ServerSettings& settings, std::string& error,
                          DirectoryConfig* directory) {
    std::string text;
    // A read error is passed on as ReadTextFile worded it; the path is put in front of parser
    // errors only.
    if (!ReadTextFile(path, text, error)) return false;
    if (!ParseServerConfig(text, settings, error, directory)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace propyard::roomservice
