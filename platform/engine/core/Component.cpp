/*
 * Gives components their shortcuts to the engine's services, their enabled switch and their timed
 * calls. The accessors go through the owning object to its scene and engine, so they need
 * m_object, which is still null in a constructor. Timed calls run as sequences of the scene with
 * this component as owner.
 */
#include "platform/engine/core/Component.h"
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/Registry.h"
#include "platform/engine/core/SceneObject.h"

namespace propyard {

Component::~Component() = default;

Transform& Component::transform() const { return m_object->transform(); }
Scene& Component::scene() const { return m_object->scene(); }
Engine& Component::engine() const { return m_object->scene().engine(); }
Time& Component::time() const { return engine().time(); }
Log& Component::log() const { return engine().log(); }
Random& Component::random() const { return engine().random(); }
Input& Component::input() const { return engine().input(); }
const std::string& Component::name() const { return m_object->name(); }
const std::string& Component::tag() const { return m_object->tag(); }
bool Component::CompareTag(std::string_view t) const { return m_object->CompareTag(t); }

std::string_view Component::typeName() const { return m_type ? std::string_view(m_type->name) : std::string_view("?"); }

void Component::SetEnabled(bool on) {
    if (m_enabled == on) return;
    m_enabled = on;
    if (on) {
        m_object->Activate(*this);
    } else if (m_on) {
        // Both flags drop before the callback, so isActiveAndEnabled() is already false inside
        // OnDisabled. A component that was not on, for example on an inactive object, gets no
        // OnDisabled.
        m_on = false;
        m_runnable = false;
        OnDisabled();
    }
}

SequenceId Component::StartSequence(Sequence s) { return scene().StartSequence(*this, std::move(s)); }
void Component::StopSequence(SequenceId id) { scene().StopSequence(id); }
void Component::StopAllSequences() { scene().StopSequences(*this); }

namespace {
// A delay of 2 and a repeat of 0.5 call at about 2, 2.5 and 3 seconds, until the sequence is
// stopped.
Sequence DelayedCall(Component* c, const OperationInfo* op, float delay, float repeat) {
    co_await WaitSeconds(delay);
    for (;;) {
        op->Invoke(*c, {});
        if (repeat <= 0) co_return;
        co_await WaitSeconds(repeat);
    }
}
} // namespace

void Component::Invoke(std::string_view operation, float delay, float repeat) {
    const OperationInfo* op = nullptr;
    // Searches from the component's own type towards its bases, so the most derived operation of
    // that name wins.
    for (const TypeInfo* t = m_type; t && !op; t = t->base) op = t->FindOperation(operation);
    if (!op) {
        log().Error("Invoke: " + std::string(typeName()) + " has no operation '" + std::string(operation) + "'", this);
        return;
    }
    // The operation's name goes along with the sequence; CancelInvoke and IsInvoking pass the same
    // name to find it.
    scene().StartSequence(*this, DelayedCall(this, op, delay, repeat), std::string(operation));
}

void Component::CancelInvoke(std::string_view operation) { scene().StopSequences(*this, operation); }
void Component::CancelInvoke() { scene().StopSequences(*this, std::string_view("*")); }
bool Component::IsInvoking(std::string_view operation) const { return scene().HasSequence(*this, operation); }

} // namespace propyard
