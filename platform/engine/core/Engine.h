#pragma once
// One engine: time, log, random, input, types, assets, the live scene, the scene list and the modules
// (physics, renderer, audio, ...). Nothing is process-wide: one process can run several engines (a
// server and two clients in one test). Everything runs on the thread that calls Frame.
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>
#include <functional>
#include "platform/engine/core/Assets.h"
#include "platform/engine/core/Event.h"
#include "platform/engine/core/Layers.h"
#include "platform/engine/core/Log.h"
#include "platform/engine/core/Random.h"
#include "platform/engine/core/Registry.h"
#include "platform/engine/core/Scene.h"
#include "platform/engine/core/Time.h"
#include "platform/engine/input/Input.h"

namespace propyard {

class SceneManager;

struct EngineConfig {
    std::string dataRoot = "data";
    uint64_t seed = 1;
    bool consoleLog = true;
    LogLevel consoleLevel = LogLevel::Warning; // the lowest level the console shows
};

// A backend or service driven by the engine at fixed points of each frame. Modules run in the order
// they were added.
class EngineModule {
public:
    virtual ~EngineModule() = default;
    virtual void BeginFrame() {}            // before any component runs: poll input sources
    virtual void InputReady() {}            // after every BeginFrame: input derived from what was fed
    virtual void PhysicsStep(float dt) {}   // after the components' OnPhysicsStep: simulate, report contacts
    virtual void AfterFrameCalls() {}       // after OnFrame and the sequences: animation
    virtual void AfterLateCalls() {}        // after OnAfterFrame: audio listener, interpolated poses
    virtual void Render() {}                // after the overlay pass: draw the frame
    virtual void EndFrame() {}              // after end-of-frame sequences and destruction
    virtual void SceneUnloading() {}        // before the objects of a scene switch are destroyed
    virtual void SceneLoaded() {}           // after a scene file's objects were created and activated
};

class Engine {
public:
    explicit Engine(EngineConfig config = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Time& time() { return m_time; }
    Log& log() { return m_log; }
    Random& random() { return m_random; }
    Input& input() { return m_input; }
    TypeRegistry& types() { return m_types; }
    Assets& assets() { return *m_assets; }
    Scene& scene() { return *m_scene; }
    SceneManager& scenes() { return *m_scenes; }
    Layers& layers() { return m_layers; }
    const EngineConfig& config() const { return m_config; }
    // data/project.json: layer names and the settings that modules read (collision matrix, ...).
    const DataValue& project() const { return m_project; }

    // Runs one frame that took `realSeconds` of wall-clock time.
    void Frame(float realSeconds);
    // Runs n frames of `dt` seconds each.
    void StepFrames(int n, float dt = 1.0f / 60.0f);

    template <class M> M& AddModule(std::unique_ptr<M> m) {
        M& ref = *m;
        m_moduleByType[typeid(M)] = m.get();
        m_modules.push_back(std::move(m));
        return ref;
    }
    // Also registers the module under an interface type (Renderer for a GLES renderer).
    template <class I, class M> M& AddModuleAs(std::unique_ptr<M> m) {
        M& ref = AddModule(std::move(m));
        m_moduleByType[typeid(I)] = &ref;
        return ref;
    }
    template <class M> M* module() const {
        auto it = m_moduleByType.find(typeid(M));
        return it == m_moduleByType.end() ? nullptr : static_cast<M*>(it->second);
    }
    const std::vector<std::unique_ptr<EngineModule>>& modules() const { return m_modules; }

    // Scene-wide singletons of game components (their static Instance), kept per engine. The latest
    // one set wins; once it is destroyed the one set before it, if that still lives, is the instance
    // again (a second player that dies hands the part back to the first).
    template <class T> T* GetInstance() const {
        auto it = m_instances.find(typeid(T));
        if (it == m_instances.end()) return nullptr;
        for (auto r = it->second.rbegin(); r != it->second.rend(); ++r)
            if (Component* c = r->get()) return static_cast<T*>(c);
        return nullptr;
    }
    template <class T> void SetInstance(T* c) {
        std::vector<Ref<Component>>& set = m_instances[typeid(T)];
        Component* component = static_cast<Component*>(c);
        std::erase_if(set, [component](const Ref<Component>& r) { return !r || r.get() == component; });
        if (component) set.emplace_back(component);
    }

    // Application quit, read by the main loop.
    void Quit() { m_quit = true; }
    bool quitRequested() const { return m_quit; }
    // Opens an address with the system's handler; returns false (and logs a warning) when nothing can.
    bool OpenURL(const std::string& url);
    void SetUrlOpener(std::function<bool(const std::string&)> opener) { m_urlOpener = std::move(opener); }

    // Called after a scene file has been loaded, with its build index.
    Event<int> sceneLoaded;
    // Called before the objects of the current scene go for another scene, with the current scene's
    // build index: the whole world is still there.
    Event<int> sceneUnloading;
    // The application went to the background (true: a phone's home button, a desktop window minimised)
    // or came back (false); raised by the window layer (and by scripted input) at the start of a frame.
    // The app may be stopped without a further word while in the background.
    Event<bool> applicationPaused;
    // The main loop has ended (quit, or the frame count of the run); the scene is still there.
    Event<> applicationQuitting;

    // Frame time cap: a frame never advances game time by more than this (seconds).
    float maximumDeltaTime() const { return m_time.maximumDeltaTime; }

private:
    EngineConfig m_config;
    Log m_log;
    Time m_time;
    Random m_random;
    Input m_input;
    TypeRegistry m_types;
    Layers m_layers;
    DataValue m_project;
    std::unique_ptr<Assets> m_assets;
    std::unique_ptr<Scene> m_scene;
    std::unique_ptr<SceneManager> m_scenes;
    std::vector<std::unique_ptr<EngineModule>> m_modules;
    std::unordered_map<std::type_index, EngineModule*> m_moduleByType;
    std::unordered_map<std::type_index, std::vector<Ref<Component>>> m_instances; // oldest first
    std::function<bool(const std::string&)> m_urlOpener;
    bool m_quit = false;
};

// Registers the engine's own component types (none besides the transform yet; modules add theirs).
void RegisterCoreTypes(TypeRegistry& r);

} // namespace propyard
