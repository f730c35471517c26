#pragma once
// The type registry: type name -> component, record or data-asset factory; field name -> reader,
// writer and copier; operation name -> callable with at most one argument. Each subsystem registers its
// types from an explicit table (see Reflect.h for the builder); nothing registers itself statically.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>
#include "platform/engine/core/Data.h"
#include "platform/engine/core/Value.h"

namespace propyard {

class Component;
class Asset;
class Tracked;
struct ReadContext;

// Source -> copy of every object and component of a copied tree; references into the tree are remapped.
struct CopyMap {
    std::unordered_map<const Tracked*, Tracked*> map;
    Tracked* Find(const Tracked* t) const {
        auto it = map.find(t);
        return it == map.end() ? nullptr : it->second;
    }
};

struct TypeInfo;

struct FieldInfo {
    std::string name;
    const TypeInfo* owner = nullptr;
    // `obj` points to the owner's type (see TypeInfo::Cast).
    std::function<bool(void* obj, const DataValue& v, ReadContext& ctx)> read;
    std::function<DataValue(const void* obj)> write;
    std::function<void(const void* src, void* dst, const CopyMap& map)> copy;
};

struct OperationInfo {
    std::string name;
    const TypeInfo* owner = nullptr;
    ValueKind argument = ValueKind::None;
    std::function<void(void* obj, const Value& arg)> call;
    // Calls on a component; a missing or mismatched argument is converted or defaulted.
    void Invoke(Component& c, const Value& arg) const;
};

enum class TypeKind { Component, Record, DataAsset };

struct TypeInfo {
    std::string name;
    std::type_index type = typeid(void);
    TypeKind kind = TypeKind::Component;
    const TypeInfo* base = nullptr;
    std::function<std::unique_ptr<Component>()> makeComponent;
    std::function<std::shared_ptr<Asset>()> makeAsset;
    // Component -> pointer to this type (null when the component is not one).
    std::function<void*(Component*)> fromComponent;
    std::function<void*(Asset*)> fromAsset;
    std::vector<FieldInfo> fields;         // own fields; see AllFields for inherited ones
    std::vector<OperationInfo> operations; // own operations
    uint8_t reports = 3;                   // components: the physics reports taken (ReportsOf), both if unknown
    // What modules keep per type (the client-server layer's command table), by the kept data's type.
    std::unordered_map<std::type_index, std::shared_ptr<void>> extensions;

    const FieldInfo* FindField(std::string_view n) const;
    const OperationInfo* FindOperation(std::string_view n) const;
    // Base fields first.
    std::vector<const FieldInfo*> AllFields() const;
    bool IsA(const TypeInfo& other) const;
    void* Cast(Component& c) const { return fromComponent ? fromComponent(&c) : nullptr; }
};

class TypeRegistry {
public:
    TypeRegistry();
    ~TypeRegistry();
    TypeRegistry(const TypeRegistry&) = delete;
    TypeRegistry& operator=(const TypeRegistry&) = delete;

    const TypeInfo* Find(std::string_view name) const;
    const TypeInfo* Find(std::type_index type) const;
    template <class T> const TypeInfo* Find() const { return Find(std::type_index(typeid(T))); }
    std::vector<const TypeInfo*> All() const;

    // Adds a type; a second registration of the name or the C++ type is refused (returns the first).
    TypeInfo& Add(TypeInfo info);
    // The type of a component that was never registered (tests add such components from code).
    const TypeInfo& Implicit(std::type_index type, std::unique_ptr<Component> (*make)(), void* (*cast)(Component*),
                             uint8_t reports = 3);

private:
    std::vector<std::unique_ptr<TypeInfo>> m_types;
    std::unordered_map<std::string, TypeInfo*> m_byName;
    std::unordered_map<std::type_index, TypeInfo*> m_byType;
};

} // namespace propyard
