#pragma once
// Keeps ready-made, inactive instances of templates so effects that appear many times a second (trails,
// impact particles, positional sounds) are reused instead of created. Requests hand instances out in
// strict rotation and never mark them as in use: with n instances the (n+1)-th request returns the
// first one again, active or not. Instances are ordinary root objects of the scene; the pool only
// refers to them.
#include <unordered_map>
#include <vector>
#include "platform/engine.h"

namespace propyard {

class PoolSystem : public Component {
public:
    // The scene's pool service: the stored one, or the first PoolSystem found in the scene (stored
    // then); none when the scene has none.
    static PoolSystem* Instance(Engine& engine);

    // Creates `size` inactive instances of the template unless it has a pool already (the first caller
    // fixes the size).
    void InitPool(const SceneObject& original, int size);
    void InitPool(const Template& t, int size) { InitPool(t.root(), size); }
    // An activated instance, moved to the back of the rotation; none (with the error "No pool was init
    // with this prefab") for a template without a pool.
    SceneObject* GetInstance(const SceneObject* original);
    SceneObject* GetInstance(const Template* t) { return GetInstance(t ? &t->root() : nullptr); }
    template <class T> T* GetInstance(const Template* t) {
        SceneObject* o = GetInstance(t);
        return o ? o->GetComponent<T>() : nullptr;
    }
    // Switches the object (or the component's object) on or off.
    static void SetActive(SceneObject& obj, bool active) { obj.SetActive(active); }
    static void SetActive(Component& c, bool active) { c.object().SetActive(active); }

    // Number of instances pooled for a template, -1 without a pool.
    int PoolSize(const SceneObject* original) const;
    // Whether `obj` is one of the pooled instances (of any template).
    bool Holds(const SceneObject& obj) const;

private:
    // A first-in first-out queue whose length stays fixed: taking the front and putting it at the
    // back is a step of `front`, so a request never allocates (a deque would, once per block).
    struct Queue {
        std::vector<Ref<SceneObject>> items;
        size_t front = 0;
    };
    SceneObject& MakeInstance(const SceneObject& original);
    std::unordered_map<const SceneObject*, Queue> m_Pools;
};

} // namespace propyard
