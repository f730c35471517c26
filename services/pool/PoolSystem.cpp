/*
 * Holds one ring of instances per template, keyed by the address of the template's root object.
 * InitPool fills a ring with inactive copies, and GetInstance steps through it, activating each
 * copy it returns. InitPool must come first, since a request for an unknown template only logs an
 * error.
 */
#include "services/pool/PoolSystem.h"

#include <algorithm>

namespace propyard {

PoolSystem* PoolSystem::Instance(Engine& engine) {
    if (auto* p = engine.GetInstance<PoolSystem>()) return p;
    auto* found = engine.scene().FindObjectOfType<PoolSystem>();
    // When none is found, null is stored and the next call searches the scene again.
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
    // The clamp matters: a negative size cast to size_t would become a huge reservation.
    queue.items.reserve(size_t(std::max(size, 0)));
    for (int i = 0; i < size; ++i) queue.items.emplace_back(&MakeInstance(original));
}

SceneObject* PoolSystem::GetInstance(const SceneObject* original) {
    auto it = original ? m_Pools.find(original) : m_Pools.end();
    if (it == m_Pools.end()) {
        log().Error("No pool was init with this prefab", this);
        return nullptr;
    }
    Queue& queue = it->second;
    // An empty pool (size 0) makes its one instance on first use and keeps it.
    if (queue.items.empty()) {
        SceneObject& made = MakeInstance(*original);
        queue.items.emplace_back(&made);
    }
    const size_t i = queue.front;
    // With 32 items, `front` goes from 30 to 31 and then back to 0.
    queue.front = (i + 1) % queue.items.size();
    SceneObject* o = queue.items[i].get();
    // An instance that something else destroyed is replaced in its place, so callers always get a
    // live object.
    if (!o) {
        o = &MakeInstance(*original);
        queue.items[i] = o;
    }
    SetActive(*o, true);
    return o;
}

// Counts slots, including those whose instance was destroyed and not yet replaced.
int PoolSystem::PoolSize(const SceneObject* original) const {
    auto it = m_Pools.find(original);
    return it == m_Pools.end() ? -1 : int(it->second.items.size());
}

// Scans the pools one by one, so the cost grows with the total number of instances.
bool PoolSystem::Holds(const SceneObject& obj) const {
    for (const auto& [original, queue] : m_Pools)
        for (const Ref<SceneObject>& r : queue.items)
            if (r.get() == &obj) return true;
    return false;
}

} // namespace propyard
