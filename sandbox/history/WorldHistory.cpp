/*
 * Keeps two stacks of steps, one to undo and one to redo, and moves a step between them as its
 * changes are taken back or done again. The tools' reports are turned into changes and handed to
 * Push; Run pops a step and gives its changes to ApplyChange, which uses Take and Bring when an
 * object has to leave or return. Steps name objects by number, and Bring binds the old number to
 * the new copy, so other steps that mention the object still find it. Ghosts live in the stash
 * scene, which must outlive both stacks.
 */
#include "sandbox/history/WorldHistory.h"

#include <algorithm>
#include <unordered_set>
#include "platform/engine/physics/Physics.h"
#include "platform/engine/ui/Text.h"
#include "platform/touch.h"
#include "sandbox/history/WorldStore.h"

namespace propyard {

namespace {

SceneObject* ParentOf(const SceneObject& o) {
    Transform* p = o.transform().parent();
    return p ? &p->object() : nullptr;
}

// Child-index paths: the alive children's order is what a copy keeps.
using IndexPath = std::vector<int>;

// Visits o and then its alive descendants, parent before child. One path vector serves the whole
// walk and changes after each call, so f must copy it to keep it. Dead children take no index:
// with children A, dead B and C, C is at {1}.
void Walk(SceneObject& o, IndexPath& at, const std::function<void(SceneObject&, const IndexPath&)>& f) {
    f(o, at);
    int i = 0;
    for (Transform* c : o.transform().children()) {
        if (!c->object().IsAlive()) continue;
        at.push_back(i++);
        Walk(c->object(), at, f);
        at.pop_back();
    }
}

// The reverse of Walk: it counts alive children the same way, so both must skip the same ones. An
// empty path gives root itself, and a step past the last child gives null.
SceneObject* At(SceneObject& root, const IndexPath& path) {
    SceneObject* o = &root;
    for (int step : path) {
        int i = 0;
        SceneObject* next = nullptr;
        for (Transform* c : o->transform().children()) {
            if (!c->object().IsAlive()) continue;
            if (i++ == step) {
                next = &c->object();
                break;
            }
        }
        if (!(o = next)) return nullptr;
    }
    return o;
}

// Less than 0.01 apart, turned by less than 1.0 and with the same kinematic flag counts as
// unmoved. Velocity is not compared.
bool Near(const BodyState& a, const BodyState& b) {
    return Vector3::Distance(a.position, b.position) < 0.01f && Quaternion::Angle(a.rotation, b.rotation) < 1.0f &&
           a.kinematic == b.kinematic;
}

} // namespace

// An object taken out of the world: its copy, where it hung, the numbers and scene keys of the objects
// in it, and the motion of its bodies.
struct WorldHistory::Ghost {
    Scene* stash = nullptr;
    SceneObject* copy = nullptr;
    int id = 0;
    int parentId = 0; // 0: a root
    Vector3 localPosition;
    Quaternion localRotation;
    std::vector<std::pair<IndexPath, int>> ids;
    std::vector<std::pair<IndexPath, std::string>> keys;
    std::vector<std::pair<IndexPath, BodyState>> bodies;
    // The ghost owns its copy inside the stash, so dropping a change is enough to discard the
    // copy. The stash has to be alive at that moment.
    ~Ghost() {
        if (stash && copy) stash->DiscardLoaded(*copy);
    }
};

struct WorldHistory::Change {
    enum Kind { Appear, Vanish, Weld, Move } kind;
    int id = 0;
    std::unique_ptr<Ghost> ghost; // Appear: while undone; Vanish: while done
    // Weld: the child (id) and the group it joined, its place in it, and its body as it was.
    int parentId = 0;
    Vector3 localPosition;
    Quaternion localRotation;
    bool hadBody = false;
    DataValue bodyFields;
    // Move: the body as picked up and as let go.
    BodyState before, after;
};

struct WorldHistory::Step {
    std::string label;
    std::vector<Change> changes;
};

// Defined here, where Step and Ghost are complete: the header only declares them, and the
// unique_ptr members need the full types to destroy them.
WorldHistory::WorldHistory() = default;
WorldHistory::~WorldHistory() {
    // Ghosts go before their stash.
    m_undo.clear();
    m_redo.clear();
}

void WorldHistory::OnCreated() {
    m_stash = std::make_unique<Scene>(engine(), false);
    Publish();
}

void WorldHistory::OnEnabled() { Publish(); }

void WorldHistory::OnFrame() {
    // What the last load said, for the player.
    if (WorldStore* store = WorldStore::Find(engine()))
        if (std::string m = store->TakeMessage(); !m.empty()) Say(m);
    TouchKit& kit = TouchKit::Of(*this);
    if (kit.HasButton(undoButton) && kit.GetButtonDown(undoButton)) Undo();
    if (kit.HasButton(redoButton) && kit.GetButtonDown(redoButton)) Redo();
    if (m_messageLeft > 0) {
        // Unscaled time, so a message also runs out while the game is slowed. Only the text line
        // is emptied; m_message stays for lastMessage.
        m_messageLeft -= time().unscaledDeltaTime();
        if (m_messageLeft <= 0)
            if (Text* t = messageText.get()) t->SetText("");
    }
}

std::string WorldHistory::nextUndo() const { return m_undo.empty() ? std::string() : m_undo.back()->label; }

void WorldHistory::Say(std::string text) {
    m_message = std::move(text);
    m_messageLeft = messageSeconds;
    if (Text* t = messageText.get()) t->SetText(m_message);
    log().Info("History: " + m_message, this);
}

// ---------------------------------------------------------------- entities

int WorldHistory::IdOf(SceneObject& o) {
    // The map is keyed by address, and a later object can get the address of a destroyed one. So a
    // number counts only while its entity still refers to this very object.
    if (auto it = m_idOf.find(&o); it != m_idOf.end()) {
        auto e = m_entities.find(it->second);
        if (e != m_entities.end() && e->second.object.get() == &o) return it->second;
    }
    const int id = m_nextId++;
    Bind(id, o);
    return id;
}

// Notes the activation count of this moment, which Live compares later. Bring calls this with an
// old number, which from then on means the new copy.
void WorldHistory::Bind(int id, SceneObject& o) {
    m_entities[id] = Entity{&o, o.activationCount()};
    m_idOf[&o] = id;
}

// Finds the object only while it is active and its activation count is the one Bind noted. If a
// pool has reused it and the count went from 3 to 4, the number leads nowhere, and undo leaves
// alone an object that now serves something else.
SceneObject* WorldHistory::Live(int id) const {
    auto it = m_entities.find(id);
    if (it == m_entities.end()) return nullptr;
    SceneObject* o = it->second.object.get();
    if (!o || !o->activeInHierarchy() || o->activationCount() != it->second.activations) return nullptr;
    return o;
}

// ---------------------------------------------------------------- ghosts

std::unique_ptr<WorldHistory::Ghost> WorldHistory::MakeGhost(SceneObject& o) {
    auto g = std::make_unique<Ghost>();
    g->stash = m_stash.get();
    g->id = IdOf(o);
    if (SceneObject* p = ParentOf(o)) g->parentId = IdOf(*p);
    g->localPosition = o.transform().localPosition();
    g->localRotation = o.transform().localRotation();
    WorldIndex* index = WorldStore::Find(engine()) ? &WorldStore::Find(engine())->index() : nullptr;
    IndexPath at;
    // Objects below the root are listed in ids only if they already have a number, as no step
    // refers to the others. The root got its number above, so it is listed with an empty path.
    Walk(o, at, [&](SceneObject& x, const IndexPath& path) {
        if (auto it = m_idOf.find(&x); it != m_idOf.end() && m_entities[it->second].object.get() == &x)
            g->ids.emplace_back(path, it->second);
        if (index)
            if (const std::string& k = index->KeyOf(x); !k.empty()) g->keys.emplace_back(path, k);
        if (Rigidbody* b = x.GetComponent<Rigidbody>()) g->bodies.emplace_back(path, BodyState::Of(*b));
    });
    // The copy is not live: it gets no callbacks, no body in the world, no draws.
    g->copy = &m_stash->Instantiate(o);
    return g;
}

// Works in a fixed order: copy and pose, activation, numbers and keys, spent components, then
// bodies. The checks come first, so a refusal leaves the world as it was. The ghost itself is
// kept; ApplyChange drops it after success.
bool WorldHistory::Bring(Ghost& g, std::string& why) {
    if (Live(g.id)) {
        why = "it is there already";
        return false;
    }
    SceneObject* parent = nullptr;
    // Without its parent the object would come back as a root, at a local pose that was meant for
    // the parent.
    if (g.parentId && !(parent = Live(g.parentId))) {
        why = "what it hung on is gone";
        return false;
    }
    Scene& s = scene();
    SceneObject* o = nullptr;
    {
        Scene::LoadScope scope(s);
        o = &s.Instantiate(*g.copy, parent ? &parent->transform() : nullptr);
        o->transform().SetLocalPosition(g.localPosition);
        o->transform().SetLocalRotation(g.localRotation);
    }
    s.ActivateLoaded(*o);
    WorldIndex* index = WorldStore::Find(engine()) ? &WorldStore::Find(engine())->index() : nullptr;
    for (auto& [path, id] : g.ids)
        if (SceneObject* x = At(*o, path)) Bind(id, *x);
    // The scene key moves to the new copy as well, so the index no longer counts the object as
    // removed.
    if (index)
        for (auto& [path, key] : g.keys)
            if (SceneObject* x = At(*o, path)) index->Rebind(key, *x);
    IndexPath at;
    Walk(*o, at, [&](SceneObject& x, const IndexPath&) {
        for (auto& c : x.components())
            if (c->IsAlive() && ActsOnceAtStart(*c)) s.Destroy(*c); // it had its push already
    });
    for (auto& [path, state] : g.bodies)
        if (SceneObject* x = At(*o, path))
            if (Rigidbody* b = x->GetComponent<Rigidbody>()) state.ApplyTo(*b, true);
    if (auto* physics = engine().module<PhysicsWorld>()) physics->SyncTransforms();
    return true;
}

bool WorldHistory::Take(int id, std::unique_ptr<Ghost>& into, std::string& why) {
    SceneObject* o = Live(id);
    if (!o) {
        why = "it is gone";
        return false;
    }
    // The copy must be taken before Destroy. It carries the same number, which a later Bring puts
    // on the new object.
    into = MakeGhost(*o);
    scene().Destroy(*o);
    return true;
}

// ---------------------------------------------------------------- changes

bool WorldHistory::ApplyChange(Change& c, bool undo, std::string& why) {
    switch (c.kind) {
    case Change::Appear:
    case Change::Vanish: {
        // Undoing a Vanish and redoing an Appear bring an object back; the other two cases take
        // one away. An Appear being undone gives false == true, which is false, so Take runs and
        // fills the ghost for a later redo.
        const bool bring = (c.kind == Change::Vanish) == undo;
        if (bring) {
            if (!c.ghost) {
                why = "nothing was kept of it";
                return false;
            }
            if (!Bring(*c.ghost, why)) return false;
            c.ghost.reset();
            return true;
        }
        return Take(c.id, c.ghost, why);
    }
    case Change::Weld: {
        SceneObject* child = Live(c.id);
        SceneObject* group = Live(c.parentId);
        if (!child || !group) {
            why = child ? "what it was welded to is gone" : "it is gone";
            return false;
        }
        Transform& t = child->transform();
        if (undo) {
            if (t.parent() != &group->transform()) {
                why = "it is no longer welded there";
                return false;
            }
            // The group's speed at the child's place is read while the child still hangs there, so
            // a part cut from a moving or turning group goes on with that motion.
            Rigidbody* groupBody = group->GetComponentInParent<Rigidbody>();
            const Vector3 v = groupBody ? groupBody->GetPointVelocity(t.position()) : Vector3::zero();
            t.SetParent(nullptr, true);
            if (c.hadBody && !child->GetComponent<Rigidbody>())
                if (const TypeInfo* rt = engine().types().Find<Rigidbody>()) {
                    auto& body = static_cast<Rigidbody&>(child->AddComponent(*rt));
                    std::string problem;
                    ReadFields(body, c.bodyFields, problem);
                    // The restored fields may have made the body kinematic, so this test has to
                    // follow ReadFields.
                    if (!body.isKinematic()) body.SetVelocity(v);
                }
        } else {
            // The second test prevents a loop in the hierarchy, as the group may hang below the
            // child by now.
            if (t.parent() || group->transform().IsChildOf(t)) {
                why = "it is welded elsewhere now";
                return false;
            }
            t.SetParent(&group->transform(), false);
            t.SetLocalPosition(c.localPosition);
            t.SetLocalRotation(c.localRotation);
            if (Rigidbody* b = child->GetComponent<Rigidbody>()) scene().Destroy(*b);
        }
        if (auto* physics = engine().module<PhysicsWorld>()) physics->SyncTransforms();
        return true;
    }
    case Change::Move: {
        SceneObject* o = Live(c.id);
        Rigidbody* b = o ? o->GetComponent<Rigidbody>() : nullptr;
        if (!b) {
            why = o ? "it has no body of its own now" : "it is gone";
            return false;
        }
        (undo ? c.before : c.after).ApplyTo(*b, true);
        if (auto* physics = engine().module<PhysicsWorld>()) physics->SyncTransforms();
        return true;
    }
    }
    return false;
}

// ---------------------------------------------------------------- the tools' reports

void WorldHistory::Push(std::unique_ptr<Step> s) {
    if (m_busy || s->changes.empty()) return;
    // A new action ends the chance to redo, and the dropped steps discard their ghosts. At the
    // other end the oldest steps fall out beyond maxSteps; a limit of 0 or less still keeps one
    // step.
    m_redo.clear();
    m_undo.push_back(std::move(s));
    while (int(m_undo.size()) > std::max(1, maxSteps)) m_undo.pop_front();
}

void WorldHistory::Spawned(SceneObject& object, std::string_view what) {
    auto s = std::make_unique<Step>();
    s->label = what == "balloon" ? "balloon" : "spawn " + std::string(what);
    Change c{Change::Appear};
    c.id = IdOf(object);
    s->changes.push_back(std::move(c));
    Push(std::move(s));
}

// To be called when the child already hangs in the group and still has its own body: the local
// pose is stored as the place redo uses, and the body's fields are kept for undo.
void WorldHistory::Welded(SceneObject& child, SceneObject& parent) {
    auto s = std::make_unique<Step>();
    s->label = "weld " + child.name() + " to " + parent.name();
    Change c{Change::Weld};
    c.id = IdOf(child);
    c.parentId = IdOf(parent);
    c.localPosition = child.transform().localPosition();
    c.localRotation = child.transform().localRotation();
    if (Rigidbody* b = child.GetComponent<Rigidbody>()) {
        c.hadBody = true;
        c.bodyFields = WriteFields(*b);
    }
    s->changes.push_back(std::move(c));
    Push(std::move(s));
}

// To be called while the objects still exist, since their copies are taken here.
void WorldHistory::WillRemove(const std::vector<SceneObject*>& objects, std::string_view what) {
    if (m_busy) return;
    std::unordered_set<const SceneObject*> set(objects.begin(), objects.end());
    auto s = std::make_unique<Step>();
    s->label = std::string(what);
    if (what == "remove" && objects.size() == 1 && objects.front()) s->label = "remove " + objects.front()->name();
    for (SceneObject* o : objects) {
        if (!o || !o->IsAlive()) continue;
        bool inside = false; // goes with an ancestor that is removed too
        // Climbs until a listed ancestor is found. With a car and its wheel both listed, only the
        // car gets a ghost, because its copy already holds the wheel; a second ghost would bring
        // the wheel back twice.
        for (SceneObject* p = ParentOf(*o); p && !inside; p = ParentOf(*p)) inside = set.count(p) > 0;
        if (inside) continue;
        Change c{Change::Vanish};
        c.ghost = MakeGhost(*o);
        c.id = c.ghost->id;
        s->changes.push_back(std::move(c));
    }
    Push(std::move(s));
}

void WorldHistory::Grabbed(Rigidbody& body, bool wasKinematic) {
    Hold h;
    h.body = &body;
    h.id = IdOf(body.object());
    h.before = BodyState::Of(body);
    // The flag comes from the caller, as it was before the hold, and not from the body as it is
    // now. Zero velocity makes undo set the body down at rest, and awake, so physics acts on it
    // again.
    h.before.kinematic = wasKinematic;
    h.before.velocity = h.before.angularVelocity = Vector3::zero();
    h.before.asleep = false;
    m_hold = h;
}

// Ends the hold only for the body that was grabbed. The state is read at the call, so a throw's
// velocity must already be on the body if redo is to repeat it.
void WorldHistory::Released(Rigidbody& body) {
    if (!m_hold || m_hold->body.get() != &body) return;
    Hold h = *m_hold;
    m_hold.reset();
    BodyState after = BodyState::Of(body);
    after.asleep = false;
    if (Near(h.before, after)) return; // a click that moved nothing
    auto s = std::make_unique<Step>();
    s->label = !h.before.kinematic && after.kinematic   ? "freeze " + body.object().name()
               : h.before.kinematic && !after.kinematic ? "unfreeze " + body.object().name()
                                                         : "move " + body.object().name();
    Change c{Change::Move};
    c.id = h.id;
    c.before = h.before;
    c.after = after;
    s->changes.push_back(std::move(c));
    Push(std::move(s));
}

// ---------------------------------------------------------------- undo and redo

bool WorldHistory::Holding() {
    if (m_hold && !m_hold->body) m_hold.reset(); // destroyed while held: no release comes
    return m_hold.has_value();
}

void WorldHistory::Undo() { Run(true); }
void WorldHistory::Redo() { Run(false); }

void WorldHistory::Run(bool undo) {
    auto& from = undo ? m_undo : m_redo;
    // Refusing before the pop leaves the step on its stack, so it can be tried again after the
    // release.
    if (Holding()) {
        Say("Let go of the body first");
        return;
    }
    if (from.empty()) {
        Say(undo ? "Nothing to undo" : "Nothing to redo");
        return;
    }
    std::unique_ptr<Step> s = std::move(from.back());
    from.pop_back();
    m_busy = true;
    std::vector<Change> done;
    std::string firstWhy;
    int skipped = 0;
    // Undo takes the changes back in the reverse order they were made.
    const int n = int(s->changes.size());
    for (int k = 0; k < n; ++k) {
        Change& c = s->changes[size_t(undo ? n - 1 - k : k)];
        std::string why;
        if (ApplyChange(c, undo, why)) {
            done.push_back(std::move(c));
        } else {
            ++skipped;
            if (firstWhy.empty()) firstWhy = why;
        }
    }
    m_busy = false;
    if (done.empty()) {
        Say("Skipped " + s->label + ": " + firstWhy);
        return; // the step is dropped: there is nothing left of it to do again
    }
    // Back to the order in which things were done: changes 1, 2, 3 undone as 3, 2, 1 are stored as
    // 1, 2, 3. If 2 failed, 1 and 3 remain and the message says 1 left out.
    if (undo) std::reverse(done.begin(), done.end());
    s->changes = std::move(done);
    std::string text = std::string(undo ? "Undo: " : "Redo: ") + s->label;
    if (skipped) text += " (" + std::to_string(skipped) + " left out: " + firstWhy + ")";
    Say(text);
    if (undo)
        m_redo.push_back(std::move(s));
    else
        m_undo.push_back(std::move(s));
}

} // namespace propyard
