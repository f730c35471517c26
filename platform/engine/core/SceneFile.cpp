/*
 * Builds scene objects from parsed JSON, dumps live objects back to JSON, and switches the engine
 * from one scene to another. Loading takes two passes over the document: the first creates objects
 * and components and records their ids, the second fills in component fields, which may refer to
 * those ids. Both passes run with callbacks held back, and the scene switch activates the new
 * roots only after the whole tree was read. Scene requests made during a frame are merely stored
 * and carried out by a later call, while the immediate variants go straight to the same loading
 * routine.
 */
#include "platform/engine/core/SceneFile.h"
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/Reflect.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace propyard {

namespace {

// Field values waiting for the second pass. The node points into the caller's document, so the
// document must stay alive and unchanged until loading ends; the path is a copy, kept for error
// messages.
struct PendingFields {
    Component* component;
    const DataValue* node;
    std::string objectPath;
};

// Loads one document. The id map, the pending fields and the list of created objects belong to
// that document, so a second one needs a new loader. The first failure stops the work and leaves
// its message in the read context.
class TreeLoader {
public:
    TreeLoader(Engine& e, Scene& s, const std::string& file) : m_engine(e), m_scene(s), m_ctx{e, file} {
        // The context holds a pointer to the map, not a copy, so ids reserved later during
        // creation are visible when fields are read.
        m_ctx.ids = &m_ids;
    }

    // On failure the roots list may be only partly filled, so cleanup has to go by created()
    // instead. A document may hold both "object" and "objects"; the single one is then created
    // first.
    bool Load(const DataValue& doc, Transform* parent, std::vector<SceneObject*>& roots) {
        if (!doc.isObject()) return m_ctx.Fail(std::string("expected an object at the top, got ") + doc.kindName());
        const DataValue* objects = doc.Find("objects");
        const DataValue* single = doc.Find("object");
        if (objects && !objects->isArray()) return m_ctx.Fail("\"objects\" must be an array");
        if (!objects && !single) return m_ctx.Fail("the file has no \"objects\"");
        std::vector<const DataValue*> nodes;
        if (single) nodes.push_back(single);
        if (objects)
            for (auto& n : objects->AsArray()) nodes.push_back(&n);
        for (const DataValue* n : nodes) {
            SceneObject* o = Create(*n, parent, "");
            if (!o) return false;
            roots.push_back(o);
        }
        // Fields are read only once the whole tree exists. A component on the first object can
        // therefore refer to id 7 even if the object with id 7 comes last in the file.
        for (auto& p : m_pending)
            if (!ReadFields(p)) return false;
        return true;
    }

    std::string error() const { return m_ctx.error; }
    const std::vector<SceneObject*>& created() const { return m_created; }

private:
    // Ties an id to its object or component. Objects and components share one number range: an
    // object with id 1 and a component with id 1 in the same file are an error. A missing id is
    // fine; the thing just can't be referred to by number.
    bool Reserve(const DataValue& node, Tracked* t) {
        const DataValue* id = node.Find("id");
        if (!id) return true;
        if (!id->isInteger()) return m_ctx.Fail("\"id\" must be a whole number");
        long long key = (long long)id->AsNumber();
        if (!m_ids.emplace(key, t).second) return m_ctx.Fail("id " + std::to_string(key) + " is used twice");
        return true;
    }

    // Creates one object, then its children by recursion, and returns null once anything fails.
    // Component fields are only queued here, not read.
    SceneObject* Create(const DataValue& node, Transform* parent, const std::string& parentPath) {
        m_ctx.field.clear();
        // Until the name is known, errors use a placeholder such as "Room/(object)".
        m_ctx.objectPath = parentPath.empty() ? "(object)" : parentPath + "/(object)";
        if (!node.isObject()) {
            m_ctx.Fail(std::string("expected an object, got ") + node.kindName());
            return nullptr;
        }
        static const char* kKeys[] = {"id", "name", "tag", "layer", "active", "position", "rotation", "scale",
                                      "components", "children", "template", "keepOnLoad"};
        // An unknown key is an error, not ignored, so a misspelled "postion" is reported with its
        // name instead of leaving the object at the origin.
        for (auto& [k, v] : node.AsObject()) {
            bool known = false;
            for (const char* kk : kKeys) known = known || k == kk;
            if (!known) {
                m_ctx.field = k;
                m_ctx.Fail("unknown key");
                return nullptr;
            }
        }
        std::string name = "Object";
        if (const DataValue* n = node.Find("name")) {
            m_ctx.field = "name";
            if (!m_ctx.Expect(*n, DataValue::Kind::String, "a string")) return nullptr;
            name = n->AsString();
        }
        std::string path = parentPath.empty() ? name : parentPath + "/" + name;
        m_ctx.objectPath = path;

        SceneObject* obj = nullptr;
        if (const DataValue* t = node.Find("template")) {
            m_ctx.field = "template";
            AssetRef<Template> tmpl;
            if (!Codec<AssetRef<Template>>::Read(*t, tmpl, m_ctx)) return nullptr;
            if (!tmpl) {
                m_ctx.Fail("a template instance needs a template");
                return nullptr;
            }
            obj = &m_scene.Instantiate(*tmpl, parent);
            // Without a name in the file the instance keeps the name it was copied with, and the
            // path follows it, so errors in its components and children name the real object.
            if (!node.Find("name")) {
                path = parentPath.empty() ? obj->name() : parentPath + "/" + obj->name();
                m_ctx.objectPath = path;
            } else {
                obj->SetName(name);
            }
        } else {
            obj = &m_scene.NewObject(name, parent);
        }
        // Recorded before the next check can fail; otherwise a duplicate id or a bad tag would
        // leave this object behind, unknown to the cleanup in LoadObjectTree.
        m_created.push_back(obj);
        if (!Reserve(node, obj)) return nullptr;

        if (const DataValue* v = node.Find("tag")) {
            m_ctx.field = "tag";
            if (!m_ctx.Expect(*v, DataValue::Kind::String, "a string")) return nullptr;
            obj->SetTag(v->AsString());
        }
        if (const DataValue* v = node.Find("layer")) {
            m_ctx.field = "layer";
            // Starts as invalid, so a number outside the range, a fraction or a value of another
            // kind falls through to the error below. For example 31 is accepted, while 32 leaves
            // -1 and fails.
            int layer = -1;
            if (v->isInteger() && v->AsNumber() >= 0 && v->AsNumber() <= 31) layer = int(v->AsNumber());
            else if (v->isString()) layer = m_engine.layers().FromName(v->AsString());
            if (layer < 0 || layer > 31) {
                m_ctx.Fail(v->isString() ? "unknown layer '" + v->AsString() + "'" : "a layer is a name or 0..31");
                return nullptr;
            }
            obj->SetLayer(layer);
        }
        Transform& tr = obj->transform();
        if (const DataValue* v = node.Find("position")) {
            m_ctx.field = "position";
            Vector3 p;
            if (!Codec<Vector3>::Read(*v, p, m_ctx)) return nullptr;
            tr.SetLocalPosition(p);
        }
        if (const DataValue* v = node.Find("rotation")) {
            m_ctx.field = "rotation";
            Quaternion q;
            if (!Codec<Quaternion>::Read(*v, q, m_ctx)) return nullptr;
            tr.SetLocalRotation(q);
        }
        if (const DataValue* v = node.Find("scale")) {
            m_ctx.field = "scale";
            Vector3 s;
            if (!Codec<Vector3>::Read(*v, s, m_ctx)) return nullptr;
            tr.SetLocalScale(s);
        }
        if (const DataValue* v = node.Find("active")) {
            m_ctx.field = "active";
            if (!m_ctx.Expect(*v, DataValue::Kind::Bool, "true or false")) return nullptr;
            obj->SetActive(v->AsBool());
        }
        if (const DataValue* v = node.Find("keepOnLoad")) {
            m_ctx.field = "keepOnLoad";
            if (!m_ctx.Expect(*v, DataValue::Kind::Bool, "true or false")) return nullptr;
            if (v->AsBool()) m_scene.KeepOnLoad(*obj);
        }
        if (const DataValue* comps = node.Find("components")) {
            m_ctx.field = "components";
            if (!m_ctx.Expect(*comps, DataValue::Kind::Array, "an array")) return nullptr;
            for (size_t i = 0; i < comps->size(); ++i) {
                const DataValue& c = (*comps)[i];
                m_ctx.field = "components[" + std::to_string(i) + "]";
                if (!m_ctx.Expect(c, DataValue::Kind::Object, "an object")) return nullptr;
                const DataValue* type = c.Find("type");
                if (!type || !type->isString()) {
                    m_ctx.Fail("a component needs \"type\"");
                    return nullptr;
                }
                const TypeInfo* info = m_engine.types().Find(type->AsString());
                m_ctx.field = type->AsString();
                if (!info || info->kind != TypeKind::Component) {
                    m_ctx.Fail("unknown component type '" + type->AsString() + "'");
                    return nullptr;
                }
                Component* comp = nullptr;
                // On a template instance an entry changes the first component of exactly this
                // type; a component of a derived type does not match. If none is found, a new one
                // is added as on a plain object.
                if (node.Find("template")) {
                    for (auto& existing : obj->components())
                        if (existing->type() == info) { comp = existing.get(); break; }
                }
                if (!comp) {
                    // An object already comes with its transform, so a second one must not be
                    // added.
                    if (info->type == typeid(Transform)) {
                        m_ctx.Fail("the transform is set by position, rotation and scale");
                        return nullptr;
                    }
                    if (!info->makeComponent) {
                        m_ctx.Fail("type '" + info->name + "' cannot be created from data");
                        return nullptr;
                    }
                    comp = &obj->AddComponent(*info);
                }
                if (!Reserve(c, comp)) return nullptr;
                if (const DataValue* en = c.Find("enabled")) {
                    if (!m_ctx.Expect(*en, DataValue::Kind::Bool, "true or false")) return nullptr;
                    comp->SetEnabled(en->AsBool());
                }
                // Queued with the address of the entry inside the document, not a copy of it.
                m_pending.push_back({comp, &c, path});
            }
        }
        if (const DataValue* kids = node.Find("children")) {
            m_ctx.field = "children";
            if (!m_ctx.Expect(*kids, DataValue::Kind::Array, "an array")) return nullptr;
            for (auto& k : kids->AsArray())
                if (!Create(k, &obj->transform(), path)) return nullptr;
        }
        return obj;
    }

    // Writes one component's values from its entry. A key that names no field is an error; fields
    // the entry leaves out keep the value they have, which on a template instance is the
    // template's.
    bool ReadFields(const PendingFields& p) {
        m_ctx.objectPath = p.objectPath;
        const TypeInfo* info = p.component->type();
        for (auto& [k, v] : p.node->AsObject()) {
            // These three were already handled when the component was created.
            if (k == "type" || k == "id" || k == "enabled") continue;
            m_ctx.field = info->name + "." + k;
            const FieldInfo* f = info->FindField(k);
            if (!f) return m_ctx.Fail("unknown field");
            // The field may be declared by a base type, and its reader expects a pointer to that
            // type, so the component is first cast to the field's owner.
            void* obj = f->owner->Cast(*p.component);
            if (!obj || !f->read(obj, v, m_ctx)) return false;
        }
        return true;
    }

    Engine& m_engine;
    Scene& m_scene;
    ReadContext m_ctx;
    std::unordered_map<long long, Tracked*> m_ids;
    std::vector<PendingFields> m_pending;
    std::vector<SceneObject*> m_created;
};

} // namespace

// Appends to roots only on success and sets the error only on failure, so a caller's earlier roots
// survive a bad file.
bool LoadObjectTree(Engine& engine, Scene& scene, const DataValue& doc, const std::string& file, Transform* parent,
                    std::vector<SceneObject*>& roots, std::string& error) {
    std::vector<SceneObject*> made;
    // Lasts until the return, so it covers creation, field reading and the discarding of a failed
    // tree alike.
    Scene::LoadScope scope(scene);
    TreeLoader loader(engine, scene, file);
    if (loader.Load(doc, parent, made)) {
        roots.insert(roots.end(), made.begin(), made.end());
        return true;
    }
    error = loader.error();
    // Nothing of a bad file remains: drop the topmost objects it made (with their subtrees).
    const auto& created = loader.created();
    // An object is topmost if its parent was not made by this load, which includes objects placed
    // under the caller's parent. With a Room holding a Lamp, only Room is listed, since Lamp goes
    // with its subtree. The list is complete before anything is discarded, because finding it
    // reads the parents of objects that are about to go.
    std::vector<SceneObject*> tops;
    for (SceneObject* o : created) {
        Transform* p = o->transform().parent();
        if (!p || std::find(created.begin(), created.end(), &p->object()) == created.end()) tops.push_back(o);
    }
    for (SceneObject* o : tops) scene.DiscardLoaded(*o);
    return false;
}

// ---------------------------------------------------------------- dumps

DataValue DumpObject(const SceneObject& o) {
    // The result is for inspection and can't be loaded again: position and rotation are in world
    // space, and a key such as "path" would be refused by the loader.
    DataValue d = DataValue::MakeObject();
    d["path"] = o.Path();
    d["tag"] = o.tag();
    d["layer"] = o.layer();
    d["active"] = o.activeSelf();
    d["activeInHierarchy"] = o.activeInHierarchy();
    d["position"] = Codec<Vector3>::Write(o.transform().position());
    d["rotation"] = Codec<Vector3>::Write(o.transform().eulerAngles());
    d["localScale"] = Codec<Vector3>::Write(o.transform().localScale());
    DataValue comps = DataValue::MakeArray();
    // Starts at 1 because the transform, in the first slot, is already written above as position,
    // rotation and scale.
    for (size_t i = 1; i < o.components().size(); ++i) {
        const Component& c = *o.components()[i];
        if (!c.IsAlive()) continue;
        DataValue cd = DataValue::MakeObject();
        cd["type"] = std::string(c.typeName());
        cd["enabled"] = c.enabled();
        if (const TypeInfo* t = c.type()) {
            DataValue fields = DataValue::MakeObject();
            for (const FieldInfo* f : t->AllFields()) {
                // The cast drops const only because Cast takes a mutable component; the field
                // writer gets a const pointer.
                const void* obj = f->owner->Cast(const_cast<Component&>(c));
                if (obj) fields[f->name] = f->write(obj);
            }
            cd["fields"] = std::move(fields);
        }
        comps.Push(std::move(cd));
    }
    d["components"] = std::move(comps);
    return d;
}

DataValue DumpScene(const Scene& scene) {
    DataValue d = DataValue::MakeObject();
    d["scene"] = scene.name();
    d["buildIndex"] = scene.buildIndex();
    d["frame"] = scene.engine().time().frameCount();
    d["time"] = scene.engine().time().time();
    DataValue objs = DataValue::MakeArray();
    // Hierarchy order: each root followed by its subtree.
    std::vector<const SceneObject*> stack;
    auto roots = scene.RootObjects();
    // Pushed in reverse so that the first root is popped first. With roots A and B, and C and D
    // under A, the output is A, C, D, B.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(*it);
    while (!stack.empty()) {
        const SceneObject* o = stack.back();
        stack.pop_back();
        objs.Push(DumpObject(*o));
        auto& kids = o->transform().children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if ((*it)->object().IsAlive()) stack.push_back(&(*it)->object());
    }
    d["objects"] = std::move(objs);
    return d;
}

// ---------------------------------------------------------------- scene manager

SceneManager::SceneManager(Engine& engine) : m_engine(engine) {}

// The new list is collected aside and moved in at the end, so any failure leaves the previous
// build list in place.
bool SceneManager::LoadBuildList(std::string& error) {
    std::string file = m_engine.assets().FilePath("buildlist", "json"), text;
    if (!ReadTextFile(file, text, error)) return false;
    std::string perr;
    DataValue doc = DataValue::Parse(text, perr);
    if (!perr.empty()) {
        error = file + ": " + perr;
        return false;
    }
    const DataValue* scenes = doc.Find("scenes");
    if (!scenes || !scenes->isArray()) {
        error = file + ": expected {\"scenes\": [\"scenes/...\", ...]}";
        return false;
    }
    std::vector<std::string> list;
    for (size_t i = 0; i < scenes->size(); ++i) {
        if (!(*scenes)[i].isString()) {
            error = file + ": scene " + std::to_string(i) + " is not a path";
            return false;
        }
        list.push_back((*scenes)[i].AsString());
    }
    m_buildList = std::move(list);
    return true;
}

// Matches the full path or the part after the last slash, nothing in between: "scenes/lab" is
// found by "scenes/lab" or "lab". If two paths end in the same name, the earlier one wins.
int SceneManager::IndexOf(std::string_view nameOrPath) const {
    for (size_t i = 0; i < m_buildList.size(); ++i) {
        const std::string& p = m_buildList[i];
        std::string_view base = p;
        if (auto s = base.rfind('/'); s != std::string_view::npos) base = base.substr(s + 1);
        if (p == nameOrPath || base == nameOrPath) return int(i);
    }
    return -1;
}

// Only stores the request. A later valid request in the same frame replaces it, while an index out
// of range is logged and leaves an earlier request standing.
void SceneManager::LoadScene(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= sceneCount()) {
        m_engine.log().Error("no scene with build index " + std::to_string(buildIndex) + " (the build list has " +
                             std::to_string(sceneCount()) + ")");
        return;
    }
    m_pending = Pending{buildIndex, m_buildList[size_t(buildIndex)]};
}

void SceneManager::LoadScene(std::string_view nameOrPath) {
    int i = IndexOf(nameOrPath);
    if (i >= 0) LoadScene(i);
    else m_pending = Pending{-1, std::string(nameOrPath)};
}

bool SceneManager::LoadSceneNow(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= sceneCount()) {
        m_engine.log().Error("no scene with build index " + std::to_string(buildIndex));
        return false;
    }
    return LoadPath(m_buildList[size_t(buildIndex)], buildIndex);
}

bool SceneManager::LoadSceneNow(std::string_view nameOrPath) {
    int i = IndexOf(nameOrPath);
    if (i >= 0) return LoadSceneNow(i);
    std::string path(nameOrPath);
    if (path.find('/') == std::string::npos) path = "scenes/" + path;
    return LoadPath(path, -1);
}

// The request is copied and cleared before loading, because callbacks run during the load may ask
// for another scene. Clearing afterwards would lose that new request.
void SceneManager::ProcessPending() {
    if (!m_pending) return;
    Pending p = *m_pending;
    m_pending.reset();
    LoadPath(p.path, p.index);
}

// The file is read and parsed before anything is unloaded, so a missing or malformed file leaves
// the current scene running. An error in the objects themselves shows up only after the old scene
// is gone; then just the kept objects remain and the active index is -1.
bool SceneManager::LoadPath(const std::string& path, int index) {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    auto progress = [&](float f, std::string_view stage) {
        // Only loads that take more than a moment show progress.
        if (onProgress && Clock::now() - start > std::chrono::milliseconds(100)) onProgress(f, stage);
    };
    std::string file = m_engine.assets().FilePath(path, "json"), text, error;
    if (!ReadTextFile(file, text, error)) {
        m_engine.log().Error("cannot load scene: " + error);
        return false;
    }
    DataValue doc = DataValue::Parse(text, error);
    if (!error.empty()) {
        m_engine.log().Error("cannot load scene: " + file + ": " + error);
        return false;
    }
    progress(0.1f, "unloading");
    // A scene loaded by path has index -1, so the name is checked too; on the very first load
    // neither is set and no event is sent. Listeners and modules are told while the old objects
    // still exist.
    if (m_active >= 0 || !m_engine.scene().name().empty()) m_engine.sceneUnloading.Invoke(m_active);
    for (auto& m : m_engine.modules()) m->SceneUnloading();
    Scene& scene = m_engine.scene();
    scene.UnloadAll(true);
    progress(0.2f, "creating objects");
    std::vector<SceneObject*> roots;
    if (!LoadObjectTree(m_engine, scene, doc, file, nullptr, roots, error)) {
        m_engine.log().Error("cannot load scene: " + error);
        m_active = -1;
        return false;
    }
    // The document's own name wins; otherwise "scenes/lab" becomes "lab".
    std::string name = path;
    if (const DataValue* n = doc.Find("name"); n && n->isString()) name = n->AsString();
    else if (auto s = name.rfind('/'); s != std::string::npos) name = name.substr(s + 1);
    // Name, index and settings are set before activation, so callbacks of the new objects already
    // see the new scene. A file without settings clears those of the previous scene.
    scene.SetLoadedScene(name, index);
    scene.SetSettings(doc.Find("settings") ? *doc.Find("settings") : DataValue());
    m_active = index;
    progress(0.6f, "starting objects");
    // Activating one root runs callbacks that may destroy another root. The references then read
    // none and the loop skips it, where plain pointers would still lead to it.
    std::vector<Ref<SceneObject>> rootRefs(roots.begin(), roots.end());
    for (auto& r : rootRefs)
        if (r) scene.ActivateLoaded(*r);
    progress(0.8f, "preparing the world");
    // Modules hear of the new scene after its objects were activated, and the sceneLoaded
    // listeners after the modules.
    for (auto& m : m_engine.modules()) m->SceneLoaded();
    progress(1.0f, "done");
    m_engine.sceneLoaded.Invoke(index);
    return true;
}

} // namespace propyard
