/*
 * Keeps a scene object's components switched on or off in step with the hierarchy and passes
 * physics reports to them. Both ways of adding a component rebuild the report mask in
 * NoteComponentsChanged and then call Activate, which runs callbacks only if the scene is live and
 * not loading. SetActive feeds UpdateActiveInHierarchy, which goes through the object's own
 * components before its children. Callbacks may change the object in the middle of a walk, so
 * flags and bounds are tested again as it goes on.
 */
#include "platform/engine/core/SceneObject.h"
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/Registry.h"
#include "platform/engine/core/Scene.h"

#include <algorithm>

namespace propyard {

SceneObject::SceneObject(Scene& scene, std::string name) : m_scene(&scene), m_name(std::move(name)) {
    auto t = std::make_unique<Transform>();
    m_transform = t.get();
    // The internal flag set below makes Activate return early, so the transform gets no callbacks
    // from there.
    t->m_object = this;
    t->m_internal = true;
    t->m_created = true;
    t->m_reports = 0;
    m_components.push_back(std::move(t));
}

SceneObject::~SceneObject() {
    // Components go in reverse order, the transform last, so each can still read its object.
    while (m_components.size() > 1) m_components.pop_back();
    m_components.clear();
}

Engine& SceneObject::engine() const { return m_scene->engine(); }

void SceneObject::SetTag(std::string tag) {
    m_tag = std::move(tag);
    m_scene->NoteFindChange();
}

void SceneObject::SetName(std::string name) {
    m_name = std::move(name);
    m_scene->NoteFindChange();
}

void SceneObject::SetLayer(int layer) {
    if (layer < 0 || layer > 31) {
        engine().log().Error("layer " + std::to_string(layer) + " is outside 0..31", this);
        return;
    }
    if (m_layer == layer) return;
    m_layer = layer;
    m_scene->NoteObjectChange();
}

std::string SceneObject::Path() const {
    std::string p = m_name;
    for (Transform* t = m_transform->parent(); t; t = t->parent()) p = t->object().name() + "/" + p;
    return p;
}

void SceneObject::Attach(std::unique_ptr<Component> c, const std::type_info& type, ComponentMaker make,
                         void* (*cast)(Component*), uint8_t reports) {
    Component& ref = *c;
    ref.m_object = this;
    if (!ref.m_type) {
        TypeRegistry& reg = engine().types();
        ref.m_type = reg.Find(std::type_index(type));
        if (!ref.m_type) ref.m_type = &reg.Implicit(std::type_index(type), make, cast, reports);
    }
    ref.m_reports = reports;
    m_components.push_back(std::move(c));
    NoteComponentsChanged();
    Activate(ref);
}

Component& SceneObject::AddComponent(const TypeInfo& type) {
    std::unique_ptr<Component> c = type.makeComponent();
    c->m_type = &type;
    c->m_reports = type.reports;
    Component& ref = *c;
    ref.m_object = this;
    m_components.push_back(std::move(c));
    NoteComponentsChanged();
    Activate(ref);
    return ref;
}

void SceneObject::Activate(Component& c) {
    if (!m_scene->live() || m_scene->loading() || !m_activeInHierarchy || !c.IsAlive() || c.m_internal) return;
    // The flag is set before the call, so switching the object off and on inside OnCreated does
    // not run it twice.
    if (!c.m_created) {
        c.m_created = true;
        m_everActive = true;
        c.OnCreated();
    }
    // OnCreated may have switched the object off, marked the component dead or, through a nested
    // call, already turned it on, so all of this is tested again.
    if (c.m_enabled && !c.m_on && m_activeInHierarchy && c.IsAlive()) {
        c.m_on = true;
        // A component that was started earlier can run again at once; one not started yet is on
        // but not runnable.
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
    // A child whose own flag is off stays off when its parent comes on, and the walk stops there
    // without visiting its subtree.
    if (now == m_activeInHierarchy) return;
    m_activeInHierarchy = now;
    m_scene->NoteFindChange();
    // Objects begin as active, so the first activation is not counted; going off and on again
    // makes it 1.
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
    // The list is copied because callbacks may re-parent children. Each child is given the current
    // flag, not `now`, as an earlier child's callback may have switched this object.
    std::vector<Transform*> kids = m_transform->children();
    for (Transform* k : kids) k->object().UpdateActiveInHierarchy(m_activeInHierarchy);
}

template <class F> void SceneObject::ForEachReporter(uint8_t kind, F&& call) {
    // Only the components that take reports are looked at; one added by a callback waits for the next.
    for (uint32_t m = m_reportMask; m; m &= m - 1) {
        // Clearing the lowest set bit steps through the mask: 0b10010 visits component 1, then 4.
        // Bit 31 covers index 31 up to the end as counted here, so the report flags of each
        // component are tested again below.
        const size_t i = size_t(__builtin_ctz(m));
        const size_t end = i == 31 ? m_components.size() : i + 1;
        for (size_t k = i; k < end && k < m_components.size(); ++k) {
            Component& c = *m_components[k];
            if ((c.m_reports & kind) && c.m_on && c.IsAlive()) call(c);
        }
    }
}

void SceneObject::SendContactEnter(const Contact& ct) {
    ForEachReporter(Component::kContactReports, [&](Component& c) { c.OnContactEnter(ct); });
}
void SceneObject::SendContactStay(const Contact& ct) {
    ForEachReporter(Component::kContactReports, [&](Component& c) { c.OnContactStay(ct); });
}
void SceneObject::SendContactExit(const Contact& ct) {
    ForEachReporter(Component::kContactReports, [&](Component& c) { c.OnContactExit(ct); });
}
void SceneObject::SendTriggerEnter(Collider& o) {
    ForEachReporter(Component::kTriggerReports, [&](Component& c) { c.OnTriggerEnter(o); });
}
void SceneObject::SendTriggerStay(Collider& o) {
    ForEachReporter(Component::kTriggerReports, [&](Component& c) { c.OnTriggerStay(o); });
}
void SceneObject::SendTriggerExit(Collider& o) {
    ForEachReporter(Component::kTriggerReports, [&](Component& c) { c.OnTriggerExit(o); });
}

// Wider than delivery: a disabled component counts too, and either kind of report will do.
bool SceneObject::TakesReports() const {
    for (uint32_t m = m_reportMask; m; m &= m - 1) {
        const size_t i = size_t(__builtin_ctz(m));
        const size_t end = i == 31 ? m_components.size() : i + 1;
        for (size_t k = i; k < end && k < m_components.size(); ++k)
            if (m_components[k]->m_reports && m_components[k]->IsAlive()) return true;
    }
    return false;
}

void SceneObject::NoteComponentsChanged() {
    uint32_t mask = 0;
    // Components 1 and 35 taking reports set bits 1 and 31. Bits are positions, so the mask must
    // be rebuilt whenever components shift, and only after m_reports is set on a new one.
    for (size_t i = 0; i < m_components.size(); ++i)
        if (m_components[i]->m_reports) mask |= 1u << std::min<size_t>(i, 31);
    m_reportMask = mask;
    m_scene->NoteObjectChange();
}

} // namespace propyard
