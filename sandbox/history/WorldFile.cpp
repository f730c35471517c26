/*
 * Turns a running scene into a JSON document and puts such a document back onto a fresh load of
 * the scene. Capture walks the hierarchy from the roots and writes one numbered record for each
 * object worth saving, with parts named by path and other objects by id or scene key. WorldText
 * lays the document out line by line, and ParseWorld reads it back, falling back to Salvage when
 * the whole does not parse. Apply then works in two passes, first placing objects and removing
 * what had gone, then setting state, because joints can refer to objects placed later. One
 * WorldReport is passed through parsing and applying and collects what was left out.
 */
#include "sandbox/history/WorldFile.h"

#include <ctime>
#include <unordered_map>
#include <unordered_set>
#include "platform/engine/character/Character.h"
#include "platform/engine/nav/NavMeshAgent.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/ui/Slider.h"
#include "sandbox/history/WorldIndex.h"
#include "sandbox/history/WorldState.h"
#include "sandbox/platforms/MovingAction.h"
#include "sandbox/sliders/TimeScaleSlider.h"

namespace propyard {

namespace {

// Null for an object at the top of the scene, which has no parent transform.
SceneObject* ParentObject(const SceneObject& o) {
    Transform* p = o.transform().parent();
    return p ? &p->object() : nullptr;
}

// Gives minutes but no seconds or time zone, as in "2026-12-25 18:04". That is 16 characters and a
// terminator, well inside the 32-byte buffer. localtime_r fills the caller's own tm instead of a
// shared static one.
std::string LocalTime() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

// Every joint of a unit's parts: (part path, joint), in part order.
std::vector<std::pair<std::string, Joint*>> JointsOf(SceneObject& unit, const std::vector<SceneObject*>& parts) {
    // Joints carry no name of their own, so this order is what identifies them: a part's second
    // joint in the save is matched to its second joint on load. Changing the order here would
    // connect saved joints to the wrong ones.
    std::vector<std::pair<std::string, Joint*>> out;
    for (SceneObject* p : parts)
        for (Joint* j : p->GetComponents<Joint>()) out.emplace_back(WorldIndex::PartPath(unit, *p), j);
    return out;
}

// --------------------------------------------------------------- capture

class Capture {
public:
    Capture(Engine& e, WorldIndex& index) : m_engine(e), m_index(index) {}

    DataValue Run(const std::string& name) {
        // The walk has to finish before the header is built, since the header's object count is
        // the number of records it made.
        for (SceneObject* root : m_engine.scene().RootObjects()) Walk(*root);
        DataValue header = DataValue::MakeObject();
        header["scene"] = m_engine.scene().name();
        header["name"] = name;
        header["savedAt"] = LocalTime();
        header["objects"] = int(m_records.size());
        DataValue world = DataValue::MakeObject();
        world["timeScale"] = Num(m_engine.time().timeScale());
        DataValue removed = DataValue::MakeArray();
        for (const std::string& k : m_index.RemovedKeys()) removed.Push(k);
        DataValue doc = DataValue::MakeObject();
        doc["format"] = kWorldFormat;
        doc["version"] = kWorldVersion;
        doc["header"] = std::move(header);
        doc["world"] = std::move(world);
        doc["removed"] = std::move(removed);
        DataValue objects = DataValue::MakeArray();
        // The records are moved out, so a Capture is good for one Run; CaptureWorld makes a new
        // one each time.
        for (auto& r : m_records) objects.Push(std::move(r));
        doc["objects"] = std::move(objects);
        return doc;
    }

private:
    void Walk(SceneObject& o) {
        if (!o.IsAlive()) return;
        // An empty key means that the index does not know the object as one of the scene's own,
        // and its template path then decides. A keyed object that has not changed gets no record,
        // but its children are still walked. An object with neither key nor template is passed
        // through the same way.
        const std::string& key = m_index.KeyOf(o);
        if (!key.empty()) {
            if (Interesting(o, key)) Record(o, &key);
        } else if (m_index.IsEntityTemplate(o.templatePath())) {
            Record(o, nullptr);
        } else if (!o.templatePath().empty()) {
            return; // the machinery of a component (weapons, effects): made again by it
        }
        for (Transform* c : o.transform().children()) Walk(c->object());
    }

    // A scene object is saved when it can have changed: it moves or has state, or it was moved
    // elsewhere in the hierarchy or retagged.
    bool Interesting(SceneObject& o, const std::string& key) {
        // These three can move an object while the game runs, so their owner is saved without
        // comparing its pose with the original.
        if (o.GetComponent<Rigidbody>() || o.GetComponent<CharacterController>() || o.GetComponent<NavMeshAgent>())
            return true;
        for (auto& c : o.components())
            if (HasComponentState(*c)) return true;
        return o.transform().parent() != m_index.OriginalParent(key) || o.tag() != m_index.OriginalTag(key);
    }

    DataValue RefTo(SceneObject& target) {
        // A reference names the unit that owns the target, plus a path when the target is a part
        // inside it, for example {"id": 3, "path": "..."}. The id is used when the unit has a
        // record by now; a scene object without one is named by its key, which Apply looks up in
        // the index. A null value comes back when neither is possible.
        SceneObject* unit = m_index.UnitOf(target);
        DataValue r = DataValue::MakeObject();
        if (!unit) return {};
        if (auto it = m_ids.find(unit); it != m_ids.end()) {
            r["id"] = it->second;
        } else if (const std::string& k = m_index.KeyOf(*unit); !k.empty()) {
            r["scene"] = k;
        } else {
            return {};
        }
        if (unit != &target) r["path"] = WorldIndex::PartPath(*unit, target);
        return r;
    }

    void Record(SceneObject& o, const std::string* key) {
        // Ids count from 1 in record order: with four records made, the next gets id 5. The id is
        // entered in m_ids before the joints are written, so a joint between two parts of this
        // same object can refer to it.
        const int id = int(m_records.size()) + 1;
        m_ids[&o] = id;
        DataValue r = DataValue::MakeObject();
        r["id"] = id;
        std::shared_ptr<Template> proto;
        if (key) {
            r["scene"] = *key;
        } else {
            r["template"] = o.templatePath();
            proto = m_engine.assets().Load<Template>(o.templatePath());
            // Name, tag and scale are written for a template object just where they differ from
            // the template's root, so a member that is absent means the template's value. When the
            // template cannot be loaded there is nothing to compare with and all three are left
            // out.
            if (proto && proto->root().name() != o.name()) r["name"] = o.name();
        }
        const std::string& originalTag = key ? m_index.OriginalTag(*key) : (proto ? proto->root().tag() : o.tag());
        if (o.tag() != originalTag) r["tag"] = o.tag();
        Transform& t = o.transform();
        SceneObject* parent = ParentObject(o);
        // An object from a template names its parent whenever it has one, while a scene object
        // does so just when it hangs somewhere else than in the original scene. On load an absent
        // "parent" leaves a scene object where it is, and a null one moves it to the top. The two
        // must stay distinct.
        const bool moved = key && t.parent() != m_index.OriginalParent(*key);
        if (parent && (!key || moved)) {
            DataValue ref = RefTo(*parent);
            if (!ref.isNull()) r["parent"] = std::move(ref);
        } else if (moved) {
            r["parent"] = DataValue(); // taken out of its group to the top
        }
        // The pose is local to the parent, so it is right on load only once the object hangs from
        // the same parent.
        r["position"] = Vec(t.localPosition());
        r["rotation"] = Quat(t.localRotation());
        const Vector3 defaultScale = proto ? proto->root().transform().localScale() : t.localScale();
        if (t.localScale() != defaultScale) r["scale"] = Vec(t.localScale());
        if (!o.activeSelf()) r["active"] = false;

        std::vector<SceneObject*> parts;
        m_index.Parts(o, parts);
        DataValue bodies = DataValue::MakeArray(), states = DataValue::MakeArray();
        // Every body and joint of the parts must be listed here, even one with nothing special to
        // say, because RemoveWhatWentAway destroys those whose part path is missing from the
        // record. An entry without "path" means the object itself.
        for (SceneObject* p : parts) {
            const std::string path = WorldIndex::PartPath(o, *p);
            if (Rigidbody* b = p->GetComponent<Rigidbody>()) {
                // The mode handed to Write as the default is that of the same part in the
                // template, or Discrete for a scene object and for a part or body the template
                // does not have.
                CollisionDetectionMode def = CollisionDetectionMode::Discrete;
                if (proto)
                    if (SceneObject* pp = WorldIndex::FindPart(proto->root(), path))
                        if (Rigidbody* pb = pp->GetComponent<Rigidbody>()) def = pb->collisionDetectionMode();
                DataValue bd = BodyState::Of(*b).Write(p != &o, def);
                if (!path.empty()) bd["path"] = path;
                bodies.Push(std::move(bd));
            }
            for (auto& c : p->components()) {
                if (!HasComponentState(*c)) continue;
                DataValue s = SaveComponentState(*c);
                if (!path.empty()) s["path"] = path;
                states.Push(std::move(s));
            }
        }
        if (bodies.size()) r["bodies"] = std::move(bodies);
        DataValue joints = DataValue::MakeArray();
        for (auto& [path, j] : JointsOf(o, parts)) {
            DataValue jd = DataValue::MakeObject();
            if (!path.empty()) jd["path"] = path;
            Rigidbody* other = j->connectedBody.get();
            // A null "connected" stands for a joint held to the world. The entry is still pushed,
            // both to keep the joint from being removed on load and to keep the count of joints on
            // its part right.
            jd["connected"] = other ? RefTo(other->object()) : DataValue();
            joints.Push(std::move(jd));
        }
        if (joints.size()) r["joints"] = std::move(joints);
        if (states.size()) r["state"] = std::move(states);
        m_records.push_back(std::move(r));
    }

    Engine& m_engine;
    WorldIndex& m_index;
    // Filled as the records are made. A parent is walked before its children, so a recorded parent
    // has its id by the time a child refers to it.
    std::unordered_map<const SceneObject*, int> m_ids;
    std::vector<DataValue> m_records;
};

// --------------------------------------------------------------- apply

class Apply {
public:
    Apply(Engine& e, WorldIndex& index, WorldReport& report) : m_engine(e), m_index(index), m_report(report) {}

    void Run(const DataValue& doc, bool runStarts) {
        const DataValue* objects = doc.Find("objects");
        if (objects && !objects->isArray()) Skip("\"objects\" is not a list: no objects loaded");
        // Pointers into the document's own array, not copies; the document must stay alive and
        // unchanged until Run returns.
        std::vector<const DataValue*> records;
        if (objects && objects->isArray())
            for (const DataValue& r : objects->AsArray()) records.push_back(&r);
        if (records.size() > kMaxObjects) {
            Skip("the save holds " + std::to_string(records.size()) + " objects; the first " +
                 std::to_string(kMaxObjects) + " are loaded");
            // The records past the limit are dropped before any is placed. With 20005 records the
            // last 5 are gone, and what refers to one of them by id will not resolve.
            records.resize(kMaxObjects);
        }

        // Placing: what goes where, what is made, what has gone.
        std::vector<Placed> placed;
        // Placing follows the order of the file, since a record's parent is looked up by id among
        // those already placed. A record that cannot be placed costs itself and those hanging from
        // it by id, not the rest of the load.
        for (size_t i = 0; i < records.size(); ++i)
            if (auto p = Place(*records[i], i)) placed.push_back(*p);
        if (const DataValue* removed = doc.Find("removed")) {
            if (!removed->isArray()) Skip("\"removed\" is not a list: nothing removed");
            else
                for (const DataValue& k : removed->AsArray()) {
                    if (!k.isString()) {
                        Skip("a removed object is not named by a string");
                        continue;
                    }
                    // Removal comes after placing, so an object that a record takes out of a
                    // removed group has left it by now. A key that the index knows but finds no
                    // object for is already gone and is not reported.
                    if (SceneObject* o = m_index.Find(k.AsString())) m_engine.scene().Destroy(*o);
                    else if (!m_index.Known(k.AsString()))
                        Skip("removed object '" + k.AsString() + "': not in this scene");
                }
        }
        // Starts run when everything is placed and before any state is set, so that what a
        // component sets up in its start is overwritten by the saved values and not the other way
        // round.
        if (runStarts) m_engine.scene().RunStarts();

        // Then the state of what is there.
        for (Placed& p : placed) SetState(p);
        if (const DataValue* world = doc.Find("world"); world && world->isObject()) {
            float scale;
            if (const DataValue* s = world->Find("timeScale")) {
                if (ReadNum(s, scale) && scale >= 0 && scale <= 100) {
                    m_engine.time().SetTimeScale(scale);
                    // The sliders are moved to match without notifying, as the scale itself has
                    // just been set.
                    for (TimeScaleSlider* ts : m_engine.scene().FindObjectsOfType<TimeScaleSlider>())
                        if (Slider* sl = ts->GetComponent<Slider>()) sl->SetValueWithoutNotify(scale);
                } else {
                    Skip("the time scale is not a number from 0 to 100");
                }
            }
        }
        // The poses were written through transforms, so the physics world, when the engine has
        // one, is brought into line with them at the end.
        if (auto* physics = m_engine.module<PhysicsWorld>()) physics->SyncTransforms();
        m_report.ok = true;
        // Counts the records that were placed, including one whose object went away before its
        // state could be set. Such a record also appears among the skipped.
        m_report.objects = int(placed.size());
    }

private:
    struct Placed {
        const DataValue* record;
        // A Ref and not a pointer, because the removals and the starts run between placing an
        // object and setting its state, and either can destroy it. SetState checks for that.
        Ref<SceneObject> object;
        // True for one of the scene's own objects, false for one made from a template. SetState
        // reads scale, and complains about a bad pose, just for the former; a template object had
        // both dealt with in Place.
        bool scene;
        std::string what;
    };

    void Skip(std::string why) { m_report.skipped.push_back(std::move(why)); }

    // The object a reference names: {"id": n} of this save or {"scene": key}, with a part "path".
    SceneObject* Resolve(const DataValue& ref, bool& ok) {
        // Null is a valid answer here: a null reference gives nullptr with ok true, meaning
        // "attached to nothing". Callers must test ok, not the pointer, to tell that from a
        // reference that leads nowhere.
        ok = true;
        if (ref.isNull()) return nullptr;
        SceneObject* unit = nullptr;
        if (!ref.isObject()) {
            ok = false;
            return nullptr;
        }
        // The id wins when a reference holds both. It is found only if its record has been placed:
        // during placing that means an earlier record, while SetState can reach all of them.
        if (const DataValue* id = ref.Find("id"); id && id->isInteger()) {
            auto it = m_byId.find((long long)id->AsNumber());
            unit = it == m_byId.end() ? nullptr : it->second.get();
        } else if (const DataValue* k = ref.Find("scene"); k && k->isString()) {
            unit = m_index.Find(k->AsString());
        }
        if (!unit) {
            ok = false;
            return nullptr;
        }
        if (const DataValue* p = ref.Find("path")) {
            if (!p->isString()) {
                ok = false;
                return nullptr;
            }
            SceneObject* part = WorldIndex::FindPart(*unit, p->AsString());
            ok = part != nullptr;
            return part;
        }
        return unit;
    }

    std::optional<Placed> Place(const DataValue& r, size_t index) {
        std::string what = "object " + std::to_string(index + 1);
        if (!r.isObject()) {
            Skip(what + ": not an object");
            return std::nullopt;
        }
        const DataValue* id = r.Find("id");
        const DataValue* key = r.Find("scene");
        const DataValue* tmpl = r.Find("template");
        // References depend on ids being unique, so a record without an integer id, or with one
        // already taken, is refused. An id counts as taken once its record has been placed.
        if (!id || !id->isInteger() || m_byId.count((long long)id->AsNumber())) {
            Skip(what + ": no id of its own");
            return std::nullopt;
        }
        const long long myId = (long long)id->AsNumber();
        if (key && key->isString()) what = "'" + key->AsString() + "'";
        else if (tmpl && tmpl->isString()) what += " (" + tmpl->AsString() + ")";

        // Where it hangs.
        SceneObject* parent = nullptr;
        const DataValue* parentRef = r.Find("parent");
        // A parent that cannot be found drops the record instead of putting the object at the top,
        // since its pose is local to that parent and would land it elsewhere.
        if (parentRef) {
            bool ok;
            parent = Resolve(*parentRef, ok);
            if (!ok) {
                Skip(what + ": what it was attached to is not there");
                return std::nullopt;
            }
        }
        Vector3 position, scale;
        Quaternion rotation = Quaternion::identity();
        // Required for a template object, which has no other place to be. A scene object can do
        // without: it keeps the pose the scene gave it, and SetState reports a pose that is
        // present but not valid.
        const bool hasPose = ReadPosition(r.Find("position"), position) && ReadQuat(r.Find("rotation"), rotation);
        const bool hasScale = ReadScale(r.Find("scale"), scale);

        SceneObject* o = nullptr;
        bool scene = false;
        if (key) {
            if (!key->isString()) {
                Skip(what + ": its scene name is not a string");
                return std::nullopt;
            }
            o = m_index.Find(key->AsString());
            if (!o) {
                Skip(what + ": not in this scene");
                return std::nullopt;
            }
            scene = true;
            if (parentRef) {
                Transform* pt = parent ? &parent->transform() : nullptr;
                // Hanging an object from its own descendant would close a loop in the hierarchy.
                if (pt && pt->IsChildOf(o->transform())) {
                    Skip(what + ": cannot be attached below itself");
                    return std::nullopt;
                }
                if (o->transform().parent() != pt) o->transform().SetParent(pt, false);
            }
        } else if (tmpl && tmpl->isString()) {
            std::string error;
            // The template must be one the index counts as an entity, the same test Walk uses when
            // saving, so a save cannot bring in weapons, effects and the like by themselves. The
            // message then tells a file that exists but is of the wrong kind from one that does
            // not exist.
            auto t = m_index.IsEntityTemplate(tmpl->AsString())
                         ? m_engine.assets().Load<Template>(tmpl->AsString(), &error)
                         : nullptr;
            if (!t) {
                Skip(what + ": " + (m_engine.assets().FileExists(tmpl->AsString(), "json")
                                        ? std::string("not a template of world objects")
                                        : "unknown template"));
                return std::nullopt;
            }
            if (!hasPose) {
                Skip(what + ": no position and rotation");
                return std::nullopt;
            }
            Transform* pt = parent ? &parent->transform() : nullptr;
            {
                // The pose is set while the load scope is open, and the object is activated after
                // it closes, so its components become active at the saved place and not at the
                // template's.
                Scene::LoadScope scope(m_engine.scene());
                o = &m_engine.scene().Instantiate(*t, pt);
                o->transform().SetLocalPosition(position);
                o->transform().SetLocalRotation(rotation);
                if (hasScale) o->transform().SetLocalScale(scale);
            }
            m_engine.scene().ActivateLoaded(*o);
            if (const DataValue* n = r.Find("name"); n && n->isString()) o->SetName(n->AsString());
            // It had its push when it was first made.
            std::vector<SceneObject*> parts;
            m_index.Parts(*o, parts);
            // This has to happen before Run starts the components; afterwards the one-time action
            // would already have been carried out.
            for (SceneObject* p : parts)
                for (auto& c : p->components())
                    if (c->IsAlive() && ActsOnceAtStart(*c)) m_engine.scene().Destroy(*c);
        } else {
            Skip(what + ": neither a scene object nor a template");
            return std::nullopt;
        }
        // Entered last, when nothing can refuse the record any more, so that no reference leads to
        // an object that was not placed.
        m_byId[myId] = o;
        if (const DataValue* tag = r.Find("tag"); tag && tag->isString()) o->SetTag(tag->AsString());
        if (const DataValue* a = r.Find("active"); a && a->isBool()) o->SetActive(a->AsBool());
        RemoveWhatWentAway(*o, r);
        return Placed{&r, o, scene, what};
    }

    // Bodies and joints of the parts that the save does not list had gone (a welded prop's body, a
    // broken joint).
    void RemoveWhatWentAway(SceneObject& o, const DataValue& r) {
        std::unordered_set<std::string> bodyPaths, jointPaths;
        auto paths = [](const DataValue* list, std::unordered_set<std::string>& out) {
            if (!list || !list->isArray()) return;
            for (const DataValue& e : list->AsArray()) {
                const DataValue* p = e.isObject() ? e.Find("path") : nullptr;
                // An entry without a path stands for the object itself and is entered as the empty
                // string, which matches how Record leaves an empty path out. A record with no
                // "bodies" list gives an empty set, and all the bodies of its parts are destroyed.
                out.insert(p && p->isString() ? p->AsString() : std::string());
            }
        };
        paths(r.Find("bodies"), bodyPaths);
        paths(r.Find("joints"), jointPaths);
        std::vector<SceneObject*> parts;
        m_index.Parts(o, parts);
        for (SceneObject* p : parts) {
            const std::string path = WorldIndex::PartPath(o, *p);
            if (Rigidbody* b = p->GetComponent<Rigidbody>(); b && !bodyPaths.count(path)) m_engine.scene().Destroy(*b);
            // Joints are dropped by part, not one by one: if the save lists any joint on a part,
            // all the joints there stay.
            if (!jointPaths.count(path))
                for (Joint* j : p->GetComponents<Joint>()) m_engine.scene().Destroy(*j);
        }
    }

    void SetState(Placed& p) {
        SceneObject* o = p.object.get();
        if (!o) {
            Skip(p.what + ": went away while the world was being made");
            return;
        }
        const DataValue& r = *p.record;
        Vector3 position;
        Quaternion rotation;
        // Template objects got this pose in Place too, but starts have run since and may have
        // moved them.
        if (ReadPosition(r.Find("position"), position) && ReadQuat(r.Find("rotation"), rotation)) {
            o->transform().SetLocalPosition(position);
            o->transform().SetLocalRotation(rotation);
        } else if (p.scene && (r.Find("position") || r.Find("rotation"))) {
            Skip(p.what + ": its position or rotation is not valid");
        }
        if (Vector3 s; p.scene && ReadScale(r.Find("scale"), s)) o->transform().SetLocalScale(s);

        if (const DataValue* bodies = r.Find("bodies"); bodies && bodies->isArray()) {
            for (const DataValue& b : bodies->AsArray()) {
                const DataValue* path = b.isObject() ? b.Find("path") : nullptr;
                SceneObject* part = WorldIndex::FindPart(*o, path && path->isString() ? path->AsString() : "");
                Rigidbody* body = part ? part->GetComponent<Rigidbody>() : nullptr;
                if (!body) {
                    Skip(p.what + ": has no body " + (path ? "'" + path->AsString() + "'" : "of its own"));
                    continue;
                }
                // Begins with the body's present state, so what Read does not set stays as it is.
                // The state is applied even when Read reports a problem, which then costs a line
                // in the report and not the whole body.
                BodyState s = BodyState::Of(*body);
                std::string problem;
                if (!s.Read(b, problem)) Skip(p.what + ": " + problem);
                s.ApplyTo(*body, part != o);
            }
        }
        if (const DataValue* joints = r.Find("joints"); joints && joints->isArray()) {
            std::unordered_map<std::string, size_t> seen;
            for (const DataValue& j : joints->AsArray()) {
                if (!j.isObject()) continue;
                const DataValue* path = j.Find("path");
                const std::string pp = path && path->isString() ? path->AsString() : "";
                SceneObject* part = WorldIndex::FindPart(*o, pp);
                std::vector<Joint*> list = part ? part->GetComponents<Joint>() : std::vector<Joint*>{};
                // Counts the entries seen for each part path and picks the joint by that number.
                // Two entries for the same path take joints 0 and 1; a third, on a part with two
                // joints, is reported and skipped. Entries for another path count from 0 again.
                const size_t k = seen[pp]++;
                if (k >= list.size()) {
                    Skip(p.what + ": has no joint " + (pp.empty() ? "of its own" : "'" + pp + "'"));
                    continue;
                }
                bool ok = true;
                SceneObject* target = j.Find("connected") ? Resolve(*j.Find("connected"), ok) : nullptr;
                Rigidbody* other = target ? target->GetComponent<Rigidbody>() : nullptr;
                // Two failures are meant here: the reference leads nowhere, or it leads to an
                // object without a body. A null "connected" is neither, and the joint is held to
                // the world without a report.
                if (!ok || (target && !other)) {
                    Skip(p.what + ": the body its joint held is not there; the joint holds to the world");
                    other = nullptr;
                }
                list[k]->SetConnectedBody(other);
            }
        }
        // Set once a saved state has found a MovingAction to go to. If it is still false after the
        // list, or there is no list, the object's own MovingAction is destroyed.
        bool platformSaved = false;
        if (const DataValue* states = r.Find("state"); states && states->isArray()) {
            for (const DataValue& s : states->AsArray()) {
                const DataValue* type = s.isObject() ? s.Find("type") : nullptr;
                const DataValue* path = s.isObject() ? s.Find("path") : nullptr;
                SceneObject* part = WorldIndex::FindPart(*o, path && path->isString() ? path->AsString() : "");
                Component* target = nullptr;
                if (part && type && type->isString())
                    for (auto& c : part->components())
                        if (c->IsAlive() && c->typeName() == type->AsString() && HasComponentState(*c)) {
                            target = c.get();
                            break;
                        }
                if (!target) {
                    Skip(p.what + ": no " + (type && type->isString() ? type->AsString() : "component") + " to take its state");
                    continue;
                }
                platformSaved |= dynamic_cast<MovingAction*>(target) != nullptr;
                std::string problem;
                if (!LoadComponentState(*target, s, problem)) Skip(p.what + ": " + problem);
            }
        }
        // A path walked to its end removes its walker: one that the save has not is gone.
        if (!platformSaved)
            if (MovingAction* m = o->GetComponent<MovingAction>()) m_engine.scene().Destroy(*m);
    }

    Engine& m_engine;
    WorldIndex& m_index;
    WorldReport& m_report;
    std::unordered_map<long long, Ref<SceneObject>> m_byId;
};

// A carriage return is taken off at the end, so a save whose line ends were changed to CRLF still
// matches the exact comparisons in Salvage.
std::string Trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return std::string(s);
}

// A damaged save, read line by line: the header lines and every whole object line.
bool Salvage(std::string_view text, DataValue& out, WorldReport& report) {
    DataValue doc = DataValue::MakeObject();
    DataValue objects = DataValue::MakeArray();
    int bad = 0, line = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string l = Trimmed(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        at = end == std::string_view::npos ? text.size() : end + 1;
        ++line;
        // Lines that just close the layout of WorldText carry no data and are not counted as
        // damage.
        if (l.empty() || l == "]}" || l == "]" || l == "}") continue;
        // The list's comma after the line's value (its end, "]}", has a line of its own).
        if (!l.empty() && l.back() == ',') l.pop_back();
        if (!l.empty() && l.front() == '{' && l.find("\"format\"") != std::string::npos) {
            std::string e;
            // The first line opens the document's brace without closing it. After its comma is
            // dropped, {"format": "propyard-world", "version": 1 needs just the added brace to
            // parse by itself.
            DataValue first = DataValue::Parse(l + "}", e);
            if (e.empty() && first.isObject())
                for (auto& [k, v] : first.AsObject()) doc[k] = v;
            else
                ++bad;
            continue;
        }
        std::string err;
        if (!l.empty() && l.front() == '{') {
            // The list's brackets are on other lines, so each record parses alone and a broken one
            // costs only itself. Whatever referred to it is reported later by Apply.
            DataValue r = DataValue::Parse(l, err);
            if (err.empty()) objects.Push(std::move(r));
            else ++bad;
            continue;
        }
        bool known = false;
        for (const char* member : {"header", "world", "removed"}) {
            const std::string head = std::string("\"") + member + "\":";
            std::string compact = l;
            // Accepts the member with or without one space before the colon. Neither name contains
            // a colon, so the first one in the line is where the value begins.
            if (compact.rfind(head, 0) != 0 && compact.rfind(std::string("\"") + member + "\" :", 0) != 0) continue;
            known = true;
            const size_t colon = compact.find(':');
            DataValue v = DataValue::Parse(compact.substr(colon + 1), err);
            if (err.empty()) doc[member] = std::move(v);
            else ++bad;
        }
        if (!known && l.rfind("\"objects\"", 0) != 0) ++bad;
    }
    doc["objects"] = std::move(objects);
    // A lost header ends the load, as the scene is named there. A lost format line is not caught
    // here, but ReadWorldHeader then turns the document down.
    if (!doc.Find("header")) {
        report.error = "the file is damaged and its header cannot be read";
        return false;
    }
    if (bad > 0)
        report.skipped.push_back(std::to_string(bad) + (bad == 1 ? " damaged line" : " damaged lines") +
                                 " of the file could not be read");
    out = std::move(doc);
    return true;
}

} // namespace

std::string WorldReport::Summary() const {
    // A load that failed gives its error even when lines were skipped before it.
    if (!ok) return error.empty() ? "nothing was loaded" : error;
    std::string s = "loaded " + std::to_string(objects) + (objects == 1 ? " object" : " objects");
    if (!skipped.empty()) {
        // Gives the first reason and "; ..." for the others, so three skipped lines read as
        // "skipped 3: first reason; ...". Notes from ParseWorld come before those of Apply and
        // count as well.
        s += ", skipped " + std::to_string(skipped.size()) + ": " + skipped.front();
        if (skipped.size() > 1) s += "; ...";
    }
    return s;
}

DataValue CaptureWorld(Engine& engine, WorldIndex& index, const std::string& name) {
    return Capture(engine, index).Run(name);
}

std::string WorldText(const DataValue& world) {
    // Salvage depends on this layout: the format line first with its brace open, each member and
    // record on one line, and the closing "]}" by itself. Format and version are taken from the
    // constants, not from the document.
    std::string text = "{\"format\": \"" + std::string(kWorldFormat) + "\", \"version\": " +
                       std::to_string(kWorldVersion) + ",\n";
    for (const char* member : {"header", "world", "removed"})
        if (const DataValue* v = world.Find(member)) text += "\"" + std::string(member) + "\": " + v->ToJson(-1) + ",\n";
    text += "\"objects\": [\n";
    if (const DataValue* objects = world.Find("objects"); objects && objects->isArray()) {
        const size_t n = objects->size();
        // The comma follows every record but the last: of two, the first ends in ",\n" and the
        // second in "\n", which keeps the whole valid JSON.
        for (size_t i = 0; i < n; ++i) text += (*objects)[i].ToJson(-1) + (i + 1 < n ? ",\n" : "\n");
    }
    text += "]}\n";
    return text;
}

bool ParseWorld(std::string_view text, DataValue& world, WorldReport& report) {
    std::string error;
    world = DataValue::Parse(text, error);
    if (!error.empty()) {
        report.skipped.push_back("the file is damaged (" + error + "); what its whole lines hold is loaded");
        if (!Salvage(text, world, report)) return false;
    }
    WorldHeader h;
    if (!ReadWorldHeader(world, h, report.error)) return false;
    // Refuses names that read as a path to somewhere else, such as "../x" or "/x"; a slash further
    // in, as in "a/b", passes.
    if (h.scene.find("..") != std::string::npos || h.scene.find('/') == 0) {
        report.error = "the save's scene name is not a scene's";
        return false;
    }
    // A newer version is noted but not refused, since the readers pass over members they do not
    // look for.
    if (h.version > kWorldVersion)
        report.skipped.push_back("saved by a newer version of the game (format " + std::to_string(h.version) +
                                 ", this one reads " + std::to_string(kWorldVersion) + "): what it knows is loaded");
    return true;
}

bool ReadWorldHeader(const DataValue& world, WorldHeader& out, std::string& error) {
    const DataValue* format = world.isObject() ? world.Find("format") : nullptr;
    if (!format || !format->isString() || format->AsString() != kWorldFormat) {
        error = "not a saved world (no \"format\": \"" + std::string(kWorldFormat) + "\")";
        return false;
    }
    const DataValue* version = world.Find("version");
    // The upper limit keeps the conversion to int below within range. A fraction such as 1.5 is
    // refused by the integer test.
    if (!version || !version->isInteger() || version->AsNumber() < 1 || version->AsNumber() > 1e6) {
        error = "the save has no format version";
        return false;
    }
    out.version = int(version->AsNumber());
    const DataValue* header = world.Find("header");
    const DataValue* scene = header && header->isObject() ? header->Find("scene") : nullptr;
    if (!scene || !scene->isString() || scene->AsString().empty()) {
        error = "the save does not name its scene";
        return false;
    }
    out.scene = scene->AsString();
    // Unlike the format, version and scene, these three are optional: one that is missing or of
    // the wrong type leaves the field of `out` as the caller had it.
    if (const DataValue* n = header->Find("name"); n && n->isString()) out.name = n->AsString();
    if (const DataValue* t = header->Find("savedAt"); t && t->isString()) out.savedAt = t->AsString();
    if (const DataValue* c = header->Find("objects"); c && c->isInteger()) out.objects = int(c->AsNumber());
    return true;
}

std::string WorldSceneOf(const std::string& file) {
    std::string text, error;
    DataValue world;
    WorldReport report;
    WorldHeader h;
    // Goes through the whole of ParseWorld and not just the header, so a damaged file can still
    // name its scene if its header line is intact. The report is local and its notes are dropped.
    if (ReadTextFile(file, text, error) && ParseWorld(text, world, report) && ReadWorldHeader(world, h, error))
        return h.scene;
    return "sandbox";
}

void ApplyWorld(Engine& engine, WorldIndex& index, const DataValue& world, bool runStarts, WorldReport& report) {
    Apply(engine, index, report).Run(world, runStarts);
}

} // namespace propyard
