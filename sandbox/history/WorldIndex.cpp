/*
 * Gives the objects of a loaded scene lasting names and sorts the hierarchy into units, their
 * parts and machinery. Rebuild fills one map from key to entry and another from object address to
 * key; KeyOf believes the second only when the first agrees. UnitOf climbs and CollectParts
 * descends by the same two tests, IsUnit and IsMachinery. PartPath and FindPart share StepName, so
 * a path made by one can be followed by the other.
 */
#include "sandbox/history/WorldIndex.h"

namespace propyard {

namespace {
const std::string kNoKey;

// "Name", or "Name#k" for the k-th (from 2) of siblings sharing the name.
std::string StepName(const SceneObject& o) {
    // Only alive siblings count: three named Wheel give Wheel, Wheel#2 and Wheel#3, and when the
    // first dies the others move up. A root keeps its plain name.
    Transform* p = o.transform().parent();
    if (!p) return o.name();
    int same = 0, mine = 0;
    for (Transform* c : p->children()) {
        if (!c->object().IsAlive() || c->object().name() != o.name()) continue;
        ++same;
        if (&c->object() == &o) mine = same;
    }
    return mine > 1 ? o.name() + "#" + std::to_string(mine) : o.name();
}
} // namespace

void WorldIndex::Clear() {
    m_byKey.clear();
    m_keyOf.clear();
    m_order.clear();
}

void WorldIndex::Rebuild() {
    Clear();
    std::unordered_map<std::string, int> seen;
    for (auto& up : m_engine.scene().objects()) {
        SceneObject& o = *up;
        if (!o.IsAlive()) continue;
        std::string key = o.Path();
        if (int n = ++seen[key]; n > 1) key += "#" + std::to_string(n);
        m_byKey[key] = Entry{&o, o.transform().parent(), o.tag()};
        m_keyOf[&o] = key;
        m_order.push_back(std::move(key));
    }
}

const std::string& WorldIndex::KeyOf(const SceneObject& o) const {
    auto it = m_keyOf.find(&o);
    if (it == m_keyOf.end()) return kNoKey;
    auto e = m_byKey.find(it->second);
    // The address may belong to a newer object by now, or Rebind may have given the key to
    // another; the entry's object settles it.
    return e != m_byKey.end() && e->second.object.get() == &o ? it->second : kNoKey;
}

SceneObject* WorldIndex::Find(std::string_view key) const {
    auto it = m_byKey.find(std::string(key));
    return it == m_byKey.end() ? nullptr : it->second.object.get();
}

Transform* WorldIndex::OriginalParent(std::string_view key) const {
    auto it = m_byKey.find(std::string(key));
    return it == m_byKey.end() ? nullptr : it->second.parent.get();
}

const std::string& WorldIndex::OriginalTag(std::string_view key) const {
    auto it = m_byKey.find(std::string(key));
    return it == m_byKey.end() ? kNoKey : it->second.tag;
}

// Only the object changes: the parent and tag stay as Rebuild noted them. An unknown key is
// ignored.
void WorldIndex::Rebind(const std::string& key, SceneObject& o) {
    auto it = m_byKey.find(key);
    if (it == m_byKey.end()) return;
    it->second.object = &o;
    m_keyOf[&o] = key;
}

std::vector<std::string> WorldIndex::RemovedKeys() const {
    std::vector<std::string> out;
    for (const std::string& k : m_order) {
        const Entry& e = m_byKey.at(k);
        if (e.object) continue;
        // Only the topmost of what went: the parts below a removed object go with it.
        Transform* p = e.parent.get();
        // A Ref that is empty but still has an identity had a parent that is now destroyed, while
        // a root never had one. If Car and Car/Wheel are both gone, only Car is listed.
        bool parentGone = !p && e.parent.identity() != nullptr;
        if (!parentGone) out.push_back(k);
    }
    return out;
}

bool WorldIndex::IsEntityTemplate(const std::string& path) {
    // Templates come from the resource folder only: a path from a save file reaches nothing else.
    if (path.rfind("resources/", 0) != 0 || path.find("..") != std::string::npos || path.find('\\') != std::string::npos)
        return false;
    auto it = m_entityTemplates.find(path);
    if (it != m_entityTemplates.end()) return it->second;
    bool entity = false;
    if (auto t = m_engine.assets().Load<Template>(path)) {
        const std::string& tag = t->root().tag();
        entity = tag == "Physics" || tag == "Balloon" || tag == "Player";
    }
    // A template that did not load is remembered as false too, so it is not tried again.
    m_entityTemplates[path] = entity;
    return entity;
}

bool WorldIndex::IsUnit(const SceneObject& o) {
    return !KeyOf(o).empty() || IsEntityTemplate(o.templatePath());
}

bool WorldIndex::IsMachinery(const SceneObject& o) {
    return !o.templatePath().empty() && KeyOf(o).empty() && !IsEntityTemplate(o.templatePath());
}

SceneObject* WorldIndex::UnitOf(SceneObject& o) {
    for (SceneObject* s = &o; s; s = s->transform().parent() ? &s->transform().parent()->object() : nullptr) {
        if (IsUnit(*s)) return s;
        if (IsMachinery(*s)) return nullptr;
    }
    return nullptr;
}

// The top flag keeps the unit from being listed as attached to itself. Another unit ends the
// descent, so what hangs on that one is found by asking it instead.
void WorldIndex::CollectParts(SceneObject& o, std::vector<SceneObject*>* parts, std::vector<SceneObject*>* attached,
                              bool top) {
    if (!o.IsAlive()) return;
    if (!top) {
        if (IsUnit(o)) {
            if (attached) attached->push_back(&o);
            return;
        }
        if (IsMachinery(o)) return;
    }
    if (parts) parts->push_back(&o);
    for (Transform* c : o.transform().children()) CollectParts(c->object(), parts, attached, false);
}

void WorldIndex::Parts(SceneObject& unit, std::vector<SceneObject*>& out) { CollectParts(unit, &out, nullptr, true); }

void WorldIndex::Attached(SceneObject& unit, std::vector<SceneObject*>& out) { CollectParts(unit, nullptr, &out, true); }

// The part must be the unit or lie below it; otherwise the climb runs on to the root.
std::string WorldIndex::PartPath(const SceneObject& unit, const SceneObject& part) {
    std::string path;
    for (const SceneObject* o = &part; o && o != &unit;
         o = o->transform().parent() ? &o->transform().parent()->object() : nullptr)
        path = path.empty() ? StepName(*o) : StepName(*o) + "/" + path;
    return path;
}

// An empty path gives the unit. Wheel/Tyre is followed as Wheel and then Tyre below it, and a step
// without a match gives null.
SceneObject* WorldIndex::FindPart(SceneObject& unit, std::string_view path) {
    SceneObject* at = &unit;
    while (!path.empty() && at) {
        const size_t slash = path.find('/');
        const std::string_view step = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        SceneObject* next = nullptr;
        for (Transform* c : at->transform().children())
            if (c->object().IsAlive() && StepName(c->object()) == step) {
                next = &c->object();
                break;
            }
        at = next;
    }
    return at;
}

} // namespace propyard
