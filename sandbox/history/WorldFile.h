#pragma once
// Saved worlds: everything that changes in a scene while it is played, as a JSON document of our own
// (docs/world-saves.md): the objects made while playing (props, balls, vehicles, balloons, dead bodies,
// a respawned player) from their templates, the scene's own objects that moved or changed (bodies, the
// player, the enemy, moving platforms, ...), what the player removed, welds, joints, frozen bodies and
// the time scale.
//
// A save is applied to a fresh load of its scene. What it cannot use (an object the scene no longer has,
// a template the game no longer has, a damaged line, a member it does not know) is left out and told in
// the report; the rest loads.
#include <string>
#include <string_view>
#include <vector>
#include "platform/engine.h"

namespace propyard {

class WorldIndex;

inline constexpr const char* kWorldFormat = "propyard-world";
inline constexpr int kWorldVersion = 1;
// A save's objects beyond this many are not loaded (a world that size does not run on a phone).
inline constexpr size_t kMaxObjects = 20000;

struct WorldReport {
    bool ok = false;                  // the save was (at least partly) applied
    int objects = 0;                  // object records applied
    std::vector<std::string> skipped; // what was left out, and why, a line each
    std::string error;                // why nothing could be loaded
    // "loaded 12 objects" or "loaded 12 objects, skipped 2: ..." or the error.
    std::string Summary() const;
};

struct WorldHeader {
    std::string scene;   // the scene's name ("sandbox")
    std::string name;    // the slot's name as the player gave it
    std::string savedAt; // local time, "2026-12-25 18:04"
    int objects = 0;     // object records in the save
    int version = 0;
};

// The world of the engine's scene, named `name`.
DataValue CaptureWorld(Engine& engine, WorldIndex& index, const std::string& name);
// The file's text: the header and each object on a line of its own, so that a damaged file keeps every
// whole line readable.
std::string WorldText(const DataValue& world);
// Reads a save's text. Text that does not parse as a whole is read line by line (the report says so).
// False, with report.error, when there is nothing to load (no header, another format).
bool ParseWorld(std::string_view text, DataValue& world, WorldReport& report);
// The header of a parsed save; false when it has none usable.
bool ReadWorldHeader(const DataValue& world, WorldHeader& out, std::string& error);

// The scene a save file belongs to ("sandbox" when the file cannot tell: saves come from there).
std::string WorldSceneOf(const std::string& file);

// Applies a parsed save to the engine's scene, which must be a fresh load of the save's scene with
// `index` keyed; with `runStarts` the scene's components start between placing the objects and setting
// their state (as a load does before its first frame).
void ApplyWorld(Engine& engine, WorldIndex& index, const DataValue& world, bool runStarts, WorldReport& report);

} // namespace propyard
