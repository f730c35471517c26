#pragma once
// The engine's log: debug, information, warning and error lines, each with an optional context (the
// object path of a component or scene object). Sinks receive every line synchronously; tests add a
// capture sink. The console (stderr) shows the lines from its own level up, warnings and errors unless
// asked for more; sinks and the error and warning counts see every line whatever the console shows.
#include <string>
#include <string_view>
#include <vector>
#include <functional>

namespace propyard {

class Component;
class SceneObject;

// In rising order: a level shows itself and every level above it.
enum class LogLevel { Debug, Info, Warning, Error };
const char* LogLevelName(LogLevel level);
// "debug", "info", "warning" or "error"; false for anything else.
bool ParseLogLevel(std::string_view name, LogLevel& level);

struct LogLine {
    LogLevel level;
    std::string text;
    std::string context; // object path of the context object, empty without one
};

class Log {
public:
    using Sink = std::function<void(const LogLine&)>;

    void Debug(std::string_view text, const Component* context = nullptr) { Write(LogLevel::Debug, text, context); }
    void Info(std::string_view text, const Component* context = nullptr) { Write(LogLevel::Info, text, context); }
    void Warning(std::string_view text, const Component* context = nullptr) { Write(LogLevel::Warning, text, context); }
    void Error(std::string_view text, const Component* context = nullptr) { Write(LogLevel::Error, text, context); }
    void Debug(std::string_view text, const SceneObject* context) { Write(LogLevel::Debug, text, context); }
    void Info(std::string_view text, const SceneObject* context) { Write(LogLevel::Info, text, context); }
    void Warning(std::string_view text, const SceneObject* context) { Write(LogLevel::Warning, text, context); }
    void Error(std::string_view text, const SceneObject* context) { Write(LogLevel::Error, text, context); }
    void Write(LogLevel level, std::string_view text, const Component* context = nullptr);
    void Write(LogLevel level, std::string_view text, const SceneObject* context);

    // Returns an id for RemoveSink.
    int AddSink(Sink sink);
    void RemoveSink(int id);
    // Console output to stderr; on by default, off for tests that capture.
    void SetConsole(bool on) { m_console = on; }
    // The lowest level the console shows (warning by default: warnings and errors).
    void SetConsoleLevel(LogLevel level) { m_consoleLevel = level; }
    LogLevel consoleLevel() const { return m_consoleLevel; }

    // Whether a line of this level reaches anyone (the console or a sink): a line written every frame
    // can skip its formatting when it does not.
    bool Wants(LogLevel level) const {
        return !m_sinks.empty() || (m_console && level >= m_consoleLevel) || level >= LogLevel::Warning;
    }

    int errorCount() const { return m_errors; }
    int warningCount() const { return m_warnings; }

private:
    void Emit(LogLine line);
    std::vector<std::pair<int, Sink>> m_sinks;
    int m_nextSink = 1;
    int m_errors = 0;
    int m_warnings = 0;
    bool m_console = true;
    LogLevel m_consoleLevel = LogLevel::Warning;
};

// Collects lines for assertions; detaches itself when destroyed.
class LogCapture {
public:
    explicit LogCapture(Log& log);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& lines() const { return m_lines; }
    // Number of lines of the level whose text contains `fragment` (all levels when level is empty).
    int Count(LogLevel level, std::string_view fragment) const;
    int CountExact(LogLevel level, std::string_view text) const;
    bool Contains(std::string_view fragment) const;
    void Clear() { m_lines.clear(); }

private:
    Log& m_log;
    int m_sink;
    std::vector<LogLine> m_lines;
};

} // namespace propyard
