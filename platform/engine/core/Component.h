#pragma once
// Base of every component. A component is owned by its scene object; hold Ref<T> to keep a reference
// across frames.
//
// Callbacks, in the engine's order:
//   OnCreated     once, when the object is first active (also during a template copy or scene load)
//   OnEnabled     each time the component becomes enabled on an active object
//   OnStarted     once, before the first OnPhysicsStep or OnFrame of the component
//   OnPhysicsStep each fixed physics step (0.02 s of scaled time), before the simulation
//   OnFrame       each frame
//   OnAfterFrame  each frame, after every OnFrame and the animation update
//   OnOverlay     each frame, while the immediate-mode overlay is drawn
//   OnDisabled    when disabled or its object deactivated, and before OnDestroyed
//   OnDestroyed   at the end of the frame in which Destroy was called (only if OnCreated ran)
// Contact and trigger callbacks run after each physics step with records built by the physics engine;
// the physics world gathers them only for objects with a component whose type overrides one of them.
// Do not call the base class's callbacks: the default bodies tell the engine the callback is unused.
#include <string>
#include <string_view>
#include <vector>
#include <cstdint>
#include <type_traits>
#include "platform/engine/core/Ref.h"
#include "platform/engine/core/Sequence.h"

namespace propyard {

class SceneObject;
class Transform;
class Scene;
class Engine;
class Time;
class Log;
class Random;
class Input;
struct TypeInfo;
struct Contact;
class Collider;

class Component : public Tracked {
public:
    Component() = default;
    ~Component() override;

    SceneObject& object() const { return *m_object; }
    Transform& transform() const;
    Scene& scene() const;
    Engine& engine() const;
    Time& time() const;
    Log& log() const;
    Random& random() const;
    Input& input() const;

    const std::string& name() const;
    const std::string& tag() const;
    bool CompareTag(std::string_view t) const;

    bool enabled() const { return m_enabled; }
    void SetEnabled(bool on);
    // Enabled, on an object that is active in the hierarchy of a live scene.
    bool isActiveAndEnabled() const { return m_on; }

    // The registered type of this component (null for types never registered).
    const TypeInfo* type() const { return m_type; }
    std::string_view typeName() const;

    template <class T> T* GetComponent() const;
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T> T* GetComponentInParent() const;

    // Timed sequences (see Sequence.h); they end with the object's deactivation or destruction.
    SequenceId StartSequence(Sequence s);
    void StopSequence(SequenceId id);
    void StopAllSequences();
    // Calls the registered operation `operation` (no argument) of this component after `delay` seconds
    // of scaled time; `repeat` > 0 calls it again every `repeat` seconds.
    void Invoke(std::string_view operation, float delay, float repeat = 0);
    void CancelInvoke(std::string_view operation);
    void CancelInvoke();
    bool IsInvoking(std::string_view operation) const;

    virtual void OnCreated() {}
    virtual void OnEnabled() {}
    virtual void OnStarted() {}
    virtual void OnPhysicsStep() { m_unused |= kPhysicsStep; }
    virtual void OnFrame() { m_unused |= kFrame; }
    virtual void OnAfterFrame() { m_unused |= kAfterFrame; }
    virtual void OnOverlay() { m_unused |= kOverlay; }
    virtual void OnDisabled() {}
    virtual void OnDestroyed() {}
    virtual void OnContactEnter(const Contact&) {}
    virtual void OnContactStay(const Contact&) {}
    virtual void OnContactExit(const Contact&) {}
    virtual void OnTriggerEnter(Collider&) {}
    virtual void OnTriggerStay(Collider&) {}
    virtual void OnTriggerExit(Collider&) {}
    // Engine side: Destroy has just marked this component (it reads as destroyed from now on; its
    // callbacks and memory go at the end of the frame). For components that mirror their state
    // elsewhere (a collider's record in the physics world).
    virtual void OnDestroyMarked() {}

    // Engine side. Bits of the per-frame passes this component has turned out not to override.
    enum : uint8_t { kPhysicsStep = 1, kFrame = 2, kAfterFrame = 4, kOverlay = 8 };
    // Engine side. The physics reports the component's type takes (see ReportsOf): both until known.
    enum : uint8_t { kContactReports = 1, kTriggerReports = 2 };
    uint8_t reports() const { return m_reports; }

private:
    friend class SceneObject;
    friend class Scene;
    friend class Transform;
    SceneObject* m_object = nullptr;
    const TypeInfo* m_type = nullptr;
    bool m_enabled = true;
    bool m_on = false;       // OnEnabled ran and OnDisabled has not
    bool m_runnable = false; // on, started and alive: the per-frame passes call it
    bool m_created = false;  // OnCreated ran
    bool m_started = false;  // OnStarted ran
    bool m_startQueued = false;
    bool m_destroyQueued = false;
    bool m_inPasses = false; // listed in the scene's per-frame passes
    uint8_t m_unused = 0;
    uint8_t m_reports = kContactReports | kTriggerReports;
    bool m_internal = false; // engine-owned (transform): never in the per-frame passes
};

// The physics reports that component type T takes: contacts when T (or a class between it and
// Component) declares OnContactEnter, OnContactStay or OnContactExit, triggers likewise.
template <class T> constexpr uint8_t ReportsOf() {
    using C = Component;
    constexpr bool inheritsContacts =
        requires { requires std::is_same_v<decltype(&T::OnContactEnter), void (C::*)(const Contact&)>; } &&
        requires { requires std::is_same_v<decltype(&T::OnContactStay), void (C::*)(const Contact&)>; } &&
        requires { requires std::is_same_v<decltype(&T::OnContactExit), void (C::*)(const Contact&)>; };
    constexpr bool inheritsTriggers =
        requires { requires std::is_same_v<decltype(&T::OnTriggerEnter), void (C::*)(Collider&)>; } &&
        requires { requires std::is_same_v<decltype(&T::OnTriggerStay), void (C::*)(Collider&)>; } &&
        requires { requires std::is_same_v<decltype(&T::OnTriggerExit), void (C::*)(Collider&)>; };
    return uint8_t((inheritsContacts ? 0 : C::kContactReports) | (inheritsTriggers ? 0 : C::kTriggerReports));
}

} // namespace propyard
