#pragma once
// A scene object: name, tag, layer, active flag, transform and components. Owned by its scene; create
// objects through Scene, hold Ref<SceneObject> across frames.
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <typeinfo>
#include "platform/engine/core/Component.h"
#include "platform/engine/core/Transform.h"

namespace propyard {

class SceneObject : public Tracked {
public:
    ~SceneObject() override;

    const std::string& name() const { return m_name; }
    void SetName(std::string name);
    const std::string& tag() const { return m_tag; }
    void SetTag(std::string tag);
    bool CompareTag(std::string_view t) const { return m_tag == t; }
    int layer() const { return m_layer; }
    void SetLayer(int layer);

    bool activeSelf() const { return m_activeSelf; }
    bool activeInHierarchy() const { return m_activeInHierarchy; }
    // Activation runs OnCreated/OnEnabled (or OnDisabled) on the whole subtree at once.
    void SetActive(bool active);

    Transform& transform() const { return *m_transform; }
    Scene& scene() const { return *m_scene; }
    Engine& engine() const;
    // "Parent/Child/Name" from the root of the scene.
    std::string Path() const;

    template <class T, class... Args> T& AddComponent(Args&&... args) {
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *c;
        ComponentMaker make = nullptr;
        if constexpr (std::is_default_constructible_v<T>) make = [] { return std::unique_ptr<Component>(new T()); };
        Attach(std::move(c), typeid(T), make, [](Component* x) -> void* { return dynamic_cast<T*>(x); }, ReportsOf<T>());
        return ref;
    }
    // Adds a component made by a factory of the registry.
    Component& AddComponent(const TypeInfo& type);

    // The component's type first (exact), then a cast for derived types and for interfaces that are
    // no components (a cross cast); the transform, which no other type derives from or is derived
    // from, is only looked at when T could be it.
    template <class T> static T* As(Component* c) {
        if constexpr (std::is_base_of_v<Component, T>)
            if (typeid(*c) == typeid(T)) return static_cast<T*>(c);
        return dynamic_cast<T*>(c);
    }
    template <class T> static constexpr size_t kFirstCandidate = std::is_base_of_v<T, Transform> ? 0 : 1;
    template <class T> T* GetComponent() const {
        for (size_t i = kFirstCandidate<T>; i < m_components.size(); ++i)
            if (auto* t = As<T>(m_components[i].get()); t && m_components[i]->IsAlive()) return t;
        return nullptr;
    }
    template <class T> std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (size_t i = kFirstCandidate<T>; i < m_components.size(); ++i)
            if (auto* t = As<T>(m_components[i].get()); t && m_components[i]->IsAlive()) out.push_back(t);
        return out;
    }
    // Depth first, this object first; inactive objects are skipped unless asked for.
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !m_activeInHierarchy) return nullptr;
        if (auto* t = GetComponent<T>()) return t;
        for (Transform* child : m_transform->children())
            if (auto* t = child->object().GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T> void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
        if (!includeInactive && !m_activeInHierarchy) return;
        for (size_t i = kFirstCandidate<T>; i < m_components.size(); ++i)
            if (auto* t = As<T>(m_components[i].get()); t && m_components[i]->IsAlive()) out.push_back(t);
        for (Transform* child : m_transform->children())
            child->object().GetComponentsInChildren<T>(out, includeInactive);
    }
    template <class T> T* GetComponentInParent() const {
        for (const SceneObject* o = this; o; o = o->m_transform->parent() ? &o->m_transform->parent()->object() : nullptr)
            if (auto* t = o->GetComponent<T>()) return t;
        return nullptr;
    }
    // Every component, the transform first.
    const std::vector<std::unique_ptr<Component>>& components() const { return m_components; }

    // Kept when another scene is loaded.
    bool keepOnLoad() const { return m_keepOnLoad; }

    // The template this object was copied from ("resources/Props/Crate"): set on the root of every copy
    // of a template (by code or by a scene file); copies of objects carry their original's. Empty for
    // objects made otherwise and for the parts inside a copy.
    const std::string& templatePath() const { return m_templatePath; }
    // How many times the object has been switched on in the hierarchy after being off (a pooled object
    // counts one more at each reuse); it does not change while the object stays as it is.
    uint32_t activationCount() const { return m_activations; }

    // Delivery of physics reports to every component (engine side).
    void SendContactEnter(const Contact& c);
    void SendContactStay(const Contact& c);
    void SendContactExit(const Contact& c);
    void SendTriggerEnter(Collider& other);
    void SendTriggerStay(Collider& other);
    void SendTriggerExit(Collider& other);
    // Whether a live component of this object takes contact or trigger reports.
    bool TakesReports() const;
    // Engine side: the components were added to or removed from (updates what TakesReports reads).
    void NoteComponentsChanged();

private:
    friend class Scene;
    friend class Transform;
    friend class Component;
    SceneObject(Scene& scene, std::string name);
    using ComponentMaker = std::unique_ptr<Component> (*)();
    // A type never registered gets an implicit entry (a factory, no fields) so copies can make it.
    void Attach(std::unique_ptr<Component> c, const std::type_info& type, ComponentMaker make, void* (*cast)(Component*),
                uint8_t reports);
    void Activate(Component& c);   // OnCreated / OnEnabled for one component of a live, active object
    void Deactivate(Component& c); // OnDisabled
    void UpdateActiveInHierarchy(bool parentActive);

    Scene* m_scene;
    std::string m_name;
    std::string m_tag = "Untagged";
    int m_layer = 0;
    bool m_activeSelf = true;
    bool m_activeInHierarchy = true;
    bool m_keepOnLoad = false;
    bool m_destroyQueued = false;
    bool m_everActive = false;
    uint32_t m_activations = 0;
    std::string m_templatePath;
    Transform* m_transform = nullptr;
    std::vector<std::unique_ptr<Component>> m_components;
    // Bit i: component i takes physics reports; bit 31 stands for every component from index 31 on.
    uint32_t m_reportMask = 0;
    template <class F> void ForEachReporter(uint8_t kind, F&& call);
};

template <class T> T* Component::GetComponent() const { return m_object->GetComponent<T>(); }
template <class T> T* Component::GetComponentInChildren(bool includeInactive) const {
    return m_object->GetComponentInChildren<T>(includeInactive);
}
template <class T> T* Component::GetComponentInParent() const { return m_object->GetComponentInParent<T>(); }

} // namespace propyard
