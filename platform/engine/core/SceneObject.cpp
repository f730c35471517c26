#include "platform/engine/core/SceneObject.h"
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/Registry.h"
#include "platform/engine/core/Scene.h"

namespace propyard {

SceneObject::SceneObject(Scene& scene, std::string name) : m_scene(&scene), m_name(std::move(name)) {
    auto t = std::make_unique<Transform>();
    m_transform = t.get();
    t->m_object = this;
    t->m_internal = true;
    t->m_created = true;
    m_components.push_back(std::move(t));
}

SceneObject::~SceneObject() {
    // Components go in reverse order, the transform last, so each can still read its object.
    while (m_components.size() > 1) m_components.pop_back();
    m_components.clear();
}

Engine& SceneObject::engine() const { return m_scene->engine(); }

void SceneObject::SetTag(std::string tag) { m_tag = std::move(tag); }

void SceneObject::SetLayer(int layer) {
    if (layer < 0 || layer > 31) {
        engine().log().Error("layer " + std::to_string(layer) + " is outside 0..31", this);
        return;
    }
    m_layer = layer;
}

std::string SceneObject::Path() const {
    std::string p = m_name;
    for (Transform* t = m_transform->parent(); t; t = t->parent()) p = t->object().name() + "/" + p;
    return p;
}

void SceneObject::Attach(std::unique_ptr<Component> c, const std::type_info& type, ComponentMaker make,
                         void* (*cast)(Component*)) {
    Component& ref = *c;
    ref.m_object = this;
    if (!ref.m_type) {
        TypeRegistry& reg = engine().types();
        ref.m_type = reg.Find(std::type_index(type));
        if (!ref.m_type) ref.m_type = &reg.Implicit(std::type_index(type), make, cast);
    }
    m_components.push_back(std::move(c));
    Activate(ref);
}

Component& SceneObject::AddComponent(const TypeInfo& type) {
    std::unique_ptr<Component> c = type.makeComponent();
    c->m_type = &type;
    Component& ref = *c;
    ref.m_object = this;
    m_components.push_back(std::move(c));
    Activate(ref);
    return ref;
}

void SceneObject::Activate(Component& c) {
    if (!m_scene->live() || m_scene->loading() || !m_activeInHierarchy || !c.IsAlive() || c.m_internal) return;
    if (!c.m_created) {
        c.m_created = true;
        m_everActive = true;
        c.OnCreated();
    }
    if (c.m_enabled && !c.m_on && m_activeInHierarchy && c.IsAlive()) {
        c.m_on = true;
        c.m_runnable = c.m_started;
        m_scene->OnComponentOn(c);
        c.OnEnabled();
    }
}

void SceneObject::Deactivate(Component& c) {
    if (c.m_on) {
        c.m_on = false;
        c.m_runnable = false;
        c.OnDisabled();
    }
}

void SceneObject::SetActive(bool active) {
    if (m_activeSelf == active) return;
    m_activeSelf = active;
    Transform* p = m_transform->parent();
    UpdateActiveInHierarchy(p ? p->object().activeInHierarchy() : true);
}

void SceneObject::UpdateActiveInHierarchy(bool parentActive) {
    bool now = parentActive && m_activeSelf;
    if (now == m_activeInHierarchy) return;
    m_activeInHierarchy = now;
    if (now) ++m_activations;
    // Callbacks may add components or change the hierarchy: walk by index over what was there.
    size_t n = m_components.size();
    for (size_t i = 0; i < n && i < m_components.size(); ++i) {
        Component& c = *m_components[i];
        if (now) {
            Activate(c);
        } else {
            Deactivate(c);
            m_scene->StopSequences(c);
        }
        if (m_activeInHierarchy != now) return; // a callback switched this object again
    }
    std::vector<Transform*> kids = m_transform->children();
    for (Transform* k : kids) k->object().UpdateActiveInHierarchy(m_activeInHierarchy);
}

void SceneObject::SendContactEnter(const Contact& ct) {
    for (size_t i = 0; i < m_components.size(); ++i)
        if (m_components[i]->m_on && m_components[i]->IsAlive()) m_components[i]->OnContactEnter(ct);
}
void SceneObject::SendContactStay(const Contact& ct) {
    for (size_t i = 0; i < m_components.size(); ++i)
        if (m_components[i]->m_on && m_components[i]->IsAlive()) m_components[i]->OnContactStay(ct);
}
void SceneObject::SendContactExit(const Contact& ct) {
    for (size_t i = 0; i < m_components.size(); ++i)
        if (m_components[i]->m_on && m_components[i]->IsAlive()) m_components[i]->OnContactExit(ct);
}
void SceneObject::SendTriggerEnter(Collider& o) {
    for (size_t i = 0; i < m_components.size(); ++i)
        if (m_components[i]->m_on && m_components[i]->IsAlive()) m_components[i]->OnTriggerEnter(o);
}
void SceneObject::SendTriggerStay(Collider& o) {
    for (size_t i = 0; i < m_components.size(); ++i)
        if (m_components[i]->m_on && m_components[i]->IsAlive()) m_components[i]->OnTriggerStay(o);
}
void SceneObject::SendTriggerExit(Collider& o) {
    for (size_t i = 0; i < m_components.size(); ++i)
        if (m_components[i]->m_on && m_components[i]->IsAlive()) m_components[i]->OnTriggerExit(o);
}

} // namespace propyard
