/*
 * Counts, prints and hands out log lines, and lets a capture collect them. Both Write overloads
 * first check for a reader: without one they only bump the counts, otherwise they resolve the
 * context to its object path and pass the line to Emit, which counts it, prints it and calls the
 * sinks before returning. A line is counted on one of these two paths, never on both. LogCapture
 * is a sink that stores copies, and its log has to outlive it.
 */
#include "platform/engine/core/Log.h"
#include "platform/engine/core/Component.h"
#include "platform/engine/core/SceneObject.h"

#include <cstdio>
#include <algorithm>

namespace propyard {

const char* LogLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    }
    return "?";
}

// On failure `level` keeps its old value, so a caller can preset a default. The match is exact and
// case-sensitive.
bool ParseLogLevel(std::string_view name, LogLevel& level) {
    for (LogLevel l : {LogLevel::Debug, LogLevel::Info, LogLevel::Warning, LogLevel::Error})
        if (name == LogLevelName(l)) {
            level = l;
            return true;
        }
    return false;
}

void Log::Write(LogLevel level, std::string_view text, const Component* context) {
    // A line nobody reads is only counted: no text, no object path.
    if (m_sinks.empty() && !(m_console && level >= m_consoleLevel)) {
        if (level == LogLevel::Error) ++m_errors;
        if (level == LogLevel::Warning) ++m_warnings;
        return;
    }
    Emit({level, std::string(text), context ? context->object().Path() : std::string()});
}

void Log::Write(LogLevel level, std::string_view text, const SceneObject* context) {
    if (m_sinks.empty() && !(m_console && level >= m_consoleLevel)) {
        if (level == LogLevel::Error) ++m_errors;
        if (level == LogLevel::Warning) ++m_warnings;
        return;
    }
    Emit({level, std::string(text), context ? context->Path() : std::string()});
}

void Log::Emit(LogLine line) {
    if (line.level == LogLevel::Error) ++m_errors;
    if (line.level == LogLevel::Warning) ++m_warnings;
    if (m_console && line.level >= m_consoleLevel) {
        if (line.context.empty())
            std::fprintf(stderr, "[%s] %s\n", LogLevelName(line.level), line.text.c_str());
        else
            std::fprintf(stderr, "[%s] %s (%s)\n", LogLevelName(line.level), line.text.c_str(), line.context.c_str());
    }
    // A sink may add or remove sinks; walk a snapshot.
    auto sinks = m_sinks;
    // A sink removed by an earlier one still gets this line from the copy; one added here starts
    // with the next line.
    for (auto& [id, sink] : sinks) sink(line);
}

int Log::AddSink(Sink sink) {
    // Ids count up from 1 and are not reused, so a stale id removes nothing.
    m_sinks.emplace_back(m_nextSink, std::move(sink));
    return m_nextSink++;
}

void Log::RemoveSink(int id) {
    std::erase_if(m_sinks, [id](const auto& s) { return s.first == id; });
}

LogCapture::LogCapture(Log& log) : m_log(log) {
    // The sink holds `this`, which is why the class can't be copied and the destructor has to
    // remove it.
    m_sink = log.AddSink([this](const LogLine& l) { m_lines.push_back(l); });
}

LogCapture::~LogCapture() { m_log.RemoveSink(m_sink); }

// An empty fragment is found in every text, so it counts all lines of the level.
int LogCapture::Count(LogLevel level, std::string_view fragment) const {
    return int(std::count_if(m_lines.begin(), m_lines.end(), [&](const LogLine& l) {
        return l.level == level && l.text.find(fragment) != std::string::npos;
    }));
}

int LogCapture::CountExact(LogLevel level, std::string_view text) const {
    return int(std::count_if(m_lines.begin(), m_lines.end(),
                             [&](const LogLine& l) { return l.level == level && l.text == text; }));
}

bool LogCapture::Contains(std::string_view fragment) const {
    return std::any_of(m_lines.begin(), m_lines.end(),
                       [&](const LogLine& l) { return l.text.find(fragment) != std::string::npos; });
}

} // namespace propyard
