#pragma once
// The objects of one world and the passes that drive their components. The engine owns one live scene;
// each loaded template owns a prototype scene whose objects never receive callbacks.
//
// While a pass walks the scene it walks a snapshot: components enabled during a pass are first called
// in the next one; destroyed ones are skipped at once. Destruction takes effect at the end of the frame.
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <functional>
#include "platform/engine/core/SceneObject.h"
#include "platform/engine/core/Sequence.h"
#include "platform/engine/core/Data.h"

namespace propyard {

class Template;

class Scene {
public:
    Scene(Engine& engine, bool live);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Engine& engine() const { return m_engine; }
    bool live() const { return m_live; }

    // A new, active, empty object (a transform only) at the root or under `parent`.
    SceneObject& CreateObject(std::string name, Transform* parent = nullptr);
    // Deep copy of `original` and its subtree; references that point inside the copied tree are remapped
    // to the copies. OnCreated/OnEnabled run during the copy for active objects, OnStarted later.
    SceneObject& Instantiate(const SceneObject& original, Vector3 position, Quaternion rotation,
                             Transform* parent = nullptr);
    SceneObject& Instantiate(const SceneObject& original, Transform* parent = nullptr);
    SceneObject& Instantiate(const Template& t, Vector3 position, Quaternion rotation, Transform* parent = nullptr);
    SceneObject& Instantiate(const Template& t, Transform* parent = nullptr);

    // Marks the object (and its subtree) destroyed; references read none at once; callbacks and memory
    // go at the end of the frame. With a delay, the object is destroyed after that many scaled seconds.
    void Destroy(SceneObject& obj, float delay = 0);
    void Destroy(Component& c);
    // Keeps the object's root when another scene is loaded.
    void KeepOnLoad(SceneObject& obj);

    // Finds among active objects, in creation order.
    SceneObject* FindWithTag(std::string_view tag) const;
    std::vector<SceneObject*> FindAllWithTag(std::string_view tag) const;
    // By name, or by a path "Root/Child" from a root object.
    SceneObject* Find(std::string_view nameOrPath) const;
    template <class T> T* FindObjectOfType(bool includeInactive = false) const {
        for (auto& o : m_objects) {
            if (!o->IsAlive() || (!includeInactive && !o->activeInHierarchy())) continue;
            for (auto& c : o->components())
                if (auto* t = dynamic_cast<T*>(c.get()); t && c->IsAlive() && (includeInactive || c->enabled()))
                    return t;
        }
        return nullptr;
    }
    template <class T> std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        for (auto& o : m_objects) {
            if (!o->IsAlive() || (!includeInactive && !o->activeInHierarchy())) continue;
            for (auto& c : o->components())
                if (auto* t = dynamic_cast<T*>(c.get()); t && c->IsAlive() && (includeInactive || c->enabled()))
                    out.push_back(t);
        }
        return out;
    }
    // Counts every change that can alter what FindWithTag and Find return: an object created,
    // destroyed, activated or deactivated, renamed, retagged, moved to another parent or place.
    uint64_t findStamp() const { return m_findStamp; }
    void NoteFindChange() { ++m_findStamp; }
    // Counts components added to or removed from objects and layer changes (what the physics world
    // mirrors of objects besides their transforms).
    uint64_t objectStamp() const { return m_objectStamp; }
    void NoteObjectChange() { ++m_objectStamp; }
    // Watched transforms (Transform::Watch) whose world pose changed (their own or an ancestor's) since
    // the list was last cleared, each once; destroyed ones read null. One reader (the renderer) clears
    // it when it has read it.
    const std::vector<Transform*>& movedTransforms() const { return m_moved; }
    void ClearMovedTransforms();

    // Every object (alive or marked), in creation order.
    const std::vector<std::unique_ptr<SceneObject>>& objects() const { return m_objects; }
    std::vector<SceneObject*> RootObjects() const;
    size_t objectCount() const { return m_objects.size(); }

    // Name and build index of the scene file loaded into this scene.
    const std::string& name() const { return m_name; }
    int buildIndex() const { return m_buildIndex; }
    void SetLoadedScene(std::string name, int buildIndex) { m_name = std::move(name); m_buildIndex = buildIndex; }
    // The "settings" block of the loaded scene file (gravity, ambient light, ...), read by modules.
    const DataValue& settings() const { return m_settings; }
    void SetSettings(DataValue s) { m_settings = std::move(s); }

    // Engine side: the passes of one frame, called by Engine::Frame in this order.
    void RunStarts();
    void RunPhysicsStep();
    void RunFrame();
    void RunAfterFrame();
    void RunOverlay();
    void ResumeSequences(WaitKind kind);
    void EndFrame();
    // Destroys every object not kept on load, with callbacks, at once (scene switch).
    void UnloadAll(bool keepMarked);

    // Objects created while this is above zero get no callbacks until ActivateLoaded (scene files and
    // template copies set every field and reference first).
    struct LoadScope {
        explicit LoadScope(Scene& s) : scene(s) { ++scene.m_loading; }
        ~LoadScope() { --scene.m_loading; }
        Scene& scene;
    };
    bool loading() const { return m_loading > 0; }
    void ActivateLoaded(SceneObject& root);
    // Removes objects created by a failed load, without callbacks.
    void DiscardLoaded(SceneObject& root);

    // Moves a prototype tree (template) in: used by template loading into a prototype scene.
    SceneObject& NewObject(std::string name, Transform* parent);

    // Sequences (see Component::StartSequence).
    SequenceId StartSequence(Component& owner, Sequence s, std::string invokeName = {});
    void StopSequence(SequenceId id);
    void StopSequences(const Component& owner);
    void StopSequences(const Component& owner, std::string_view invokeName);
    bool HasSequence(const Component& owner, std::string_view invokeName) const;
    size_t sequenceCount() const;

private:
    friend class SceneObject;
    friend class Component;
    friend class Transform;

    struct Running;
    void OnComponentOn(Component& c);  // became enabled and active
    void QueueDestroy(SceneObject& obj);
    void DestroyNow(SceneObject& obj, bool callbacks);
    void Advance(Running& r);
    template <class Callback, uint8_t Unused> void RunPass(std::vector<Component*>& list);
    void CopyTree(const SceneObject& src, Transform* parent, struct CopyMap& map, std::vector<SceneObject*>& made);

    Engine& m_engine;
    bool m_live;
    int m_loading = 0;
    std::string m_name;
    int m_buildIndex = -1;
    DataValue m_settings;
    std::vector<std::unique_ptr<SceneObject>> m_objects;
    std::vector<Component*> m_startQueue;
    std::vector<Component*> m_physicsList, m_frameList, m_afterFrameList, m_overlayList;
    std::vector<SceneObject*> m_destroyQueue;
    std::vector<Component*> m_componentDestroyQueue;
    struct Delayed { Ref<SceneObject> obj; float at; };
    std::vector<Delayed> m_delayedDestroys;
    std::vector<std::unique_ptr<Running>> m_sequences;
    SequenceId m_nextSequence = 1;
    uint64_t m_findStamp = 1;
    uint64_t m_objectStamp = 1;
    std::vector<Transform*> m_moved;
    uint64_t m_stamp = 0;
    bool m_needsCompaction = false;
};

// A find by tag or by name (or path) that keeps its answer: Get returns the object that FindWithTag
// or Find returns at that moment, and searches again only when the scene's objects changed since it
// last looked (Scene::findStamp). Kept as a component's field, it replaces a search every frame.
class CachedFind {
public:
    static CachedFind WithTag(std::string tag) { return CachedFind(std::move(tag), true); }
    static CachedFind Named(std::string nameOrPath) { return CachedFind(std::move(nameOrPath), false); }

    SceneObject* Get(const Scene& scene);
    const std::string& key() const { return m_key; }

private:
    CachedFind(std::string key, bool byTag) : m_key(std::move(key)), m_byTag(byTag) {}
    std::string m_key;
    bool m_byTag;
    const Scene* m_scene = nullptr;
    uint64_t m_stamp = 0;
    SceneObject* m_found = nullptr; // valid while the stamp holds: a destroyed object changes it
};

} // namespace propyard
