#pragma once
// The saved worlds of one engine: the save slots of each scene, the autosave, and the files named on
// the command line (--load FILE, --save FILE).
//
// Scenes whose settings say "worldSaves": true are saved: into the autosave when the scene is left
// (another scene loads, the game quits) and when the app goes to the background (a phone's home
// button, a minimised window). Slots are files in the "saves" folder beside the preference store
// ("sandbox-slot1.json" with its picture "sandbox-slot1.png", "sandbox-autosave.json"); every file is
// written atomically, so a crash while saving leaves the previous save whole. Without a preference
// file (--prefs none) slots and autosave are kept in memory for the run.
//
// Loading a save loads its scene afresh and puts the saved world into it before the first frame; what
// could not be loaded is logged as warnings and told to the player.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "platform/engine.h"
#include "platform/engine/render/Texture.h"
#include "sandbox/history/WorldFile.h"
#include "sandbox/history/WorldIndex.h"

namespace propyard {

class Sprite;

class WorldStore : public EngineModule {
public:
    static constexpr int kSlots = 4;
    static constexpr int kAutosave = 0; // the slot number of the autosave
    // Pictures are kept this large (the view, shrunk).
    static constexpr int kPictureWidth = 256, kPictureHeight = 144;

    explicit WorldStore(Engine& engine);
    ~WorldStore() override;
    static WorldStore& Of(Engine& engine); // installs one when there is none (outside the frame loop)
    static WorldStore* Find(Engine& engine) { return engine.module<WorldStore>(); }

    WorldIndex& index() { return m_index; }
    // The autosave on leaving a scene, going to the background and quitting (tools and benchmarks
    // that switch scenes many times turn it off).
    bool autosave = true;
    // Where slots are kept; empty: in memory. Unless set, the folder beside the preference store (as
    // the host chose it at start-up), from the first use on.
    const std::string& folder() const;
    void SetFolder(std::string folder) {
        m_folder = std::move(folder);
        m_folderSet = true;
    }

    // Whether the current scene's world is saved.
    bool savesHere() const;

    // The header of a slot of the current scene (0 the autosave, 1..kSlots), none when it is empty or
    // unreadable.
    std::optional<WorldHeader> SlotInfo(int slot) const;
    // The slot's picture, none when it has none.
    std::shared_ptr<Sprite> SlotPicture(int slot);
    // Saves the world into a slot under the player's name for it; false with a reason.
    bool SaveSlot(int slot, const std::string& name, std::string& error);
    // Loads a slot's world: its scene loads at the end of this frame with the world in it. False with
    // a reason when the slot cannot be read at all.
    bool LoadSlot(int slot, std::string& error);

    // Files: the world now, written atomically; and a world loaded from a file into its scene now
    // (outside the frame loop: start-up, tests) or at the end of the frame (from the game).
    bool SaveFile(const std::string& file, const std::string& name, std::string& error);
    WorldReport LoadFileNow(const std::string& file);
    bool LoadFileLater(const std::string& file, std::string& error);
    // The same for a save's text.
    WorldReport LoadTextNow(std::string_view text, const std::string& what);

    // --load and --save of the command line: the first is loaded now, the second written at the end.
    void UseCommandLine(const std::string& loadFile, const std::string& saveFile);

    // The view as the player saw it last (kept when the pause menu opens, before it covers the view).
    void KeepViewPicture();
    bool hasViewPicture() const { return !m_picture.empty(); }

    // A line for the player about the last load (taken once, by the scene's message line).
    std::string TakeMessage() { return std::exchange(m_message, {}); }
    const WorldReport& lastReport() const { return m_lastReport; }

    // The file or memory name of a slot of a scene ("sandbox-slot2.json").
    static std::string SlotName(const std::string& scene, int slot, const char* extension = "json");

private:
    void Autosave(const char* why);
    bool KnownScene(const WorldHeader& h, std::string& error) const;
    bool Write(const std::string& name, const std::string& text, std::string& error);
    bool Read(const std::string& name, std::string& text, std::string& error) const;
    bool WritePicture(const std::string& name);
    void OnSceneLoaded(); // after every module has seen the new scene
    WorldReport Report(WorldReport report, const std::string& what);

    Engine& m_engine;
    WorldIndex m_index;
    mutable std::string m_folder;
    mutable bool m_folderSet = false;
    std::map<std::string, std::string> m_memory; // name -> text, without a folder
    std::optional<DataValue> m_pending;          // applied when its scene has loaded
    std::string m_pendingWhat;
    std::string m_saveAtExit;
    Image m_picture;
    std::vector<std::shared_ptr<Sprite>> m_sprites; // every picture handed out, kept for the run
    std::string m_message;
    WorldReport m_lastReport;
    int m_loadedFrame = -1; // the frame count when the scene loaded: nothing was played before it
    int m_loadedListener = 0, m_unloadingListener = 0, m_pausedListener = 0, m_quitListener = 0;
};

// Adds the engine's store (the game's modules install it once).
WorldStore& InstallWorldStore(Engine& engine);

} // namespace propyard
