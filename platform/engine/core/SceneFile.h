#pragma once
// Scene and template files: JSON, one object tree per file (a template) or a list of root objects (a
// scene).
//
//   {"name": "lab", "settings": {...}, "objects": [
//     {"id": 1, "name": "Floor", "tag": "Untagged", "layer": "Default", "active": true,
//      "position": [0, 0, 0], "rotation": [0, 90, 0], "scale": [1, 1, 1],
//      "components": [{"type": "BoxCollider", "id": 2, "enabled": true, "size": [10, 1, 10]}],
//      "children": [...]},
//     {"id": 3, "template": {"asset": "resources/Props/Crate"}, "position": [0, 2, 0],
//      "components": [{"type": "Rigidbody", "mass": 5}]}]}
//
// Positions, rotations (Euler degrees or a quaternion) and scales are local to the parent. An object
// made from a template takes the template's tree; its "components" entries change the template's
// component of that type (or add one), its "children" are added. Ids are local to the file.
// A bad file gives one error naming the file, the object path and the field; nothing of it remains.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/engine/core/Data.h"

namespace propyard {

class Engine;
class Scene;
class SceneObject;
class Transform;

// Creates the document's objects in `scene`, callbacks held back (the caller runs
// Scene::ActivateLoaded on each root). False with `error` set when the document is bad.
bool LoadObjectTree(Engine& engine, Scene& scene, const DataValue& doc, const std::string& file, Transform* parent,
                    std::vector<SceneObject*>& roots, std::string& error);

// Every object: path, tag, layer, active flags, world position and rotation, components and fields.
DataValue DumpScene(const Scene& scene);
DataValue DumpObject(const SceneObject& object);

// The build list and scene loading by index ("single" mode: the new scene replaces the current one;
// objects kept on load stay).
class SceneManager {
public:
    explicit SceneManager(Engine& engine);

    // data/buildlist.json: {"scenes": ["scenes/menu", "scenes/sandbox", ...]}.
    bool LoadBuildList(std::string& error);
    void SetBuildList(std::vector<std::string> scenePaths) { m_buildList = std::move(scenePaths); }
    const std::vector<std::string>& buildList() const { return m_buildList; }
    int sceneCount() const { return int(m_buildList.size()); }
    // By index, by path ("scenes/lab") or by name ("lab"); -1 when absent.
    int IndexOf(std::string_view nameOrPath) const;

    // Loads at the end of the current frame.
    void LoadScene(int buildIndex);
    void LoadScene(std::string_view nameOrPath);
    // Loads at once (start-up, tests). A name that is not in the build list is loaded as a path with
    // build index -1. False, with the error logged, when the file is bad.
    bool LoadSceneNow(int buildIndex);
    bool LoadSceneNow(std::string_view nameOrPath);

    int activeIndex() const { return m_active; }
    bool hasPending() const { return m_pending.has_value(); }
    // Engine side: runs a load requested during the frame.
    void ProcessPending();

    // Called during long loads with the fraction done and what is being done.
    std::function<void(float fraction, std::string_view stage)> onProgress;

private:
    bool LoadPath(const std::string& path, int index);
    struct Pending { int index; std::string path; };
    Engine& m_engine;
    std::vector<std::string> m_buildList;
    std::optional<Pending> m_pending;
    int m_active = -1;
};

} // namespace propyard
