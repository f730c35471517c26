#pragma once
// Multicast events. Listeners run synchronously in the order they were added; a listener may remove
// itself or others while the event is raised (removed listeners are skipped, compacted afterwards).
// Listeners tied to a component are skipped and dropped once that component is destroyed.
// Persistent calls come from data: "call Component.Operation on that object with a fixed argument or
// with the event's value"; they run before the code listeners.
#include <functional>
#include <vector>
#include "platform/engine/core/Value.h"

namespace propyard {

class Component;
struct OperationInfo;

struct PersistentCall {
    Ref<Component> target;
    const OperationInfo* operation = nullptr;
    Value fixedArgument;          // used when passValue is false
    bool passValue = false;       // the event's own value is the argument
};

// Calls one persistent call; defined with the registry.
void InvokePersistentCall(const PersistentCall& call, const Value& eventValue);

template <class T> Value ToEventValue(const T&) { return {}; }
inline Value ToEventValue(bool v) { return v; }
inline Value ToEventValue(int v) { return v; }
inline Value ToEventValue(float v) { return v; }
inline Value ToEventValue(const std::string& v) { return v; }
Value ToEventValue(SceneObject* v);

template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    int AddListener(Handler h) { return Add(std::move(h), Ref<Component>()); }
    // The listener lives as long as `owner`.
    int AddListener(Component* owner, Handler h) { return Add(std::move(h), Ref<Component>(owner)); }
    void RemoveListener(int id) {
        for (auto& l : m_listeners)
            if (l.id == id) { l.removed = true; m_dirty = true; }
        Compact();
    }
    void RemoveAllListeners() {
        for (auto& l : m_listeners) l.removed = true;
        m_dirty = true;
        Compact();
    }
    int listenerCount() const {
        int n = 0;
        for (auto& l : m_listeners) n += l.removed ? 0 : 1;
        return n;
    }

    void Invoke(Args... args) {
        if (!persistent.empty()) {
            Value v;
            if constexpr (sizeof...(Args) == 1) v = ToEventValue(args...);
            auto calls = persistent; // a call may change the list
            for (auto& c : calls) InvokePersistentCall(c, v);
        }
        ++m_raising;
        const size_t n = m_listeners.size(); // listeners added while raising wait for the next raise
        for (size_t i = 0; i < n; ++i) {
            if (m_listeners[i].removed) continue;
            if (m_listeners[i].tied && !m_listeners[i].owner) { m_listeners[i].removed = true; m_dirty = true; continue; }
            Handler h = m_listeners[i].handler; // the vector may grow during the call
            h(args...);
        }
        --m_raising;
        Compact();
    }

    std::vector<PersistentCall> persistent;

private:
    struct Listener {
        int id;
        Handler handler;
        Ref<Component> owner;
        bool tied;
        bool removed = false;
    };
    int Add(Handler h, Ref<Component> owner) {
        bool tied = bool(owner);
        m_listeners.push_back({m_nextId, std::move(h), std::move(owner), tied});
        return m_nextId++;
    }
    void Compact() {
        if (m_raising == 0 && m_dirty) {
            std::erase_if(m_listeners, [](const Listener& l) { return l.removed; });
            m_dirty = false;
        }
    }
    std::vector<Listener> m_listeners;
    int m_nextId = 1;
    int m_raising = 0;
    bool m_dirty = false;
};

} // namespace propyard
