/*
 * Sets up one engine, drives its frames and takes it down. The constructor configures the log
 * before anything that may report to it, builds the assets and the scene, then reads the optional
 * project data, where a bad entry is logged and does not stop the start. From then on Frame is the
 * heartbeat: it alternates scene passes with module hooks in a fixed order, between the begin and
 * end calls of time and input.
 */
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/Mesh.h"
#include "platform/engine/core/Reflect.h"
#include "platform/engine/core/SceneFile.h"

namespace propyard {

void RegisterCoreTypes(TypeRegistry& r) {
    ComponentType<Transform>(r, "Transform");
}

Engine::Engine(EngineConfig config)
    : m_config(std::move(config)), m_random(m_config.seed) {
    m_log.SetConsole(m_config.consoleLog);
    m_log.SetConsoleLevel(m_config.consoleLevel);
    m_assets = std::make_unique<Assets>(*this, m_config.dataRoot);
    m_scene = std::make_unique<Scene>(*this, true);
    m_scenes = std::make_unique<SceneManager>(*this);
    RegisterCoreTypes(m_types);
    AddBuiltinMeshes(*m_assets);

    // Project data: layer names, module settings.
    std::string file = m_assets->FilePath("project", "json"), text, error;
    // A missing project file is no error: m_project stays null and no layer is named.
    const bool present = m_assets->FileExists("project", "json");
    if (present && !ReadTextFile(file, text, error)) m_log.Error(error);
    else if (present) {
        m_project = DataValue::Parse(text, error);
        if (!error.empty()) m_log.Error(file + ": " + error);
        if (const DataValue* layers = m_project.Find("layers"); layers && layers->isObject())
            for (auto& [k, v] : layers->AsObject()) {
                int layer = std::atoi(k.c_str());
                // Converting the number back and comparing it with the key rejects what atoi lets
                // through: "abc" reads as 0 and "07" as 7, but neither matches its own text.
                if (v.isString() && layer >= 0 && layer < 32 && std::to_string(layer) == k) m_layers.SetName(layer, v.AsString());
                else m_log.Error(file + ": layers: '" + k + "' must be a number 0..31 with a name");
            }
    }
}

Engine::~Engine() {
    // The scene first (components may still talk to modules), then assets, then modules last to first.
    m_instances.clear();
    m_scene.reset();
    m_assets.reset();
    while (!m_modules.empty()) m_modules.pop_back();
}

void Engine::Frame(float realSeconds) {
    const int steps = m_time.BeginFrame(realSeconds);
    m_input.BeginFrame(m_time.unscaledDeltaTime());
    for (auto& m : m_modules) m->BeginFrame();
    // A separate loop, so that every module has finished BeginFrame before the first InputReady.
    // Hooks must not add modules, as growing m_modules would invalidate these loops.
    for (auto& m : m_modules) m->InputReady();
    Scene& s = *m_scene;
    s.RunStarts();
    // With 0 steps the physics part is skipped and the rest of the frame still runs.
    for (int i = 0; i < steps; ++i) {
        m_time.BeginFixedStep();
        s.RunStarts();
        s.RunPhysicsStep();
        for (auto& m : m_modules) m->PhysicsStep(m_time.fixedDeltaTime);
        s.ResumeSequences(WaitKind::PhysicsStep);
        m_time.EndFixedStep();
    }
    s.RunStarts();
    s.RunFrame();
    s.ResumeSequences(WaitKind::NextFrame);
    for (auto& m : m_modules) m->AfterFrameCalls();
    s.RunAfterFrame();
    for (auto& m : m_modules) m->AfterLateCalls();
    s.RunOverlay();
    for (auto& m : m_modules) m->Render();
    s.ResumeSequences(WaitKind::EndOfFrame);
    s.EndFrame();
    m_scenes->ProcessPending();
    for (auto& m : m_modules) m->EndFrame();
    m_input.EndFrame();
    m_time.EndFrame();
}

void Engine::StepFrames(int n, float dt) {
    for (int i = 0; i < n; ++i) Frame(dt);
}

bool Engine::OpenURL(const std::string& url) {
    // The opener is tested first because calling an empty std::function throws; an opener that
    // returns false ends in the warning too.
    if (m_urlOpener && m_urlOpener(url)) return true;
    m_log.Warning("nothing could open " + url);
    return false;
}

} // namespace propyard
