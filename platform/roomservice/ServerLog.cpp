/*
 * Builds one text line for each event, hands it to a sink function, and falls back to standard
 * error when no sink was given. The line is put together from a UTC time, the level, the event
 * name and the fields, with the event and field values passing through the quoting step.
 * Formatting happens before the lock is taken, so threads wait for each other only while a line is
 * delivered.
 */
#include "platform/roomservice/ServerLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace propyard::roomservice {

namespace {
const char* LevelName(ServerLogLevel level) {
    switch (level) {
    case ServerLogLevel::Info:
        return "info";
    case ServerLogLevel::Warning:
        return "warn";
    case ServerLogLevel::Error:
        return "error";
    }
    return "info";
}

std::string Timestamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    // The part of the second that time_t drops: a count of 1700000000123 ms leaves 123, printed as
    // ".123".
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}
} // namespace

std::string ServerLog::Quote(std::string_view value) {
    // An empty value starts out as not plain and comes out as two quotes, so the key still has a
    // visible value.
    bool plain = !value.empty();
    for (unsigned char c : value)
        if (c <= ' ' || c == '"' || c == '=' || c == '\\' || c >= 0x7f) plain = false;
    if (plain) return std::string(value);
    std::string out = "\"";
    for (unsigned char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c); // UTF-8 passes through
        }
    }
    return out + "\"";
}

void ServerLog::Write(ServerLogLevel level, std::string_view event, std::initializer_list<LogField> fields) {
    ServerLogLine line;
    line.level = level;
    line.event = std::string(event);
    line.text = "ts=" + Timestamp() + " level=" + LevelName(level) + " event=" + Quote(event);
    for (const LogField& f : fields) {
        line.text += ' ';
        line.text += f.key;
        line.text += '=';
        line.text += Quote(f.value);
    }
    // The sink runs with the lock held; a sink that writes to this same log would deadlock.
    std::lock_guard lock(m_mutex);
    if (m_sink) {
        m_sink(line);
    } else {
        std::fprintf(stderr, "%s\n", line.text.c_str());
        std::fflush(stderr);
    }
}

} // namespace propyard::roomservice
