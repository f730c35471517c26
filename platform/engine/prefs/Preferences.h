#pragma once
// The preference store: 32-bit integers and strings under string keys; a missing key reads 0 or empty.
// Kept in one JSON file in the user's data folder and written atomically (temporary file, flush, rename),
// so a crash never leaves it half written; a symbolic link is written through to its target. A corrupt
// file is reported, moved aside under a name of its own and replaced by defaults. When the file cannot
// be read or moved aside (a folder, a read-only folder), the store says so, starts from defaults and
// keeps its changes in memory for the run, leaving the file as it is. Changes are written at the end of
// the frame in which they were made, and when the store goes.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include "platform/engine/core/Engine.h"

namespace propyard {

class Preferences : public EngineModule {
public:
    // `file` empty keeps the store in memory only.
    Preferences(Log& log, std::string file);
    ~Preferences() override;

    int32_t GetInt(std::string_view key, int32_t fallback = 0) const;
    void SetInt(std::string_view key, int32_t value);
    std::string GetString(std::string_view key, std::string_view fallback = {}) const;
    void SetString(std::string_view key, std::string_view value);
    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    void DeleteAll();
    // Writes now if anything changed; false (with an error logged) when the file cannot be written.
    // A store kept in memory writes nothing and returns true.
    bool Save();

    const std::string& file() const { return m_file; }
    // Where a corrupt file was moved, empty when the last load was clean.
    const std::string& quarantined() const { return m_quarantined; }
    // True when the file could not be used and changes stay in memory for this run.
    bool memoryOnly() const { return m_memoryOnly; }

    void EndFrame() override { if (m_dirty) Save(); }

    // The store's file in the user's data folder ($XDG_DATA_HOME or ~/.local/share, then
    // Propyard/Propyard/prefs.json), created if needed.
    static std::string DefaultFile();

private:
    void Load();
    void KeepInMemory(const std::string& reason);
    Log& m_log;
    std::string m_file;
    std::map<std::string, int32_t, std::less<>> m_ints;
    std::map<std::string, std::string, std::less<>> m_strings;
    std::string m_quarantined;
    bool m_dirty = false;
    bool m_memoryOnly = false;
};

// The engine's preference store; installed by the host (in memory when none was installed).
Preferences& Prefs(Engine& engine);
Preferences& InstallPreferences(Engine& engine, std::string file);

} // namespace propyard
