#pragma once
// Who is who in a world, for saving it and for undoing what the player did to it.
//
// Objects of the scene file are named by their scene key: the object's path when the scene had just
// loaded ("Enemy/Patrol Enemy"), with "#2", "#3", ... for the second and later objects of one path
// (the scene file makes them in the same order every time). The key stays with the object when it is
// welded elsewhere; a fresh load of the same scene gives the same keys to the same objects.
//
// Objects made while playing are world entities when their template is one: its root is tagged
// "Physics" (props, balls, vehicles, dead bodies, rocks), "Balloon" or "Player" (a respawned player).
// Other copies of templates (weapons, effects, pooled instances) are the machinery of the components
// that made them and are made again by them.
//
// A unit is a keyed object or a world entity; its parts are the objects below it up to the next unit
// (a welded prop or a tied balloon is a unit of its own, attached to the part it hangs on). Parts are
// named by their path from the unit ("Wheel Front Left/Tyre"); a name shared by siblings takes "#2" ...
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include "platform/engine.h"

namespace propyard {

class WorldIndex {
public:
    explicit WorldIndex(Engine& engine) : m_engine(engine) {}

    // Keys every object of the scene as it is now (called when a scene has loaded).
    void Rebuild();
    void Clear();

    // The object's scene key, empty when it has none.
    const std::string& KeyOf(const SceneObject& o) const;
    // The live object of a key, none when it is gone (or the key unknown).
    SceneObject* Find(std::string_view key) const;
    bool Known(std::string_view key) const { return m_byKey.count(std::string(key)) > 0; }
    // The parent the keyed object had when the scene loaded (none for a root).
    Transform* OriginalParent(std::string_view key) const;
    // The tag it had then.
    const std::string& OriginalTag(std::string_view key) const;
    // Gives a key to another object (an object brought back by undo takes the key of the one it copies).
    void Rebind(const std::string& key, SceneObject& o);
    // Keys of objects of the scene file that are gone, in scene order.
    std::vector<std::string> RemovedKeys() const;
    // Every key with its object (none when gone), in scene order.
    const std::vector<std::string>& keys() const { return m_order; }

    // Whether copies of the template at `path` are world entities (cached per path).
    bool IsEntityTemplate(const std::string& path);
    // A keyed object or a world entity.
    bool IsUnit(const SceneObject& o);
    // The unit an object belongs to (itself when it is one); none for objects outside any unit.
    SceneObject* UnitOf(SceneObject& o);
    // The parts of a unit, the unit first, in hierarchy order (attached units and machinery left out).
    void Parts(SceneObject& unit, std::vector<SceneObject*>& out);
    // Units directly attached below the unit's parts, in hierarchy order.
    void Attached(SceneObject& unit, std::vector<SceneObject*>& out);

    // Path of a part from its unit ("" for the unit itself).
    static std::string PartPath(const SceneObject& unit, const SceneObject& part);
    // The part of that path, none when there is none.
    static SceneObject* FindPart(SceneObject& unit, std::string_view path);

    Engine& engine() const { return m_engine; }

private:
    struct Entry {
        Ref<SceneObject> object;
        Ref<Transform> parent;
        std::string tag;
    };
    bool IsMachinery(const SceneObject& o);
    void CollectParts(SceneObject& o, std::vector<SceneObject*>* parts, std::vector<SceneObject*>* attached, bool top);

    Engine& m_engine;
    std::unordered_map<std::string, Entry> m_byKey;
    std::unordered_map<const SceneObject*, std::string> m_keyOf; // checked against the entry's Ref
    std::vector<std::string> m_order;
    std::unordered_map<std::string, bool> m_entityTemplates;
};

} // namespace propyard
