/*
 * Keeps saved worlds in numbered slots, an autosave slot and named files, and loads them back.
 * Saving captures the scene through the object index as text and writes it to the save folder, or
 * to a map in memory when there is no folder. Loading parses the text and checks its scene first;
 * it then either applies the world at once or holds it as pending until the engine reports that
 * scene loaded. Engine events drive the rest: a scene load rebuilds the index, and leaving,
 * backgrounding or quitting autosaves. The frame of the last load is shared by both sides, to tell
 * an untouched scene from a played one.
 */
#include "sandbox/history/WorldStore.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include "platform/engine/core/SceneFile.h"
#include "platform/engine/prefs/Preferences.h"
#include "platform/engine/render/Renderer.h"
#include "platform/engine/ui/Sprite.h"

namespace propyard {

namespace {

// The view shrunk to a picture: each target pixel the mean of the source pixels it covers.
Image Shrink(const Image& src, int width, int height) {
    // Only red, green and blue are averaged; alpha stays at the 255 filled in here, so the picture
    // is opaque whatever the source holds. An empty source gives an empty image, which callers
    // test for.
    Image out;
    if (src.empty()) return out;
    out.width = width;
    out.height = height;
    out.rgba.assign(size_t(width) * size_t(height) * 4, 255);
    for (int y = 0; y < height; ++y) {
        const int y0 = y * src.height / height, y1 = std::max(y0 + 1, (y + 1) * src.height / height);
        for (int x = 0; x < width; ++x) {
            // Integer bounds make neighbouring blocks meet without gaps: from 10 columns to 4, x =
            // 1 covers columns 2 to 4. The max keeps a block at least one pixel wide when the
            // source is smaller than the target: from 2 columns to 4, x = 0 would otherwise end at
            // 2 / 4 = 0 and cover nothing.
            const int x0 = x * src.width / width, x1 = std::max(x0 + 1, (x + 1) * src.width / width);
            unsigned sum[3] = {0, 0, 0}, n = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const uint8_t* p = &src.rgba[(size_t(sy) * size_t(src.width) + size_t(sx)) * 4];
                    sum[0] += p[0], sum[1] += p[1], sum[2] += p[2], ++n;
                }
            uint8_t* q = &out.rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            for (int c = 0; c < 3; ++c) q[c] = uint8_t(sum[c] / std::max(1u, n));
        }
    }
    return out;
}

// Works like mkdir -p: "a/b/c" makes "a", then "a/b", then "a/b/c". Starting at 1 skips the
// leading slash of an absolute path, which would give an empty name. A folder that is already
// there is no error, so this can run before each write.
bool MakeFolder(const std::string& folder, std::string& error) {
    // Each missing folder of the path in turn.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "cannot make the folder " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// The saves go beside the preferences file: "cfg/prefs" gives "cfg/saves", and a bare "prefs"
// gives "./saves". An empty result means there is no place on disk, and the store then keeps its
// slots in memory.
std::string DefaultFolder(Engine& e) {
    const Preferences* prefs = e.module<Preferences>();
    if (!prefs || prefs->file().empty() || prefs->memoryOnly()) return {};
    const std::string& f = prefs->file();
    const size_t slash = f.rfind('/');
    return (slash == std::string::npos ? std::string(".") : f.substr(0, slash)) + "/saves";
}

} // namespace

// The listeners capture this, so their handles are kept for the destructor to remove; an event
// fired after the store is gone would otherwise call into freed memory.
WorldStore::WorldStore(Engine& engine) : m_engine(engine), m_index(engine) {
    m_loadedListener = engine.sceneLoaded.AddListener([this](int) { OnSceneLoaded(); });
    m_unloadingListener = engine.sceneUnloading.AddListener([this](int) { Autosave("the scene was left"); });
    m_pausedListener = engine.applicationPaused.AddListener([this](bool background) {
        if (background) Autosave("the game went to the background");
    });
    // The autosave and the exit save are independent: the file named for exit is written even in a
    // scene whose settings turn world saves off.
    m_quitListener = engine.applicationQuitting.AddListener([this] {
        Autosave("the game quit");
        if (!m_saveAtExit.empty()) {
            std::string error;
            if (SaveFile(m_saveAtExit, "saved at exit", error))
                m_engine.log().Info("World saved to " + m_saveAtExit);
            else
                m_engine.log().Error("cannot save the world: " + error);
        }
    });
}

WorldStore::~WorldStore() {
    m_engine.sceneLoaded.RemoveListener(m_loadedListener);
    m_engine.sceneUnloading.RemoveListener(m_unloadingListener);
    m_engine.applicationPaused.RemoveListener(m_pausedListener);
    m_engine.applicationQuitting.RemoveListener(m_quitListener);
}

WorldStore& WorldStore::Of(Engine& engine) {
    if (WorldStore* s = Find(engine)) return *s;
    return InstallWorldStore(engine);
}

// Installing twice returns the store already there. A scene loaded before the store existed sent
// its event unheard, so the index is built here in that case.
WorldStore& InstallWorldStore(Engine& engine) {
    if (WorldStore* s = WorldStore::Find(engine)) return *s;
    WorldStore& s = engine.AddModule(std::make_unique<WorldStore>(engine));
    if (!engine.scene().name().empty()) s.index().Rebuild();
    return s;
}

// Worked out on first use rather than in the constructor, then kept: a later change of the
// preferences file does not move the saves.
const std::string& WorldStore::folder() const {
    if (!m_folderSet) {
        m_folder = DefaultFolder(m_engine);
        m_folderSet = true;
    }
    return m_folder;
}

// A save names its scene; only the game's own scenes (those of the build list) are loaded for it.
bool WorldStore::KnownScene(const WorldHeader& h, std::string& error) const {
    if (m_engine.scenes().IndexOf(h.scene) >= 0) return true;
    error = "its scene '" + h.scene + "' is not a scene of this game";
    return false;
}

// Saving is opt-in for each scene: a missing setting, or one that is not a boolean, counts as off.
bool WorldStore::savesHere() const {
    const DataValue* on = m_engine.scene().settings().Find("worldSaves");
    return on && on->isBool() && on->AsBool();
}

// For a scene "yard", numbered slot 2 with "png" gives "yard-slot2.png" and the autosave gives
// "yard-autosave.png". A save and its picture differ only in the extension, which is how they are
// paired.
std::string WorldStore::SlotName(const std::string& scene, int slot, const char* extension) {
    return scene + (slot == kAutosave ? "-autosave." : "-slot" + std::to_string(slot) + ".") + extension;
}

// Text kept in memory lasts only as long as the store. Read must choose between memory and disk by
// the same test, or it would look where nothing was written.
bool WorldStore::Write(const std::string& name, const std::string& text, std::string& error) {
    if (folder().empty()) {
        m_memory[name] = text;
        return true;
    }
    return MakeFolder(folder(), error) && WriteTextFileAtomic(folder() + "/" + name, text, error);
}

bool WorldStore::Read(const std::string& name, std::string& text, std::string& error) const {
    if (folder().empty()) {
        auto it = m_memory.find(name);
        if (it == m_memory.end()) {
            error = "the slot is empty";
            return false;
        }
        text = it->second;
        return true;
    }
    return ReadTextFile(folder() + "/" + name, text, error);
}

// A failed screen read leaves the earlier picture in place. A picture taken here is used by the
// saves that follow until a scene load clears it or another call replaces it.
void WorldStore::KeepViewPicture() {
    Renderer* r = m_engine.module<Renderer>();
    Image screen;
    if (r && r->ReadScreen(screen) && !screen.empty()) m_picture = Shrink(screen, kPictureWidth, kPictureHeight);
}

// Callers ignore the result: a save counts as done even when its picture fails.
bool WorldStore::WritePicture(const std::string& name) {
    if (folder().empty()) return false;
    if (m_picture.empty()) KeepViewPicture();
    if (m_picture.empty()) {
        std::remove((folder() + "/" + name).c_str()); // an older picture would show another world
        return false;
    }
    // The picture goes beside its save; a crash between the two leaves the older picture, never a
    // broken save.
    std::string error;
    // Writing to a temporary name in the same folder lets rename replace the old picture in one
    // step, so a half-written PNG does not appear under the final name.
    const std::string file = folder() + "/" + name, tmp = file + ".tmp";
    if (!WritePng(tmp, m_picture, error) || std::rename(tmp.c_str(), file.c_str()) != 0) {
        // A failed rename sets no error text, so the message names the file instead.
        m_engine.log().Warning("the save's picture could not be written: " + (error.empty() ? file : error));
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

std::optional<WorldHeader> WorldStore::SlotInfo(int slot) const {
    std::string text, error;
    if (!Read(SlotName(m_engine.scene().name(), slot), text, error)) return std::nullopt;
    DataValue world;
    WorldReport report;
    WorldHeader h;
    // The header lines come before the objects: a large world need not be read whole to be listed.
    if (const size_t objects = text.find("\n\"objects\": ["); objects != std::string::npos) {
        // Cuts the text before the objects and closes it with an empty list, so only the header is
        // parsed. This relies on the writer's exact layout of that line; text laid out otherwise,
        // or a header that does not read, falls through to the full parse below.
        DataValue head = DataValue::Parse(text.substr(0, objects) + "\n\"objects\": []}", error);
        if (error.empty() && ReadWorldHeader(head, h, error)) return h;
    }
    if (!ParseWorld(text, world, report) || !ReadWorldHeader(world, h, error)) return std::nullopt;
    return h;
}

// Only the size is read here; the sprite refers to the file by path. The store holds a reference
// as well, so the sprite outlives the caller's pointer. Slots kept in memory have no picture.
std::shared_ptr<Sprite> WorldStore::SlotPicture(int slot) {
    if (folder().empty()) return nullptr;
    const std::string file = folder() + "/" + SlotName(m_engine.scene().name(), slot, "png");
    auto s = std::make_shared<Sprite>();
    std::string error;
    if (!ReadPngSize(file, s->width, s->height, error)) return nullptr;
    s->file = file;
    m_sprites.push_back(s);
    return s;
}

// The world is written first and the picture after it, so a failed save leaves the slot's picture
// as it was.
bool WorldStore::SaveSlot(int slot, const std::string& name, std::string& error) {
    if (!savesHere()) {
        error = "this scene is not saved";
        return false;
    }
    if (slot < 0 || slot > kSlots) {
        error = "no slot " + std::to_string(slot);
        return false;
    }
    const std::string scene = m_engine.scene().name();
    const std::string text = WorldText(CaptureWorld(m_engine, m_index, name));
    if (!Write(SlotName(scene, slot), text, error)) return false;
    WritePicture(SlotName(scene, slot, "png"));
    m_engine.log().Info("World saved to " + SlotName(scene, slot) + " (" + std::to_string(text.size()) + " bytes)");
    return true;
}

bool WorldStore::LoadSlot(int slot, std::string& error) {
    std::string text;
    if (!Read(SlotName(m_engine.scene().name(), slot), text, error)) return false;
    DataValue world;
    WorldReport report;
    if (!ParseWorld(text, world, report)) {
        error = report.error;
        return false;
    }
    WorldHeader h;
    ReadWorldHeader(world, h, error);
    if (!KnownScene(h, error)) return false;
    // The world is held already parsed, so an autosave made while the present scene unloads can
    // overwrite the slot being loaded without changing what is applied. OnSceneLoaded picks it up.
    m_pending = std::move(world);
    m_pendingWhat = h.name.empty() ? SlotName(h.scene, slot) : "'" + h.name + "'";
    m_engine.scenes().LoadScene(h.scene);
    return true;
}

bool WorldStore::SaveFile(const std::string& file, const std::string& name, std::string& error) {
    return WriteTextFileAtomic(file, WorldText(CaptureWorld(m_engine, m_index, name)), error);
}

// Each outcome goes to the log, to the message and to the last report, and the report is handed
// back so that callers can return it directly. Two skipped things give "Loaded x (2 things
// skipped, see the log)".
WorldReport WorldStore::Report(WorldReport report, const std::string& what) {
    if (!report.ok) {
        m_engine.log().Error("cannot load the world " + what + ": " + report.Summary());
        m_message = "Could not load " + what + ": " + report.error;
    } else {
        m_engine.log().Info("World " + what + " " + report.Summary());
        for (const std::string& s : report.skipped) m_engine.log().Warning("World " + what + ": " + s);
        m_message = "Loaded " + what + (report.skipped.empty() ? "" : " (" + std::to_string(report.skipped.size()) +
                                                                         " things skipped, see the log)");
    }
    m_lastReport = report;
    return report;
}

// A world that does not parse or names an unknown scene is refused before anything changes: the
// current scene and a pending load both stay.
WorldReport WorldStore::LoadTextNow(std::string_view text, const std::string& what) {
    WorldReport report;
    DataValue world;
    if (!ParseWorld(text, world, report)) return Report(report, what);
    WorldHeader h;
    ReadWorldHeader(world, h, report.error);
    if (!KnownScene(h, report.error)) return Report(report, what);
    // Dropped before the scene loads, or OnSceneLoaded could apply an earlier request for the same
    // scene ahead of this world.
    m_pending.reset();
    // A scene just loaded and not played yet (the first scene of a run started with --load) is used
    // as it is; anything else loads afresh.
    const bool fresh = m_engine.scene().name() == h.scene && m_engine.time().frameCount() == m_loadedFrame;
    if (!fresh && !m_engine.scenes().LoadSceneNow(h.scene)) {
        report.error = "its scene '" + h.scene + "' cannot be loaded";
        return Report(report, what);
    }
    ApplyWorld(m_engine, m_index, world, true, report);
    m_loadedFrame = -1; // the scene holds a world now: another load makes it afresh
    return Report(report, what);
}

WorldReport WorldStore::LoadFileNow(const std::string& file) {
    std::string text;
    WorldReport report;
    if (!ReadTextFile(file, text, report.error)) return Report(report, file);
    return LoadTextNow(text, file);
}

// Unlike LoadFileNow, a failure here goes only to the caller's error and leaves the last report
// and message alone. The file is read now, so later changes to it do not matter.
bool WorldStore::LoadFileLater(const std::string& file, std::string& error) {
    std::string text;
    if (!ReadTextFile(file, text, error)) return false;
    DataValue world;
    WorldReport report;
    if (!ParseWorld(text, world, report)) {
        error = report.error;
        return false;
    }
    WorldHeader h;
    ReadWorldHeader(world, h, error);
    if (!KnownScene(h, error)) return false;
    m_pending = std::move(world);
    m_pendingWhat = file;
    m_engine.scenes().LoadScene(h.scene);
    return true;
}

// An empty save path means nothing is written at exit, and an empty load path loads nothing.
void WorldStore::UseCommandLine(const std::string& loadFile, const std::string& saveFile) {
    m_saveAtExit = saveFile;
    if (!loadFile.empty()) LoadFileNow(loadFile);
}

// The index must be rebuilt before a pending world is applied, since ApplyWorld works through it.
// The old scene's picture is dropped so that it is not saved with the new one.
void WorldStore::OnSceneLoaded() {
    m_index.Rebuild();
    m_loadedFrame = m_engine.time().frameCount();
    m_picture = {};
    if (!m_pending) return;
    // Taken out before the scene check, so a request is used up by the next scene load even when
    // that is a different scene, and cannot surface later.
    DataValue world = std::move(*m_pending);
    m_pending.reset();
    WorldHeader h;
    std::string error;
    ReadWorldHeader(world, h, error);
    if (h.scene != m_engine.scene().name()) return; // another scene came first
    WorldReport report;
    ApplyWorld(m_engine, m_index, world, true, report);
    // No frame matches -1, so a world just applied counts as played: Autosave will keep it, and
    // LoadTextNow will load the scene again.
    m_loadedFrame = -1;
    Report(report, m_pendingWhat);
}

// Has no caller to report to, so a failure is only logged, and the picture is left untouched then.
void WorldStore::Autosave(const char* why) {
    // A scene left before it was played has nothing new to keep (and must not replace the autosave).
    if (!autosave || !savesHere() || m_engine.scene().name().empty() ||
        m_engine.time().frameCount() == m_loadedFrame)
        return;
    std::string error;
    const std::string scene = m_engine.scene().name();
    if (!Write(SlotName(scene, kAutosave), WorldText(CaptureWorld(m_engine, m_index, "Autosave")), error)) {
        m_engine.log().Warning("the autosave failed: " + error);
        return;
    }
    WritePicture(SlotName(scene, kAutosave, "png"));
    m_engine.log().Info(std::string("World autosaved: ") + why);
}

} // namespace propyard
