#include "services/pool/PoolSystem.h"

namespace propyard {

PoolSystem* PoolSystem::Instance(Engine& engine) {
    if (auto* p = engine.GetInstance<PoolSystem>()) return p;
    auto* found = engine.scene().FindObjectOfType<PoolSystem>();
    engine.SetInstance(found);
    return found;
}

SceneObject& PoolSystem::MakeInstance(const SceneObject& original) {
    SceneObject& o = scene().Instantiate(original);
    SetActive(o, false);
    return o;
}

void PoolSystem::InitPool(const SceneObject& original, int size) {
    if (m_Pools.count(&original)) return;
    auto& queue = m_Pools[&original];
    for (int i = 0; i < size; ++i) queue.emplace_back(&MakeInstance(original));
}

SceneObject* PoolSystem::GetInstance(const SceneObject* original) {
    auto it = original ? m_Pools.find(original) : m_Pools.end();
    if (it == m_Pools.end()) {
        log().Error("No pool was init with this prefab", this);
        return nullptr;
    }
    auto& queue = it->second;
    SceneObject* o = nullptr;
    if (!queue.empty()) {
        o = queue.front().get();
        queue.pop_front();
    }
    // An empty pool (size 0) makes its one instance on first use; an instance that something else
    // destroyed is replaced, so callers always get a live object.
    if (!o) o = &MakeInstance(*original);
    SetActive(*o, true);
    queue.emplace_back(o);
    return o;
}

int PoolSystem::PoolSize(const SceneObject* original) const {
    auto it = m_Pools.find(original);
    return it == m_Pools.end() ? -1 : int(it->second.size());
}

} // namespace propyard
