/*
 * Converts loosely typed values from one kind to another, calls named operations on components,
 * and keeps the type descriptions that field and operation lookups run on. TypeRegistry holds each
 * TypeInfo in its own heap allocation, so the raw pointers in its two maps stay valid while the
 * list of records grows. InvokePersistentCall goes through OperationInfo::Invoke, which uses the
 * owner's Cast to turn the component into the pointer the stored callable expects.
 */
#include "platform/engine/core/Registry.h"
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/Reflect.h"

#include <cmath>

namespace propyard {

const char* ValueKindName(ValueKind k) {
    switch (k) {
    case ValueKind::None: return "none";
    case ValueKind::Bool: return "bool";
    case ValueKind::Int: return "int";
    case ValueKind::Float: return "float";
    case ValueKind::String: return "string";
    case ValueKind::Object: return "object";
    }
    return "?";
}

Value ToEventValue(SceneObject* v) { return Ref<SceneObject>(v); }

// Numbers are true when nonzero. Strings are not parsed, so even the text "true" falls through to
// false.
template <> bool FromValue<bool>(const Value& v) {
    if (auto* b = std::get_if<bool>(&v)) return *b;
    if (auto* i = std::get_if<int>(&v)) return *i != 0;
    if (auto* f = std::get_if<float>(&v)) return *f != 0;
    if (auto* o = std::get_if<Ref<SceneObject>>(&v)) return bool(*o);
    return false;
}
template <> int FromValue<int>(const Value& v) {
    if (auto* i = std::get_if<int>(&v)) return *i;
    // Rounds to nearest with halves away from zero: 2.5 gives 3 and -2.5 gives -3, where a plain
    // cast would give 2 and -2.
    if (auto* f = std::get_if<float>(&v)) return int(std::lround(*f));
    if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    return 0;
}
template <> float FromValue<float>(const Value& v) {
    if (auto* f = std::get_if<float>(&v)) return *f;
    if (auto* i = std::get_if<int>(&v)) return float(*i);
    if (auto* b = std::get_if<bool>(&v)) return *b ? 1.0f : 0.0f;
    return 0;
}
template <> std::string FromValue<std::string>(const Value& v) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* i = std::get_if<int>(&v)) return std::to_string(*i);
    // std::to_string prints six decimals, so 1.5 becomes "1.500000".
    if (auto* f = std::get_if<float>(&v)) return std::to_string(*f);
    if (auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
    return {};
}
template <> SceneObject* FromValue<SceneObject*>(const Value& v) {
    if (auto* o = std::get_if<Ref<SceneObject>>(&v)) return o->get();
    return nullptr;
}

void OperationInfo::Invoke(Component& c, const Value& arg) const {
    // The callable takes an untyped pointer, so it must be exactly the owner's type. The result is
    // null if the operation has no owner, the owner has no cast, or the component is not of that
    // type.
    void* obj = owner ? owner->Cast(c) : nullptr;
    if (!obj) {
        c.log().Error("operation " + name + " does not belong to " + std::string(c.typeName()), &c);
        return;
    }
    call(obj, arg);
}

void InvokePersistentCall(const PersistentCall& call, const Value& eventValue) {
    Component* target = call.target.get();
    if (!target || !call.operation) return;
    call.operation->Invoke(*target, call.passValue ? eventValue : call.fixedArgument);
}

// Searches the most derived type first, so a field hides a base field of the same name. The result
// points into the fields vector and does not survive that vector growing.
const FieldInfo* TypeInfo::FindField(std::string_view n) const {
    for (const TypeInfo* t = this; t; t = t->base)
        for (auto& f : t->fields)
            if (f.name == n) return &f;
    return nullptr;
}

const OperationInfo* TypeInfo::FindOperation(std::string_view n) const {
    for (const TypeInfo* t = this; t; t = t->base)
        for (auto& o : t->operations)
            if (o.name == n) return &o;
    return nullptr;
}

std::vector<const FieldInfo*> TypeInfo::AllFields() const {
    std::vector<const FieldInfo*> out;
    if (base) out = base->AllFields();
    for (auto& f : fields) out.push_back(&f);
    return out;
}

// Compares record addresses, not names, and a type counts as being itself.
bool TypeInfo::IsA(const TypeInfo& other) const {
    for (const TypeInfo* t = this; t; t = t->base)
        if (t == &other) return true;
    return false;
}

TypeRegistry::TypeRegistry() = default;
TypeRegistry::~TypeRegistry() = default;

const TypeInfo* TypeRegistry::Find(std::string_view name) const {
    auto it = m_byName.find(std::string(name));
    return it == m_byName.end() ? nullptr : it->second;
}

const TypeInfo* TypeRegistry::Find(std::type_index type) const {
    auto it = m_byType.find(type);
    return it == m_byType.end() ? nullptr : it->second;
}

std::vector<const TypeInfo*> TypeRegistry::All() const {
    std::vector<const TypeInfo*> out;
    for (auto& t : m_types) out.push_back(t.get());
    return out;
}

TypeInfo& TypeRegistry::Add(TypeInfo info) {
    if (auto it = m_byName.find(info.name); it != m_byName.end()) return *it->second;
    // An implicit entry (a type added from code before it was registered) gives way to the registration.
    if (auto it = m_byType.find(info.type); it != m_byType.end() && it->second->name.front() != '(') return *it->second;
    auto t = std::make_unique<TypeInfo>(std::move(info));
    // The record has its final address only now, so owner pointers can be set from here on.
    TypeInfo& ref = *t;
    // Fields and operations were built against the moved-from record.
    for (auto& f : ref.fields) f.owner = &ref;
    for (auto& o : ref.operations) o.owner = &ref;
    m_byName[ref.name] = &ref;
    // Replaces an implicit entry if there was one. The old record stays in m_types, so pointers
    // already handed out remain valid.
    m_byType[ref.type] = &ref;
    m_types.push_back(std::move(t));
    return ref;
}

const TypeInfo& TypeRegistry::Implicit(std::type_index type, std::unique_ptr<Component> (*make)(), void* (*cast)(Component*),
                                       uint8_t reports) {
    if (auto it = m_byType.find(type); it != m_byType.end()) return *it->second;
    auto t = std::make_unique<TypeInfo>();
    // The leading parenthesis is what Add tests to recognise an implicit entry. Such a record is
    // not put in m_byName, so lookup by name does not find it.
    t->name = std::string("(") + type.name() + ")";
    t->type = type;
    if (make) t->makeComponent = make;
    t->fromComponent = cast;
    t->reports = reports;
    TypeInfo& ref = *t;
    m_byType[type] = &ref;
    m_types.push_back(std::move(t));
    return ref;
}

} // namespace propyard
