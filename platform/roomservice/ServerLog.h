#pragma once
// The server's structured log: one line per event, "ts=... level=... event=..." followed by key=value
// fields. Values that are not plain words are quoted, and quotes, backslashes and control characters
// are escaped, so a hostile room or player name cannot forge or split lines.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/roomservice.h"

namespace propyard::roomservice {

struct LogField {
    LogField(std::string_view k, std::string_view v) : key(k), value(v) {}
    LogField(std::string_view k, const std::string& v) : key(k), value(v) {}
    LogField(std::string_view k, const char* v) : key(k), value(v) {}
    LogField(std::string_view k, std::int64_t v) : key(k), value(std::to_string(v)) {}
    LogField(std::string_view k, std::uint64_t v) : key(k), value(std::to_string(v)) {}
    LogField(std::string_view k, int v) : key(k), value(std::to_string(v)) {}
    LogField(std::string_view k, unsigned v) : key(k), value(std::to_string(v)) {}
    LogField(std::string_view k, bool v) : key(k), value(v ? "true" : "false") {}
    std::string_view key;
    std::string value;
};

class ServerLog {
public:
    explicit ServerLog(std::function<void(const ServerLogLine&)> sink) : m_sink(std::move(sink)) {}
    // Thread-safe; lines reach the sink one at a time.
    void Write(ServerLogLevel level, std::string_view event, std::initializer_list<LogField> fields);
    void Info(std::string_view event, std::initializer_list<LogField> fields = {}) {
        Write(ServerLogLevel::Info, event, fields);
    }
    void Warning(std::string_view event, std::initializer_list<LogField> fields = {}) {
        Write(ServerLogLevel::Warning, event, fields);
    }
    void Error(std::string_view event, std::initializer_list<LogField> fields = {}) {
        Write(ServerLogLevel::Error, event, fields);
    }

    // The quoted and escaped form of a value (or the value itself when it needs no quotes).
    static std::string Quote(std::string_view value);

private:
    std::mutex m_mutex;
    std::function<void(const ServerLogLine&)> m_sink;
};

} // namespace propyard::roomservice
