/*
 * Owns a scene's objects and carries them through creation, copying, start calls, the per-frame
 * passes, coroutine sequences and destruction. Destroying without a delay marks the target dead at
 * once and queues it; EndFrame later runs the callbacks and frees the memory, so raw pointers in
 * the pass lists can be checked until then. Copies are built completely before ActivateLoaded
 * switches them on. Callbacks may create, stop or destroy things at nearly any point, which is why
 * loops run by index to a fixed count and finished entries are flagged or nulled first and erased
 * in EndFrame.
 */
#include "platform/engine/core/Scene.h"
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/Registry.h"

#include <algorithm>

namespace propyard {

// One started sequence and what it waits for. `running` is set while its coroutine is executing,
// and `dead` once it has ended or been stopped. EndFrame erases a record only when it is dead and
// not running, so the reference Advance holds stays good.
struct Scene::Running {
    Sequence::Handle handle;
    Component* owner;
    SequenceId id;
    std::string invokeName;
    WaitKind wait = WaitKind::None;
    // Time to resume at, on the scaled clock for Seconds and the unscaled one for RealSeconds; the
    // other kinds do not read it.
    double wake = 0;
    int frame = 0;
    // Value of m_stamp at the last suspension, compared in ResumeSequences.
    uint64_t stamp = 0;
    bool running = false;
    bool dead = false;
};

Scene::Scene(Engine& engine, bool live) : m_engine(engine), m_live(live) {}

Scene::~Scene() {
    // Coroutine frames go before the objects, because destroying a frame runs the destructors of
    // its locals, which may still refer to components.
    for (auto& r : m_sequences)
        if (r->handle) r->handle.destroy();
    m_sequences.clear();
    // Children before parents keeps every transform's parent valid while it is destroyed.
    while (!m_objects.empty()) m_objects.pop_back();
}

SceneObject& Scene::NewObject(std::string name, Transform* parent) {
    // A changed stamp makes each CachedFind search again, since the new object may now be the
    // first match.
    ++m_findStamp;
    m_objects.push_back(std::unique_ptr<SceneObject>(new SceneObject(*this, std::move(name))));
    SceneObject& o = *m_objects.back();
    if (parent) {
        o.m_transform->m_parent = parent;
        parent->m_children.push_back(o.m_transform);
        o.m_activeInHierarchy = parent->object().activeInHierarchy();
    }
    return o;
}

SceneObject& Scene::CreateObject(std::string name, Transform* parent) { return NewObject(std::move(name), parent); }

std::vector<SceneObject*> Scene::RootObjects() const {
    std::vector<SceneObject*> out;
    for (auto& o : m_objects)
        if (!o->transform().parent() && o->IsAlive()) out.push_back(o.get());
    return out;
}

// ---------------------------------------------------------------- copies

void Scene::CopyTree(const SceneObject& src, Transform* parent, CopyMap& map, std::vector<SceneObject*>& made) {
    // Builds structure only: objects, poses, empty components and the source-to-copy map. Parents
    // are made before children, so made.front() is the root of the copy. Field values follow in
    // Instantiate.
    SceneObject& dst = NewObject(src.name(), parent);
    made.push_back(&dst);
    dst.m_tag = src.m_tag;
    dst.m_layer = src.m_layer;
    dst.m_templatePath = src.m_templatePath;
    dst.m_activeSelf = src.m_activeSelf;
    // Computed from the new parent, not taken from the source: a copy that is active itself is
    // still inactive in the hierarchy under an inactive parent.
    dst.m_activeInHierarchy = src.m_activeSelf && (parent ? parent->object().activeInHierarchy() : true);
    dst.m_transform->m_localPosition = src.m_transform->m_localPosition;
    dst.m_transform->m_localRotation = src.m_transform->m_localRotation;
    dst.m_transform->m_localScale = src.m_transform->m_localScale;
    dst.m_transform->MarkDirty();
    map.map[&src] = &dst;
    map.map[src.m_transform] = dst.m_transform;
    // Slot 0 is skipped because the new object already has its transform, whose pose was copied
    // above.
    for (size_t i = 1; i < src.m_components.size(); ++i) {
        const Component& c = *src.m_components[i];
        if (!c.IsAlive()) continue;
        if (!c.m_type || !c.m_type->makeComponent) {
            m_engine.log().Error("cannot copy a component of unregistered type", &src);
            continue;
        }
        std::unique_ptr<Component> copy = c.m_type->makeComponent();
        copy->m_type = c.m_type;
        copy->m_reports = c.m_reports;
        copy->m_object = &dst;
        copy->m_enabled = c.m_enabled;
        map.map[&c] = copy.get();
        dst.m_components.push_back(std::move(copy));
    }
    dst.NoteComponentsChanged();
    for (Transform* child : src.m_transform->children())
        if (child->object().IsAlive()) CopyTree(child->object(), dst.m_transform, map, made);
}

SceneObject& Scene::Instantiate(const SceneObject& original, Transform* parent) {
    SceneObject* root = nullptr;
    {
        LoadScope scope(*this);
        CopyMap map;
        std::vector<SceneObject*> made;
        CopyTree(original, parent, map, made);
        root = made.front();
        // Fields after every copy exists, so references inside the tree find their copies.
        for (auto& [from, to] : map.map) {
            // The map holds objects as well as components, and the cast filters the objects out.
            // Its iteration order is unspecified, so a field copier must not count on another
            // component's fields being filled in already.
            auto* sc = dynamic_cast<const Component*>(from);
            if (!sc || !sc->m_type || sc->m_internal) continue;
            auto* dc = static_cast<Component*>(to);
            for (const FieldInfo* f : sc->m_type->AllFields()) {
                // An inherited field works on the type that declared it, so the pointers come from
                // the field's owner and not from the component's most derived type.
                void* s = f->owner->Cast(const_cast<Component&>(*sc));
                void* d = f->owner->Cast(*dc);
                if (s && d) f->copy(s, d, map);
            }
        }
    }
    // Must come after the scope closes, because ActivateLoaded does nothing while a load is in
    // progress.
    ActivateLoaded(*root);
    return *root;
}

SceneObject& Scene::Instantiate(const SceneObject& original, Vector3 position, Quaternion rotation, Transform* parent) {
    // Place the copy before its callbacks run, so OnCreated sees the final pose.
    SceneObject* root = nullptr;
    {
        LoadScope scope(*this);
        // This inner call ends in ActivateLoaded too, but the open scope holds that back until the
        // pose is set.
        root = &Instantiate(original, parent);
        root->transform().SetPositionAndRotation(position, rotation);
    }
    ActivateLoaded(*root);
    return *root;
}

SceneObject& Scene::Instantiate(const Template& t, Vector3 position, Quaternion rotation, Transform* parent) {
    SceneObject* root = nullptr;
    {
        LoadScope scope(*this);
        root = &Instantiate(t.root(), position, rotation, parent);
        // CopyTree gave the root the source's own template path; this replaces it before any
        // callback can read it.
        root->m_templatePath = t.path();
    }
    ActivateLoaded(*root);
    return *root;
}

SceneObject& Scene::Instantiate(const Template& t, Transform* parent) {
    // A template's own root pose is the default pose of its copies (relative to the parent).
    SceneObject* root = nullptr;
    {
        LoadScope scope(*this);
        root = &Instantiate(t.root(), parent);
        root->m_templatePath = t.path();
    }
    ActivateLoaded(*root);
    return *root;
}

void Scene::ActivateLoaded(SceneObject& root) {
    // In a scene that is not live, objects are never activated here. With nested loads, only the
    // call made after the outermost scope has closed goes through.
    if (!m_live || m_loading > 0) return;
    // Pre-order: parents' components first. A callback may deactivate or destroy what follows.
    std::vector<SceneObject*> order;
    std::vector<SceneObject*> stack{&root};
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        order.push_back(o);
        auto& kids = o->transform().children();
        // Pushed in reverse so the first child is popped first: a root with children A and B gives
        // root, A, everything under A, then B.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(&(*it)->object());
    }
    // References instead of plain pointers, and each object is looked at again just before its
    // turn, since an earlier callback may have changed it.
    std::vector<Ref<SceneObject>> refs(order.begin(), order.end());
    for (auto& r : refs) {
        SceneObject* o = r.get();
        if (!o || !o->activeInHierarchy()) continue;
        // Components added by a callback lie past n and are not activated by this loop; the second
        // bound covers a list that shrank.
        size_t n = o->m_components.size();
        for (size_t i = 0; i < n && i < o->m_components.size(); ++i) o->Activate(*o->m_components[i]);
    }
}

// Frees a tree at once, without callbacks and without touching the pass lists or the start queue,
// so it must only be given a tree that was never activated.
void Scene::DiscardLoaded(SceneObject& root) {
    std::vector<SceneObject*> doomed;
    std::vector<SceneObject*> stack{&root};
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        doomed.push_back(o);
        for (Transform* k : o->transform().children()) stack.push_back(&k->object());
    }
    for (SceneObject* o : doomed) o->m_destroyQueued = true;
    // Unlinks the root while it still exists, so a surviving parent keeps no pointer to it.
    root.transform().Detach();
    std::erase_if(m_objects, [](const std::unique_ptr<SceneObject>& o) { return o->m_destroyQueued; });
}

// ---------------------------------------------------------------- destruction

void Scene::Destroy(SceneObject& obj, float delay) {
    if (!obj.IsAlive()) return;
    // The object stays alive and usable until it is due. A delay of 2 requested at time 10 is
    // acted on by the first EndFrame that sees a time of 12 or more.
    if (delay > 0) {
        m_delayedDestroys.push_back({Ref<SceneObject>(obj), m_engine.time().time() + delay});
        return;
    }
    QueueDestroy(obj);
}

// Marks the whole subtree dead right away, so finds and passes skip it for the rest of the frame.
// OnDestroyed is left to EndFrame.
void Scene::QueueDestroy(SceneObject& obj) {
    if (!obj.IsAlive()) return;
    ++m_findStamp;
    std::vector<SceneObject*> stack{&obj};
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        o->MarkDead();
        o->m_destroyQueued = true;
        for (auto& c : o->m_components) {
            c->MarkDead();
            c->OnDestroyMarked();
            c->m_runnable = false;
        }
        for (Transform* k : o->transform().children()) stack.push_back(&k->object());
    }
    // Only the top object is queued; DestroyNow walks down from it again.
    m_destroyQueue.push_back(&obj);
}

void Scene::Destroy(Component& c) {
    if (!c.IsAlive()) return;
    if (c.m_internal) {
        m_engine.log().Error("a transform cannot be destroyed; destroy its object instead", &c);
        return;
    }
    c.MarkDead();
    c.OnDestroyMarked();
    c.m_runnable = false;
    c.m_destroyQueued = true;
    m_componentDestroyQueue.push_back(&c);
}

// The mark goes on the root because UnloadAll looks at roots only, so the whole tree is kept.
void Scene::KeepOnLoad(SceneObject& obj) { obj.transform().root().object().m_keepOnLoad = true; }

// Works in stages over the tree: mark everything, switch off every component and stop its
// sequences, then call OnDestroyed. No component sees OnDestroyed while another in the tree has
// yet to be deactivated. The memory stays until EndFrame compacts.
void Scene::DestroyNow(SceneObject& obj, bool callbacks) {
    ++m_findStamp;
    std::vector<SceneObject*> order;
    std::vector<SceneObject*> stack{&obj};
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        order.push_back(o);
        for (Transform* k : o->transform().children()) stack.push_back(&k->object());
    }
    for (SceneObject* o : order) {
        // Marking again covers children that were attached after QueueDestroy ran.
        o->MarkDead();
        o->m_destroyQueued = true;
        for (auto& c : o->m_components) {
            c->MarkDead();
            c->OnDestroyMarked();
            c->m_runnable = false;
        }
    }
    if (callbacks) {
        for (SceneObject* o : order)
            for (size_t i = 0; i < o->m_components.size(); ++i) {
                Component& c = *o->m_components[i];
                o->Deactivate(c);
                StopSequences(c);
            }
        for (SceneObject* o : order)
            for (size_t i = 0; i < o->m_components.size(); ++i) {
                Component& c = *o->m_components[i];
                if (c.m_created && !c.m_internal) {
                    // Cleared before the call so that OnDestroyed cannot run twice for one
                    // component.
                    c.m_created = false;
                    c.OnDestroyed();
                }
            }
    }
    // The compaction in EndFrame reads this flag to drop the components from the pass lists. It is
    // set after the callbacks so that components they added are included.
    for (SceneObject* o : order)
        for (auto& c : o->m_components) c->m_destroyQueued = true;
    obj.transform().Detach();
    m_needsCompaction = true;
}

void Scene::EndFrame() {
    // Delayed destroys that are due.
    float now = m_engine.time().time();
    // Indexed because QueueDestroy runs OnDestroyMarked, which may add delayed destroys and move
    // the vector's storage.
    for (size_t i = 0; i < m_delayedDestroys.size(); ++i)
        if (m_delayedDestroys[i].at <= now) {
            if (SceneObject* o = m_delayedDestroys[i].obj.get()) QueueDestroy(*o);
            m_delayedDestroys[i].obj = nullptr;
        }
    std::erase_if(m_delayedDestroys, [](const Delayed& d) { return !d.obj; });

    // Callbacks may destroy more; a bounded number of rounds keeps a destroy loop from hanging.
    for (int round = 0; round < 64 && (!m_destroyQueue.empty() || !m_componentDestroyQueue.empty()); ++round) {
        // Taking the queue leaves an empty one for whatever the callbacks destroy, which the next
        // round handles. Anything left after 64 rounds waits for the next EndFrame.
        auto comps = std::move(m_componentDestroyQueue);
        m_componentDestroyQueue.clear();
        for (Component* c : comps) {
            if (c->m_object->m_destroyQueued) continue; // goes with its object
            c->m_object->Deactivate(*c);
            StopSequences(*c);
            if (c->m_created) {
                c->m_created = false;
                c->OnDestroyed();
            }
            m_needsCompaction = true;
        }
        auto objs = std::move(m_destroyQueue);
        m_destroyQueue.clear();
        for (SceneObject* o : objs) DestroyNow(*o, true);
        // Components destroyed alone leave their objects now.
        for (Component* c : comps) {
            // Checked a second time because a callback or the loop above may have doomed the whole
            // object since the first check.
            if (c->m_object->m_destroyQueued) continue;
            auto& v = c->m_object->m_components;
            auto it = std::find_if(v.begin(), v.end(), [c](auto& p) { return p.get() == c; });
            if (it != v.end()) {
                // Drop from the passes before the memory goes.
                for (auto* list : {&m_physicsList, &m_frameList, &m_afterFrameList, &m_overlayList, &m_startQueue})
                    std::replace(list->begin(), list->end(), c, static_cast<Component*>(nullptr));
                SceneObject* owner = c->m_object;
                v.erase(it); // `c` is gone from here on
                owner->NoteComponentsChanged();
            }
        }
    }

    // Sequences that ended.
    std::erase_if(m_sequences, [](const std::unique_ptr<Running>& r) { return r->dead && !r->running; });

    if (m_needsCompaction) {
        auto dying = [](Component* c) { return c == nullptr || c->m_destroyQueued; };
        for (auto* list : {&m_physicsList, &m_frameList, &m_afterFrameList, &m_overlayList, &m_startQueue})
            std::erase_if(*list, dying);
        // Objects go last: the list cleanup above reads a flag through component pointers whose
        // memory this erase frees.
        std::erase_if(m_objects, [](const std::unique_ptr<SceneObject>& o) { return o->m_destroyQueued; });
        m_needsCompaction = false;
    }
}

// Queues roots only, as their children go with them, and drops pending delayed destroys. It then
// runs EndFrame itself, so the OnDestroyed callbacks run before this returns.
void Scene::UnloadAll(bool keepMarked) {
    for (auto& o : m_objects)
        if (!o->transform().parent() && o->IsAlive() && !(keepMarked && o->m_keepOnLoad)) QueueDestroy(*o);
    for (auto& d : m_delayedDestroys) d.obj = nullptr;
    EndFrame();
}

// ---------------------------------------------------------------- passes

void Scene::OnComponentOn(Component& c) {
    // Two flags keep a component from being started twice or queued twice when it is switched off
    // and on again.
    if (!c.m_started && !c.m_startQueued) {
        c.m_startQueued = true;
        m_startQueue.push_back(&c);
    }
    // A component joins the pass lists once and keeps its place while disabled; RunPass skips it
    // through m_runnable. A set bit in m_unused keeps it out of that pass's list.
    if (!c.m_inPasses) {
        c.m_inPasses = true;
        if (!(c.m_unused & Component::kPhysicsStep)) m_physicsList.push_back(&c);
        if (!(c.m_unused & Component::kFrame)) m_frameList.push_back(&c);
        if (!(c.m_unused & Component::kAfterFrame)) m_afterFrameList.push_back(&c);
        if (!(c.m_unused & Component::kOverlay)) m_overlayList.push_back(&c);
    }
}

void Scene::RunStarts() {
    if (m_startQueue.empty()) return;
    std::vector<Component*> batch;
    // Components switched on by an OnStarted land in the emptied queue and start on the next
    // RunStarts, not in this batch.
    batch.swap(m_startQueue);
    for (Component* c : batch) {
        if (!c) continue;
        c->m_startQueued = false;
        if (c->m_started || !c->IsAlive()) continue;
        if (!c->m_on) continue; // disabled before its start: queued again when enabled
        // Set before the call, so switching off and on inside OnStarted does not queue a second
        // start.
        c->m_started = true;
        c->OnStarted();
        // Worked out after the call, because OnStarted may have disabled or destroyed the
        // component.
        c->m_runnable = c->m_on && c->IsAlive();
    }
}

namespace {
struct CallPhysicsStep { static void Call(Component* c) { c->OnPhysicsStep(); } };
struct CallFrame { static void Call(Component* c) { c->OnFrame(); } };
struct CallAfterFrame { static void Call(Component* c) { c->OnAfterFrame(); } };
struct CallOverlay { static void Call(Component* c) { c->OnOverlay(); } };
} // namespace

// Callback and Unused must name the same pass, since the bit tested after the call decides whether
// the component leaves this list.
template <class Callback, uint8_t Unused> void Scene::RunPass(std::vector<Component*>& list) {
    // Pointer chasing over scattered components: fetch a few ahead so the cache misses overlap.
    constexpr size_t kAhead = 8;
    // Components that join during the pass wait for its next run. Access is by index because a
    // push from a callback can move the list's storage.
    const size_t n = list.size();
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) __builtin_prefetch(list[i + kAhead]);
        Component* c = list[i];
        if (!c || !c->m_runnable) continue;
        Callback::Call(c);
        if (c->m_unused & Unused) {
            // Nulled and not erased, so the indices of the running loop still fit; EndFrame
            // removes the gap.
            list[i] = nullptr;
            m_needsCompaction = true;
        }
    }
}

void Scene::RunPhysicsStep() { RunPass<CallPhysicsStep, Component::kPhysicsStep>(m_physicsList); }
void Scene::RunFrame() { RunPass<CallFrame, Component::kFrame>(m_frameList); }
void Scene::RunAfterFrame() { RunPass<CallAfterFrame, Component::kAfterFrame>(m_afterFrameList); }
void Scene::RunOverlay() { RunPass<CallOverlay, Component::kOverlay>(m_overlayList); }

// ---------------------------------------------------------------- sequences

SequenceId Scene::StartSequence(Component& owner, Sequence s, std::string invokeName) {
    // Runs the sequence up to its first wait before returning. An id of 0 is returned when nothing
    // was started, while a valid id may belong to a sequence that has already finished.
    if (!s) return 0;
    if (!m_live || !owner.IsAlive() || !owner.object().activeInHierarchy()) {
        m_engine.log().Warning("a sequence cannot start on an inactive or destroyed object", &owner);
        return 0;
    }
    auto r = std::make_unique<Running>();
    r->handle = s.Release();
    r->owner = &owner;
    r->id = m_nextSequence++;
    r->invokeName = std::move(invokeName);
    Running& ref = *r;
    // Listed before its first step, so a stop call made from inside the sequence can find it.
    m_sequences.push_back(std::move(r));
    Advance(ref);
    return ref.id;
}

void Scene::Advance(Running& r) {
    // While this is set, the stop functions only mark the record dead. Destroying a coroutine that
    // is still executing is undefined, so its frame is destroyed below once it has suspended.
    r.running = true;
    r.handle.resume();
    r.running = false;
    auto& p = r.handle.promise();
    if (r.dead || r.handle.done()) {
        if (p.error) {
            try {
                std::rethrow_exception(p.error);
            } catch (const std::exception& e) {
                m_engine.log().Error(std::string("a sequence failed: ") + e.what(), r.owner->IsAlive() ? r.owner : nullptr);
            } catch (...) {
                m_engine.log().Error("a sequence failed", r.owner->IsAlive() ? r.owner : nullptr);
            }
        }
        // The promise, and with it the error reported above, lives in the coroutine frame, so this
        // has to come after the report.
        r.handle.destroy();
        r.handle = {};
        r.dead = true;
        return;
    }
    r.wait = p.wait;
    const Time& t = m_engine.time();
    r.frame = t.frameCount();
    r.stamp = m_stamp;
    // Waiting 0.5 seconds from time 10 gives a wake of 10.5, so with frames at 10.4 and 10.6 it
    // resumes in the second.
    if (p.wait == WaitKind::Seconds) r.wake = double(t.time()) + p.seconds;
    if (p.wait == WaitKind::RealSeconds) r.wake = double(t.unscaledTime()) + p.seconds;
}

void Scene::ResumeSequences(WaitKind kind) {
    // Each resume point gets a new stamp; a sequence suspended before it is due at it.
    const uint64_t stamp = ++m_stamp;
    const Time& t = m_engine.time();
    // Sequences started during the loop lie past n. The records are separate allocations, so r
    // stays valid if the vector moves.
    const size_t n = m_sequences.size();
    for (size_t i = 0; i < n; ++i) {
        Running& r = *m_sequences[i];
        if (r.dead || r.running) continue;
        // An owner found dead or on an inactive object ends the sequence for good; it is not
        // paused. Disabling only the component does not fail this test.
        if (!r.owner->IsAlive() || !r.owner->object().activeInHierarchy()) {
            r.handle.destroy();
            r.handle = {};
            r.dead = true;
            continue;
        }
        bool due = false;
        switch (r.wait) {
        case WaitKind::NextFrame: due = kind == WaitKind::NextFrame && r.frame < t.frameCount(); break;
        // The frame test means even a wait of 0 seconds lasts until a later frame.
        case WaitKind::Seconds: due = kind == WaitKind::NextFrame && r.frame < t.frameCount() && double(t.time()) >= r.wake; break;
        case WaitKind::RealSeconds:
            due = kind == WaitKind::NextFrame && r.frame < t.frameCount() && double(t.unscaledTime()) >= r.wake;
            break;
        case WaitKind::EndOfFrame: due = kind == WaitKind::EndOfFrame && r.stamp < stamp; break;
        case WaitKind::PhysicsStep: due = kind == WaitKind::PhysicsStep && r.stamp < stamp; break;
        // A suspension that names no wait is treated like NextFrame.
        case WaitKind::None: due = kind == WaitKind::NextFrame && r.frame < t.frameCount(); break;
        }
        if (due) Advance(r);
    }
}

void Scene::StopSequence(SequenceId id) {
    for (auto& r : m_sequences)
        if (r->id == id && !r->dead) {
            r->dead = true;
            // A suspended sequence is freed here; a running one is left for Advance to free.
            if (!r->running && r->handle) { r->handle.destroy(); r->handle = {}; }
        }
}

void Scene::StopSequences(const Component& owner) {
    for (auto& r : m_sequences)
        if (r->owner == &owner && !r->dead) {
            r->dead = true;
            if (!r->running && r->handle) { r->handle.destroy(); r->handle = {}; }
        }
}

// "*" matches each named sequence of the owner. Sequences started without a name are never stopped
// by this overload.
void Scene::StopSequences(const Component& owner, std::string_view invokeName) {
    for (auto& r : m_sequences)
        if (r->owner == &owner && !r->dead && !r->invokeName.empty() && (invokeName == "*" || r->invokeName == invokeName)) {
            r->dead = true;
            if (!r->running && r->handle) { r->handle.destroy(); r->handle = {}; }
        }
}

// Matches exactly: "*" has no special meaning here, and an empty name finds sequences started
// without one.
bool Scene::HasSequence(const Component& owner, std::string_view invokeName) const {
    for (auto& r : m_sequences)
        if (r->owner == &owner && !r->dead && r->invokeName == invokeName) return true;
    return false;
}

size_t Scene::sequenceCount() const {
    size_t n = 0;
    // Dead records stay listed until EndFrame, so they are left out of the count.
    for (auto& r : m_sequences) n += r->dead ? 0 : 1;
    return n;
}

// ---------------------------------------------------------------- finds

SceneObject* Scene::FindWithTag(std::string_view tag) const {
    for (auto& o : m_objects)
        if (o->m_tag == tag && o->activeInHierarchy() && o->IsAlive()) return o.get();
    return nullptr;
}

std::vector<SceneObject*> Scene::FindAllWithTag(std::string_view tag) const {
    std::vector<SceneObject*> out;
    for (auto& o : m_objects)
        if (o->m_tag == tag && o->activeInHierarchy() && o->IsAlive()) out.push_back(o.get());
    return out;
}

// A plain name matches an object at any depth, the earliest created first. With a slash, the first
// part must name a root: "A/B/C" looks under each root "A" for "B/C" and moves on to the next such
// root if that is absent or inactive.
SceneObject* Scene::Find(std::string_view nameOrPath) const {
    size_t slash = nameOrPath.find('/');
    if (slash == std::string_view::npos) {
        for (auto& o : m_objects)
            if (o->m_name == nameOrPath && o->activeInHierarchy() && o->IsAlive()) return o.get();
        return nullptr;
    }
    std::string_view rootName = nameOrPath.substr(0, slash);
    for (auto& o : m_objects) {
        if (o->transform().parent() || o->m_name != rootName || !o->IsAlive()) continue;
        if (Transform* t = o->transform().Find(nameOrPath.substr(slash + 1)))
            if (t->object().activeInHierarchy() && t->object().IsAlive()) return &t->object();
    }
    return nullptr;
}

void Scene::ClearMovedTransforms() {
    for (Transform* t : m_moved)
        if (t) t->m_movedIndex = Transform::kNotMoved;
    m_moved.clear();
}

// Searches again only when the scene or its find stamp differs from last time. A search that found
// nothing is remembered as well, so repeated misses stay cheap.
SceneObject* CachedFind::Get(const Scene& scene) {
    if (m_scene != &scene || m_stamp != scene.findStamp()) {
        m_found = m_byTag ? scene.FindWithTag(m_key) : scene.Find(m_key);
        m_scene = &scene;
        m_stamp = scene.findStamp();
    }
    return m_found;
}

} // namespace propyard
