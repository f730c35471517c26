#pragma once
// Building registrations and the codecs that read, write and copy field values.
//
//   void RegisterSandboxTypes(TypeRegistry& r) {
//       ComponentType<Weapon>(r, "Weapon")
//           .Field("fireRate", &Weapon::fireRate)
//           .Field("EndPoint", &Weapon::EndPoint)
//           .Operation("Fire", &Weapon::Fire);
//   }
//
// Field values in data files:
//   bool, int, float, string           JSON values of that kind (an int field refuses 2.5, and a whole
//                                      number or float that its type cannot hold)
//   Vector2/3/4, Color                 arrays [x, y(, z(, w))]; Color also "#rrggbb(aa)"
//   Quaternion                         Euler degrees [x, y, z] or {"x":..,"y":..,"z":..,"w":..}
//   enums                              member name as a string, or its integer value
//   LayerMask                          a number, ["Default", "Player", 9], "Everything" or "Nothing"
//   KeyCode                            a key name of Input.h: "R", "LeftShift", "1", "Mouse0"
//   Ref<SceneObject/Transform/T>       {"ref": id} of an object (or component) in the same file, or null
//   AssetRef<T>                        {"asset": "path"} below the data folder, or null
//   std::vector<T>, std::deque<T>      arrays
//   records                            objects with the record's described fields
//   Event<...>                         [{"target": {"ref": id}, "call": "Type.Operation", "arg": value}]
//                                      without "arg" the event's own value is passed
#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>
#include "platform/engine/core/Registry.h"
#include "platform/engine/core/Assets.h"
#include "platform/engine/core/EnumNames.h"
#include "platform/engine/core/Event.h"
#include "platform/engine/core/Layers.h"
#include "platform/engine/core/SceneObject.h"
#include "platform/engine/input/Input.h"
#include "platform/engine/math/Math.h"

namespace propyard {

class Engine;
TypeRegistry& RegistryOf(Engine& e);
Assets& AssetsOf(Engine& e);

// Where a value is being read, for the one error a failed load reports:
// "<file>: object '<path>', field '<Component.field>': <reason>".
struct ReadContext {
    Engine& engine;
    std::string file;
    std::string objectPath;
    std::string field;
    std::string error;
    // id -> SceneObject or Component of the file being loaded
    const std::unordered_map<long long, Tracked*>* ids = nullptr;

    bool Fail(std::string_view reason);
    bool Expect(const DataValue& v, DataValue::Kind kind, const char* what);
};


template <class T> class TypeBuilder;
template <class T, class = void> struct Codec;

template <class T> struct PlainCopy {
    static void Copy(const T& s, T& d, const CopyMap&) { d = s; }
};

template <> struct Codec<bool> : PlainCopy<bool> {
    static bool Read(const DataValue& v, bool& out, ReadContext& c) {
        if (!c.Expect(v, DataValue::Kind::Bool, "true or false")) return false;
        out = v.AsBool();
        return true;
    }
    static DataValue Write(const bool& v) { return v; }
};

// "expected a whole number from <min> to <max>, got <v>"
bool FailWholeRange(const DataValue& v, double min, double max, ReadContext& c);

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> : PlainCopy<T> {
    static bool Read(const DataValue& v, T& out, ReadContext& c) {
        if (!v.isNumber()) return c.Fail(std::string("expected a whole number, got ") + v.kindName());
        const double d = v.AsNumber();
        if (std::floor(d) != d) return c.Fail("expected a whole number, got a fraction");
        constexpr double lo = double(std::numeric_limits<T>::min()), hi = double(std::numeric_limits<T>::max());
        // `hi` of a 64-bit type rounds up to 2^63 or 2^64, which is itself out of range.
        if (d < lo || d > hi || (sizeof(T) >= 8 && d == hi)) return FailWholeRange(v, lo, hi, c);
        out = T(d);
        return true;
    }
    static DataValue Write(const T& v) { return DataValue(double(v)); }
};

template <class T> struct Codec<T, std::enable_if_t<std::is_floating_point_v<T>>> : PlainCopy<T> {
    static bool Read(const DataValue& v, T& out, ReadContext& c) {
        if (!c.Expect(v, DataValue::Kind::Number, "a number")) return false;
        if (sizeof(T) < sizeof(double) && !v.isFloat()) return c.Fail("the number is too large for a float field");
        out = T(v.AsNumber());
        return true;
    }
    static DataValue Write(const T& v) { return DataValue(double(v)); }
};

template <> struct Codec<std::string> : PlainCopy<std::string> {
    static bool Read(const DataValue& v, std::string& out, ReadContext& c) {
        if (!c.Expect(v, DataValue::Kind::String, "a string")) return false;
        out = v.AsString();
        return true;
    }
    static DataValue Write(const std::string& v) { return v; }
};

bool ReadFloats(const DataValue& v, float* out, size_t n, ReadContext& c);
DataValue WriteFloats(const float* v, size_t n);

template <> struct Codec<Vector2> : PlainCopy<Vector2> {
    static bool Read(const DataValue& v, Vector2& o, ReadContext& c) { return ReadFloats(v, &o.x, 2, c); }
    static DataValue Write(const Vector2& v) { return WriteFloats(&v.x, 2); }
};
template <> struct Codec<Vector3> : PlainCopy<Vector3> {
    static bool Read(const DataValue& v, Vector3& o, ReadContext& c) { return ReadFloats(v, &o.x, 3, c); }
    static DataValue Write(const Vector3& v) { return WriteFloats(&v.x, 3); }
};
template <> struct Codec<Vector4> : PlainCopy<Vector4> {
    static bool Read(const DataValue& v, Vector4& o, ReadContext& c) { return ReadFloats(v, &o.x, 4, c); }
    static DataValue Write(const Vector4& v) { return WriteFloats(&v.x, 4); }
};
template <> struct Codec<Quaternion> : PlainCopy<Quaternion> {
    static bool Read(const DataValue& v, Quaternion& o, ReadContext& c);
    static DataValue Write(const Quaternion& v);
};
template <> struct Codec<Color> : PlainCopy<Color> {
    static bool Read(const DataValue& v, Color& o, ReadContext& c);
    static DataValue Write(const Color& v);
};

template <> struct Codec<LayerMask> : PlainCopy<LayerMask> {
    static bool Read(const DataValue& v, LayerMask& o, ReadContext& c);
    static DataValue Write(const LayerMask& v) { return DataValue(double(v.value)); }
};

// Keys by their names ("None" for no key).
template <> struct Codec<KeyCode> : PlainCopy<KeyCode> {
    static bool Read(const DataValue& v, KeyCode& o, ReadContext& c);
    static DataValue Write(const KeyCode& v) { return std::string(KeyName(v)); }
};

template <class E> struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> : PlainCopy<E> {
    static bool Read(const DataValue& v, E& out, ReadContext& c) {
        if (v.isInteger()) {
            for (auto& [n, e] : EnumNames<E>::values)
                if (double(std::underlying_type_t<E>(e)) == v.AsNumber()) { out = e; return true; }
            return c.Fail("no member with the value " + std::to_string((long long)v.AsNumber()));
        }
        if (!v.isString()) return c.Fail(std::string("expected a member name, got ") + v.kindName());
        for (auto& [n, e] : EnumNames<E>::values)
            if (v.AsString() == n) { out = e; return true; }
        std::string names;
        for (auto& [n, e] : EnumNames<E>::values) names += std::string(names.empty() ? "" : ", ") + n;
        return c.Fail("'" + v.AsString() + "' is not one of " + names);
    }
    static DataValue Write(const E& v) {
        for (auto& [n, e] : EnumNames<E>::values)
            if (e == v) return n;
        return DataValue(double(std::underlying_type_t<E>(v)));
    }
};

// References: {"ref": id}. `Resolve` finds the object or component of that id in the file.
Tracked* ResolveRef(const DataValue& v, ReadContext& c, bool& ok);
DataValue WriteRef(const Tracked* t);

template <class T> struct Codec<Ref<T>> {
    static bool Read(const DataValue& v, Ref<T>& out, ReadContext& c) {
        bool ok = true;
        Tracked* t = ResolveRef(v, c, ok);
        if (!ok) return false;
        if (!t) { out = nullptr; return true; }
        if (T* direct = dynamic_cast<T*>(t)) { out = direct; return true; }
        SceneObject* obj = dynamic_cast<SceneObject*>(t);
        if (!obj) {
            if (auto* comp = dynamic_cast<Component*>(t)) obj = &comp->object();
        }
        if constexpr (std::is_same_v<T, SceneObject>) {
            out = obj;
            return true;
        } else {
            if (obj) {
                if (T* found = obj->GetComponent<T>()) { out = found; return true; }
                return c.Fail("object '" + obj->name() + "' has no component of the field's type");
            }
            return c.Fail("the reference is not of the field's type");
        }
    }
    static DataValue Write(const Ref<T>& v) { return WriteRef(v.get()); }
    static void Copy(const Ref<T>& s, Ref<T>& d, const CopyMap& m) {
        T* target = s.get();
        if (!target) { d = nullptr; return; }
        if (Tracked* copy = m.Find(target)) d = dynamic_cast<T*>(copy);
        else d = target;
    }
};

// Assets: {"asset": "path"}.
std::shared_ptr<Asset> ReadAsset(const DataValue& v, std::type_index kind, bool dataAsset, ReadContext& c, bool& ok);
DataValue WriteAsset(const Asset* a);

template <class T> struct Codec<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Asset, T>>> : PlainCopy<std::shared_ptr<T>> {
    static bool Read(const DataValue& v, std::shared_ptr<T>& out, ReadContext& c) {
        bool ok = true;
        auto a = ReadAsset(v, typeid(T), std::is_base_of_v<DataAsset, T>, c, ok);
        if (!ok) return false;
        out = std::dynamic_pointer_cast<T>(a);
        if (a && !out) return c.Fail("the asset is not of the field's kind");
        return true;
    }
    static DataValue Write(const std::shared_ptr<T>& v) { return WriteAsset(v.get()); }
};

template <class Seq> struct SequenceCodec {
    using T = typename Seq::value_type;
    static bool Read(const DataValue& v, Seq& out, ReadContext& c) {
        if (!c.Expect(v, DataValue::Kind::Array, "an array")) return false;
        Seq items(v.size());
        std::string field = c.field;
        size_t i = 0;
        for (auto& item : items) {
            c.field = field + "[" + std::to_string(i) + "]";
            if (!Codec<T>::Read(v[i++], item, c)) return false;
        }
        c.field = field;
        out = std::move(items);
        return true;
    }
    static DataValue Write(const Seq& v) {
        DataValue a = DataValue::MakeArray();
        for (auto& e : v) a.Push(Codec<T>::Write(e));
        return a;
    }
    static void Copy(const Seq& s, Seq& d, const CopyMap& m) {
        d.resize(s.size());
        auto di = d.begin();
        for (auto si = s.begin(); si != s.end(); ++si, ++di) Codec<T>::Copy(*si, *di, m);
    }
};

template <class T> struct Codec<std::vector<T>> : SequenceCodec<std::vector<T>> {};
template <class T> struct Codec<std::deque<T>> : SequenceCodec<std::deque<T>> {};

// Records: plain structs that describe their fields with a static function, defined in the registration
// file of their subsystem:  struct AdvancedSettings { ...; static void Describe(TypeBuilder<AdvancedSettings>&); };
bool ReadRecord(const TypeInfo& type, void* obj, const DataValue& v, ReadContext& c);
DataValue WriteRecord(const TypeInfo& type, const void* obj);
void CopyRecord(const TypeInfo& type, const void* src, void* dst, const CopyMap& m);

template <class T> concept DescribedRecord = requires(TypeBuilder<T>& b) { T::Describe(b); };

// Field tables of a record type: immutable type metadata, built once.
template <DescribedRecord T> const TypeInfo& RecordInfo() {
    static TypeInfo info;
    static const bool built = [] {
        info.type = typeid(T);
        info.kind = TypeKind::Record;
        TypeBuilder<T> b(info);
        T::Describe(b);
        return true;
    }();
    (void)built;
    return info;
}

template <DescribedRecord T> struct Codec<T> {
    static bool Read(const DataValue& v, T& out, ReadContext& c) { return ReadRecord(RecordInfo<T>(), &out, v, c); }
    static DataValue Write(const T& v) { return WriteRecord(RecordInfo<T>(), &v); }
    static void Copy(const T& s, T& d, const CopyMap& m) { CopyRecord(RecordInfo<T>(), &s, &d, m); }
};

// Event persistent calls.
bool ReadPersistentCalls(const DataValue& v, std::vector<PersistentCall>& out, ReadContext& c);
DataValue WritePersistentCalls(const std::vector<PersistentCall>& calls);
void CopyPersistentCalls(const std::vector<PersistentCall>& s, std::vector<PersistentCall>& d, const CopyMap& m);

template <class... A> struct Codec<Event<A...>> {
    static bool Read(const DataValue& v, Event<A...>& out, ReadContext& c) { return ReadPersistentCalls(v, out.persistent, c); }
    static DataValue Write(const Event<A...>& v) { return WritePersistentCalls(v.persistent); }
    static void Copy(const Event<A...>& s, Event<A...>& d, const CopyMap& m) { CopyPersistentCalls(s.persistent, d.persistent, m); }
};

// Argument conversion for operations called by name.
template <class A> A FromValue(const Value& v);
template <> bool FromValue<bool>(const Value& v);
template <> int FromValue<int>(const Value& v);
template <> float FromValue<float>(const Value& v);
template <> std::string FromValue<std::string>(const Value& v);
template <> SceneObject* FromValue<SceneObject*>(const Value& v);
template <class A> constexpr ValueKind KindFor() {
    using D = std::decay_t<A>;
    if constexpr (std::is_same_v<D, bool>) return ValueKind::Bool;
    else if constexpr (std::is_same_v<D, int>) return ValueKind::Int;
    else if constexpr (std::is_same_v<D, float>) return ValueKind::Float;
    else if constexpr (std::is_same_v<D, std::string>) return ValueKind::String;
    else if constexpr (std::is_same_v<D, SceneObject*>) return ValueKind::Object;
    else static_assert(sizeof(A) == 0, "operations take no argument or one bool, int, float, string or SceneObject*");
}

// Limits of a numeric field's values in data; see TypeBuilder::AtLeast.
struct FieldBounds {
    double min, max;
    bool minExcluded;
};
bool CheckBounds(const DataValue& v, const FieldBounds& b, ReadContext& c);

template <class T> class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : m_info(info) {}

    template <class M> TypeBuilder& Field(std::string name, M T::*member) {
        FieldInfo f;
        f.name = std::move(name);
        f.owner = &m_info;
        f.read = [member](void* o, const DataValue& v, ReadContext& c) {
            return Codec<M>::Read(v, static_cast<T*>(o)->*member, c);
        };
        f.write = [member](const void* o) { return Codec<M>::Write(static_cast<const T*>(o)->*member); };
        f.copy = [member](const void* s, void* d, const CopyMap& m) {
            Codec<M>::Copy(static_cast<const T*>(s)->*member, static_cast<T*>(d)->*member, m);
        };
        m_info.fields.push_back(std::move(f));
        return *this;
    }
    // A value reached through a getter and a setter (a property of the component).
    template <class V, class G, class S> TypeBuilder& Property(std::string name, G getter, S setter) {
        FieldInfo f;
        f.name = std::move(name);
        f.owner = &m_info;
        f.read = [setter](void* o, const DataValue& v, ReadContext& c) {
            V value{};
            if (!Codec<V>::Read(v, value, c)) return false;
            (static_cast<T*>(o)->*setter)(value);
            return true;
        };
        f.write = [getter](const void* o) { return Codec<V>::Write((static_cast<const T*>(o)->*getter)()); };
        f.copy = [getter, setter](const void* s, void* d, const CopyMap&) {
            (static_cast<T*>(d)->*setter)((static_cast<const T*>(s)->*getter)());
        };
        m_info.fields.push_back(std::move(f));
        return *this;
    }
    // Bounds of the field added last, checked before it is read from data (every number of a vector or
    // a list): a value outside them is an error naming the field. Above excludes its limit.
    TypeBuilder& AtLeast(double min) { return Bound({min, kNoLimit, false}); }
    TypeBuilder& Above(double min) { return Bound({min, kNoLimit, true}); }
    TypeBuilder& Within(double min, double max) { return Bound({min, max, false}); }
    TypeBuilder& Operation(std::string name, void (T::*fn)()) {
        return AddOperation(std::move(name), ValueKind::None, [fn](void* o, const Value&) { (static_cast<T*>(o)->*fn)(); });
    }
    template <class A> TypeBuilder& Operation(std::string name, void (T::*fn)(A)) {
        return AddOperation(std::move(name), KindFor<A>(), [fn](void* o, const Value& v) {
            (static_cast<T*>(o)->*fn)(FromValue<std::decay_t<A>>(v));
        });
    }
    template <class R> TypeBuilder& Operation(std::string name, R (T::*fn)()) {
        return AddOperation(std::move(name), ValueKind::None, [fn](void* o, const Value&) { (void)(static_cast<T*>(o)->*fn)(); });
    }
    TypeInfo& info() { return m_info; }

private:
    static constexpr double kNoLimit = std::numeric_limits<double>::infinity();
    TypeBuilder& Bound(FieldBounds bounds) {
        FieldInfo& f = m_info.fields.back();
        f.read = [bounds, read = std::move(f.read)](void* o, const DataValue& v, ReadContext& c) {
            return CheckBounds(v, bounds, c) && read(o, v, c);
        };
        return *this;
    }
    TypeBuilder& AddOperation(std::string name, ValueKind k, std::function<void(void*, const Value&)> call) {
        OperationInfo op;
        op.name = std::move(name);
        op.owner = &m_info;
        op.argument = k;
        op.call = std::move(call);
        m_info.operations.push_back(std::move(op));
        return *this;
    }
    TypeInfo& m_info;
};

// Registers component type T under `name`; Base (a registered component type) lends its fields.
template <class T, class Base = Component> TypeBuilder<T> ComponentType(TypeRegistry& r, std::string name) {
    static_assert(std::is_base_of_v<Component, T>);
    TypeInfo info;
    info.name = std::move(name);
    info.type = typeid(T);
    info.kind = TypeKind::Component;
    if constexpr (!std::is_same_v<Base, Component>) info.base = r.Find<Base>();
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
        info.makeComponent = [] { return std::unique_ptr<Component>(new T()); };
    info.fromComponent = [](Component* c) -> void* { return dynamic_cast<T*>(c); };
    info.reports = ReportsOf<T>();
    return TypeBuilder<T>(r.Add(std::move(info)));
}

// Registers a data asset type, loaded from {"type": name, ...fields}.
template <class T> TypeBuilder<T> DataAssetType(TypeRegistry& r, std::string name) {
    static_assert(std::is_base_of_v<DataAsset, T>);
    TypeInfo info;
    info.name = std::move(name);
    info.type = typeid(T);
    info.kind = TypeKind::DataAsset;
    info.makeAsset = [] { return std::shared_ptr<Asset>(new T()); };
    info.fromAsset = [](Asset* a) -> void* { return dynamic_cast<T*>(a); };
    return TypeBuilder<T>(r.Add(std::move(info)));
}

} // namespace propyard
