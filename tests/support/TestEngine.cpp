/*
 * Gives tests an engine whose log is captured and audited, templates made in code, and scratch
 * folders. A captured line and its flag in m_claimed share an index: Claim sets the flags of lines
 * a test expects, and CheckLog fails the test for warnings and errors still unflagged. The
 * destructor runs that check a last time.
 */
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace propyard::test {

std::string DataRoot() {
    const char* d = std::getenv("PROPYARD_DATA");
    // A variable that is set but empty counts as unset; the fallback is relative to the working
    // directory.
    return d && *d ? d : "data";
}

EngineConfig TestConfig(std::string dataRoot) {
    EngineConfig c;
    c.dataRoot = dataRoot.empty() ? DataRoot() : std::move(dataRoot);
    c.consoleLog = false;
    c.seed = 12345;
    return c;
}

TestEngine::TestEngine(EngineConfig config) : Engine(std::move(config)), m_capture(log()) {}

// Runs while m_capture still exists; lines logged later, as the Engine base is torn down, are not
// checked.
TestEngine::~TestEngine() { CheckLog(); }

int TestEngine::Claim(LogLevel level, std::string_view fragment, int max) {
    m_claimed.resize(m_capture.lines().size(), false);
    int n = 0;
    for (size_t i = 0; i < m_capture.lines().size() && n < max; ++i) {
        const LogLine& l = m_capture.lines()[i];
        if (!m_claimed[i] && l.level == level && l.text.find(fragment) != std::string::npos) {
            m_claimed[i] = true;
            ++n;
        }
    }
    return n;
}

int TestEngine::Count(LogLevel level, std::string_view fragment) const { return m_capture.Count(level, fragment); }

void TestEngine::CheckLog() {
    m_claimed.resize(m_capture.lines().size(), false);
    for (size_t i = 0; i < m_capture.lines().size(); ++i) {
        const LogLine& l = m_capture.lines()[i];
        if (!m_claimed[i] && l.level >= LogLevel::Warning)
            ADD_FAILURE() << "unexpected " << LogLevelName(l.level) << " line: " << l.text
                          << (l.context.empty() ? "" : " (" + l.context + ")");
        // Lines below Warning are marked too, so after this neither Claim nor a second CheckLog
        // sees the old lines again.
        m_claimed[i] = true;
    }
}

std::shared_ptr<Template> MakeTemplate(Engine& engine, const std::string& name) {
    auto t = std::make_shared<Template>(engine);
    t->SetRoot(t->prototypes().CreateObject(name));
    return t;
}

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto p = base / ("propyard-test-" + std::to_string(rd()));
        // False means the folder already exists; another number is drawn rather than sharing it.
        if (std::filesystem::create_directory(p)) {
            m_path = p.string();
            break;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::Write(const std::string& relative, std::string_view text) const {
    std::filesystem::path p = std::filesystem::path(m_path) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
    return p.string();
}

} // namespace propyard::test
