/*
 * Keeps integer and string settings in two maps and mirrors them to one JSON file. Construction
 * loads the file; after that getters read only the maps, and setters and deletes mark the store
 * dirty when they change it. Save then rewrites the whole document, from EndFrame or the
 * destructor. A file that cannot be used either switches the store to memory for the run or is
 * renamed aside, which leaves the path free for a new one.
 */
#include "platform/engine/prefs/Preferences.h"
#include "platform/engine/core/Data.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>

namespace propyard {

Preferences::Preferences(Log& log, std::string file) : m_log(log), m_file(std::move(file)) { Load(); }

Preferences::~Preferences() {
    if (m_dirty) Save();
}

namespace {
// Keeps the trailing slash, so "/prefs.json" gives "/" rather than an empty name; a bare
// "prefs.json" gives ".".
std::string FolderOf(const std::string& file) {
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : file.substr(0, slash + 1);
}
} // namespace

// Nothing here resets the flag, so later Saves return true without touching the file.
void Preferences::KeepInMemory(const std::string& reason) {
    m_memoryOnly = true;
    m_log.Error("preferences: " + reason + "; using defaults, and this run keeps its changes in memory");
}

void Preferences::Load() {
    if (m_file.empty()) return;
    std::string file, error;
    // Work on the link's target from here on: renaming m_file itself would move the link and leave
    // the damaged target behind.
    if (!FollowLinks(m_file, file, error)) return KeepInMemory(error);
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) return; // first run (a link to a file not yet made is written through)
        return KeepInMemory("cannot read " + m_file + ": " + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) return KeepInMemory(m_file + " is a folder, not a file; it is left as it is");
    // Checked before opening, since opening a pipe, for example, can block until a writer appears.
    if (!S_ISREG(st.st_mode)) return KeepInMemory(m_file + " is not a regular file; it is left as it is");
    std::string text;
    if (!ReadTextFile(file, text, error)) return KeepInMemory(error);
    DataValue doc = DataValue::Parse(text, error);
    bool ok = error.empty() && doc.isObject();
    if (ok) {
        const DataValue* ints = doc.Find("ints");
        const DataValue* strings = doc.Find("strings");
        // A missing section is fine and loads as empty; one of the wrong type condemns the whole
        // file.
        ok = (!ints || ints->isObject()) && (!strings || strings->isObject());
        if (ok && ints)
            for (auto& [k, v] : ints->AsObject()) {
                // The range test must come before the cast, as converting an out-of-range floating
                // value to int32_t is undefined. 2147483648 therefore counts as damage instead of
                // wrapping.
                if (!v.isInteger() || v.AsNumber() < INT32_MIN || v.AsNumber() > INT32_MAX) { ok = false; break; }
                m_ints[k] = int32_t(v.AsNumber());
            }
        if (ok && strings)
            for (auto& [k, v] : strings->AsObject()) {
                if (!v.isString()) { ok = false; break; }
                m_strings[k] = v.AsString();
            }
    }
    if (ok) return;
    // Entries read before the bad one are already in the maps; drop them so that a load is all or
    // nothing.
    m_ints.clear();
    m_strings.clear();
    std::string damage = m_file + " is damaged (" + (error.empty() ? "unexpected content" : error) + ")";
    // Keep the damaged file for inspection, under a name of its own, and start from defaults.
    const std::string stem = file + ".corrupt-" + std::to_string(std::time(nullptr));
    std::string aside = stem;
    struct stat taken {};
    // rename would silently replace an existing file, so look for a free name: stem, then stem-2,
    // up to stem-1000. lstat also counts a dangling link as taken.
    for (int n = 2; ::lstat(aside.c_str(), &taken) == 0; ++n) {
        if (n > 1000) return KeepInMemory(damage + " and could not be moved aside (no free name beside it)");
        aside = stem + "-" + std::to_string(n);
    }
    if (std::rename(file.c_str(), aside.c_str()) != 0)
        return KeepInMemory(damage + " and could not be moved aside to " + aside + " (" + std::strerror(errno) + ")");
    std::string syncError;
    // The rename has already succeeded, so a failed flush of the folder only earns a warning.
    if (!SyncFolder(FolderOf(file), syncError)) m_log.Warning("preferences: " + syncError);
    // m_memoryOnly stays false on this path, so the next change writes a new file under the old
    // name.
    m_quarantined = aside;
    m_log.Warning("preferences: " + damage + "; kept as " + aside + ", using defaults");
}

bool Preferences::Save() {
    // Cleared before the outcome is known, so EndFrame does not repeat a failing write each frame.
    // The next change tries again with the full maps.
    m_dirty = false;
    if (m_file.empty() || m_memoryOnly) return true;
    DataValue doc = DataValue::MakeObject();
    DataValue ints = DataValue::MakeObject(), strings = DataValue::MakeObject();
    for (auto& [k, v] : m_ints) ints[k] = v;
    for (auto& [k, v] : m_strings) strings[k] = v;
    doc["ints"] = std::move(ints);
    doc["strings"] = std::move(strings);
    std::string file, error;
    if (!FollowLinks(m_file, file, error)) {
        m_log.Error("preferences: " + error);
        return false;
    }
    std::error_code ec;
    // The error code is ignored on purpose: if the folder is really unavailable, the write below
    // fails and reports it.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    if (!WriteTextFileAtomic(file, doc.ToJson(2), error)) {
        m_log.Error("preferences: " + error);
        return false;
    }
    return true;
}

int32_t Preferences::GetInt(std::string_view key, int32_t fallback) const {
    auto it = m_ints.find(key);
    return it == m_ints.end() ? fallback : it->second;
}

void Preferences::SetInt(std::string_view key, int32_t value) {
    auto it = m_ints.find(key);
    // Storing an equal value does not cause a write, so callers may set it each frame. A new key
    // counts as a change even with value 0, because HasKey now differs.
    if (it != m_ints.end() && it->second == value) return;
    m_ints[std::string(key)] = value;
    m_dirty = true;
}

std::string Preferences::GetString(std::string_view key, std::string_view fallback) const {
    auto it = m_strings.find(key);
    return it == m_strings.end() ? std::string(fallback) : it->second;
}

void Preferences::SetString(std::string_view key, std::string_view value) {
    auto it = m_strings.find(key);
    if (it != m_strings.end() && it->second == value) return;
    m_strings[std::string(key)] = std::string(value);
    m_dirty = true;
}

bool Preferences::HasKey(std::string_view key) const { return m_ints.count(key) || m_strings.count(key); }

// Integers and strings have separate maps, so one key can exist in both; both entries go.
void Preferences::DeleteKey(std::string_view key) {
    if (auto it = m_ints.find(key); it != m_ints.end()) { m_ints.erase(it); m_dirty = true; }
    if (auto it = m_strings.find(key); it != m_strings.end()) { m_strings.erase(it); m_dirty = true; }
}

void Preferences::DeleteAll() {
    m_ints.clear();
    m_strings.clear();
    m_dirty = true;
}

// An empty variable is treated like an unset one. This only builds the path; Save creates the
// folders.
std::string Preferences::DefaultFile() {
    std::string base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) base = x;
    else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.local/share";
    else base = ".";
    return base + "/Propyard/Propyard/prefs.json";
}

Preferences& InstallPreferences(Engine& engine, std::string file) {
    return engine.AddModule(std::make_unique<Preferences>(engine.log(), std::move(file)));
}

Preferences& Prefs(Engine& engine) {
    if (auto* p = engine.module<Preferences>()) return *p;
    // The empty path makes Load and Save return early, so this fallback store never touches the
    // disk.
    return InstallPreferences(engine, {});
}

} // namespace propyard
