#pragma once
// A headless engine for tests. Its log stays off the console; every warning and error line must be
// claimed by the test (Claim), otherwise the test fails when the engine goes.
#include <string>
#include <string_view>
#include <vector>
#include "platform/engine.h"

namespace propyard::test {

EngineConfig TestConfig(std::string dataRoot = {});

class TestEngine : public Engine {
public:
    explicit TestEngine(EngineConfig config = TestConfig());
    ~TestEngine();

    // Marks up to `max` unclaimed lines of the level containing `fragment` as expected; returns how many.
    int Claim(LogLevel level, std::string_view fragment, int max = 1 << 30);
    // Lines of a level containing the fragment (claimed or not).
    int Count(LogLevel level, std::string_view fragment) const;
    const std::vector<LogLine>& lines() const { return m_capture.lines(); }
    // Fails the current test for unclaimed warnings and errors, then forgets them.
    void CheckLog();

private:
    LogCapture m_capture;
    std::vector<bool> m_claimed;
};

// A template made in code: an empty root object named `name` in its own prototype scene. Add
// components and children to root() before copying it.
std::shared_ptr<Template> MakeTemplate(Engine& engine, const std::string& name);

// A fresh directory below the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_path; }
    // Writes `text` to path()/relative, creating folders.
    std::string Write(const std::string& relative, std::string_view text) const;

private:
    std::string m_path;
};

// The repository's data folder (PROPYARD_DATA, or ./data).
std::string DataRoot();

} // namespace propyard::test
