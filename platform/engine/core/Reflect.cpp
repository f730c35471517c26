/*
 * Reads, writes and copies the field values that need more than the header's templates, and
 * carries the error reporting for loads. A reader that refuses its input calls Fail on the
 * ReadContext and passes the failure up, so the innermost reason is the one kept. ReadRecord walks
 * the data and calls the read function of each matching field, which may lead back here for
 * references, assets, bounds or nested records. References are looked up in the context's id map,
 * so that map must hold the file's objects before their fields are read. Copying takes a CopyMap
 * instead, to point calls at copied targets.
 */
#include "platform/engine/core/Reflect.h"
#include "platform/engine/core/Engine.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace propyard {

// Code that sees only the forward declaration of Engine can reach its registry and assets through
// these two functions.
TypeRegistry& RegistryOf(Engine& e) { return e.types(); }
Assets& AssetsOf(Engine& e) { return e.assets(); }

// Only the first failure is recorded; later ones leave the message alone. The result is false in
// both cases, so readers can end with "return c.Fail(...)". With file "a.json", object "Door" and
// field "Hinge.speed" the text begins "a.json: object 'Door', field 'Hinge.speed': ".
bool ReadContext::Fail(std::string_view reason) {
    if (error.empty()) {
        error = file;
        if (!objectPath.empty()) error += ": object '" + objectPath + "'";
        if (!field.empty()) error += (objectPath.empty() ? ": field '" : ", field '") + field + "'";
        error += ": ";
        error += reason;
    }
    return false;
}

bool ReadContext::Expect(const DataValue& v, DataValue::Kind kind, const char* what) {
    if (v.kind() == kind) return true;
    return Fail(std::string("expected ") + what + ", got " + v.kindName());
}

namespace {
// Whole numbers in full ("10000000000"), others in their shortest form.
std::string NumberText(double d) {
    char buf[64];
    // Below 1e21 a whole number has at most 21 digits, so it fits the buffer with its sign. Larger
    // ones, and infinity, take the to_chars path.
    if (std::floor(d) == d && std::fabs(d) < 1e21) {
        std::snprintf(buf, sizeof buf, "%.0f", d);
        return buf;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    // to_chars writes no terminating zero, so the end of the text comes from r.ptr.
    return std::string(buf, r.ptr);
}
} // namespace

// v must already be known to be a number.
bool FailWholeRange(const DataValue& v, double min, double max, ReadContext& c) {
    return c.Fail("expected a whole number from " + NumberText(min) + " to " + NumberText(max) + ", got " +
                  NumberText(v.AsNumber()));
}

// Arrays are checked element by element at any depth, so [1, -2] fails a lower bound of 0 because
// of its second number. An empty array passes.
bool CheckBounds(const DataValue& v, const FieldBounds& b, ReadContext& c) {
    if (v.isArray()) {
        for (size_t i = 0; i < v.size(); ++i)
            if (!CheckBounds(v[i], b, c)) return false;
        return true;
    }
    if (!v.isNumber()) return true; // the field's reader reports the wrong kind
    double d = v.AsNumber();
    // With a limit of 0, the excluded form refuses 0 itself while the plain form accepts it. The
    // upper limit is always included.
    bool low = b.minExcluded ? d <= b.min : d < b.min;
    if (!low && d <= b.max) return true;
    std::string expected;
    // An infinite maximum is how AtLeast and Above say there is no upper limit, so the message
    // names the lower one alone.
    if (b.max == std::numeric_limits<double>::infinity())
        expected = (b.minExcluded ? "a value above " : "a value of at least ") + NumberText(b.min);
    else
        expected = "a value from " + NumberText(b.min) + " to " + NumberText(b.max);
    return c.Fail("expected " + expected + ", got " + NumberText(d));
}

// out must point at n floats in a row; the vector codecs pass the address of their first
// component. Elements before a bad one are already stored when this fails, so out is meaningful
// only after true.
bool ReadFloats(const DataValue& v, float* out, size_t n, ReadContext& c) {
    if (!v.isArray() || v.size() != n)
        return c.Fail("expected an array of " + std::to_string(n) + " numbers, got " +
                      (v.isArray() ? "an array of " + std::to_string(v.size()) : std::string(v.kindName())));
    for (size_t i = 0; i < n; ++i) {
        if (!v[i].isNumber()) return c.Fail("element " + std::to_string(i) + " is " + v[i].kindName() + ", not a number");
        // Converting a double beyond float's range is undefined in C++, so this test has to come
        // before the cast.
        if (!v[i].isFloat()) return c.Fail("element " + std::to_string(i) + " is too large for a float");
        out[i] = float(v[i].AsNumber());
    }
    return true;
}

// Widening a float to double is exact, so ReadFloats gets the same float back from the stored
// number.
DataValue WriteFloats(const float* v, size_t n) {
    DataValue a = DataValue::MakeArray();
    for (size_t i = 0; i < n; ++i) a.Push(double(v[i]));
    return a;
}

// The kind of the data picks the form: an array is taken as Euler angles, an object as the four
// components, all of them required.
bool Codec<Quaternion>::Read(const DataValue& v, Quaternion& o, ReadContext& c) {
    if (v.isArray()) {
        Vector3 e;
        if (!ReadFloats(v, &e.x, 3, c)) return false;
        o = Quaternion::Euler(e);
        return true;
    }
    if (v.isObject()) {
        double q[4], length = 0;
        const char* names[] = {"x", "y", "z", "w"};
        for (int i = 0; i < 4; ++i) {
            const DataValue* m = v.Find(names[i]);
            if (!m || !m->isNumber()) return c.Fail(std::string("a quaternion needs a number '") + names[i] + "'");
            if (!m->isFloat()) return c.Fail(std::string("'") + names[i] + "' is too large for a float");
            q[i] = m->AsNumber();
            length += q[i] * q[i];
        }
        // Normalised in double precision, where no float component can overflow.
        length = std::sqrt(length);
        // A length near zero gives no usable rotation and would make the division meaningless, so
        // it becomes the identity. Otherwise the input need not be of unit length: {0, 0, 0, 2}
        // has length 2 and is stored as {0, 0, 0, 1}.
        if (length < 1e-5) o = Quaternion::identity();
        else o = {float(q[0] / length), float(q[1] / length), float(q[2] / length), float(q[3] / length)};
        return true;
    }
    return c.Fail(std::string("expected Euler angles [x, y, z] or a quaternion {x, y, z, w}, got ") + v.kindName());
}

// Rotations are saved as angles even if they were loaded from the four-component form, which is
// accepted only on reading.
DataValue Codec<Quaternion>::Write(const Quaternion& q) {
    Vector3 e = q.eulerAngles();
    return WriteFloats(&e.x, 3);
}

bool Codec<Color>::Read(const DataValue& v, Color& o, ReadContext& c) {
    if (v.isString()) {
        const std::string& s = v.AsString();
        unsigned r = 0, g = 0, b = 0, a = 255;
        // The length is checked first, so short forms such as "#fff" are refused. "#ff8000" gives
        // 255, 128 and 0 with alpha left at 255, stored as about (1, 0.5, 0, 1).
        bool ok = (s.size() == 7 && std::sscanf(s.c_str(), "#%2x%2x%2x", &r, &g, &b) == 3) ||
                  (s.size() == 9 && std::sscanf(s.c_str(), "#%2x%2x%2x%2x", &r, &g, &b, &a) == 4);
        if (!ok) return c.Fail("expected a colour \"#rrggbb\" or \"#rrggbbaa\", got \"" + s + "\"");
        o = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
        return true;
    }
    // Three numbers mean an opaque colour. Everything else goes to the four-number read below,
    // whose error therefore asks for four.
    if (v.isArray() && v.size() == 3) {
        float f[3];
        if (!ReadFloats(v, f, 3, c)) return false;
        o = {f[0], f[1], f[2], 1.0f};
        return true;
    }
    return ReadFloats(v, &o.r, 4, c);
}

// A colour loaded from text is saved as numbers: "#ffffff" comes out as [1, 1, 1, 1].
DataValue Codec<Color>::Write(const Color& v) { return WriteFloats(&v.r, 4); }

bool Codec<KeyCode>::Read(const DataValue& v, KeyCode& o, ReadContext& c) {
    if (!v.isString()) return c.Fail(std::string("expected a key name such as \"R\" or \"LeftShift\", got ") + v.kindName());
    KeyCode k = KeyFromName(v.AsString());
    // KeyFromName also answers None for a name it does not know, so only the literal text "None"
    // may yield it.
    if (k == KeyCode::None && v.AsString() != "None") return c.Fail("unknown key '" + v.AsString() + "'");
    o = k;
    return true;
}

bool Codec<LayerMask>::Read(const DataValue& v, LayerMask& o, ReadContext& c) {
    if (v.isInteger()) {
        // A mask is 32 bits; negative ones are taken as two's complement (-1 is every layer).
        if (v.AsNumber() < -2147483648.0 || v.AsNumber() > 4294967295.0)
            return FailWholeRange(v, -2147483648.0, 4294967295.0, c);
        // The step through int64_t matters: casting a negative double straight to an unsigned type
        // is undefined, while -1 as int64_t wraps to all 32 bits set.
        o = LayerMask(uint32_t(int64_t(v.AsNumber())));
        return true;
    }
    if (v.isString()) {
        if (v.AsString() == "Everything") { o = LayerMask::Everything(); return true; }
        if (v.AsString() == "Nothing") { o = LayerMask(0); return true; }
    }
    // Other strings end here too, so a single layer name must still be put in a list.
    if (!v.isArray()) return c.Fail(std::string("expected a layer mask (number, list of layers, \"Everything\"), got ") + v.kindName());
    // Each entry adds one bit: [0, 9] gives 1 + 512 = 513, a repeated layer changes nothing, and
    // an empty list gives an empty mask.
    uint32_t m = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        const DataValue& e = v[i];
        int layer = -1;
        if (e.isInteger() && e.AsNumber() >= 0 && e.AsNumber() <= 31) layer = int(e.AsNumber());
        else if (e.isString()) layer = c.engine.layers().FromName(e.AsString());
        // Numbers outside 0 to 31, fractions and other kinds have left layer at -1. The check also
        // guards the shift below, which is undefined for 32 or more.
        if (layer < 0 || layer > 31)
            return c.Fail("unknown layer " + (e.isString() ? "'" + e.AsString() + "'" : std::string(e.kindName())));
        m |= 1u << layer;
    }
    o = LayerMask(m);
    return true;
}

// A null result has two meanings, so callers must look at ok: true with null is a reference to
// nothing, false is an error already reported to the context.
Tracked* ResolveRef(const DataValue& v, ReadContext& c, bool& ok) {
    ok = true;
    if (v.isNull()) return nullptr;
    const DataValue* id = v.isObject() ? v.Find("ref") : nullptr;
    if (!id || !id->isInteger()) {
        ok = false;
        c.Fail(std::string("expected a reference {\"ref\": id} or null, got ") + v.kindName());
        return nullptr;
    }
    // A context without an id map accepts null references but no others.
    if (!c.ids) {
        ok = false;
        c.Fail("references to objects are not allowed here");
        return nullptr;
    }
    auto it = c.ids->find((long long)id->AsNumber());
    if (it == c.ids->end()) {
        ok = false;
        c.Fail("no object or component with id " + std::to_string((long long)id->AsNumber()) + " in this file");
        return nullptr;
    }
    return it->second;
}

// The dynamic type decides the form: a scene object gives its path, a component the path of its
// object and its own type name.
DataValue WriteRef(const Tracked* t) {
    if (!t) return {};
    DataValue o = DataValue::MakeObject();
    if (auto* so = dynamic_cast<const SceneObject*>(t)) o["ref"] = so->Path();
    else if (auto* comp = dynamic_cast<const Component*>(t)) {
        o["ref"] = comp->object().Path();
        o["component"] = std::string(comp->typeName());
    }
    return o;
}

// As in ResolveRef, null with ok true is an explicit null, and null with ok false is a failure.
// The result has the base type; the asset codec casts it to the field's type and reports a
// mismatch.
std::shared_ptr<Asset> ReadAsset(const DataValue& v, std::type_index kind, bool dataAsset, ReadContext& c, bool& ok) {
    ok = true;
    if (v.isNull()) return nullptr;
    const DataValue* p = v.isObject() ? v.Find("asset") : nullptr;
    if (!p || !p->isString()) {
        ok = false;
        c.Fail(std::string("expected an asset {\"asset\": \"path\"} or null, got ") + v.kindName());
        return nullptr;
    }
    std::string error;
    auto a = c.engine.assets().Load(kind, p->AsString(), &error, dataAsset);
    if (!a) {
        ok = false;
        // Load explains why it failed; Fail puts the file, object and field in front.
        c.Fail(error);
    }
    return a;
}

DataValue WriteAsset(const Asset* a) {
    if (!a) return {};
    DataValue o = DataValue::MakeObject();
    o["asset"] = a->path();
    return o;
}

// Fields missing from the data keep the value obj already has, so defaults survive, while a key
// without a field is an error. obj must really be of the described type, because the field
// functions cast the untyped pointer without a check.
bool ReadRecord(const TypeInfo& type, void* obj, const DataValue& v, ReadContext& c) {
    if (!c.Expect(v, DataValue::Kind::Object, "an object")) return false;
    // Each key extends the path from this saved start, as in "settings" to "settings.speed", and
    // the start is put back once all keys are read. After a failure the path no longer matters,
    // since the message is already built.
    std::string field = c.field;
    for (auto& [k, value] : v.AsObject()) {
        const FieldInfo* f = type.FindField(k);
        c.field = field + "." + k;
        if (!f) return c.Fail("unknown field");
        if (!f->read(obj, value, c)) return false;
    }
    c.field = field;
    return true;
}

// Values are not compared with defaults, so unchanged fields are written as well.
DataValue WriteRecord(const TypeInfo& type, const void* obj) {
    DataValue o = DataValue::MakeObject();
    for (const FieldInfo* f : type.AllFields()) o[f->name] = f->write(obj);
    return o;
}

// src and dst must both be of the described type. The map goes to each field so that references
// held in nested records and lists can follow the copied objects.
void CopyRecord(const TypeInfo& type, const void* src, void* dst, const CopyMap& m) {
    for (const FieldInfo* f : type.AllFields()) f->copy(src, dst, m);
}

namespace {
// The operation's declared kind decides the stored type, not the look of the data: 3 becomes a
// float for a float operation and an int for an int one. For an operation without an argument the
// data is ignored.
bool ArgumentFromData(const DataValue& v, ValueKind kind, Value& out, ReadContext& c) {
    switch (kind) {
    case ValueKind::None: out = {}; return true;
    case ValueKind::Bool:
        if (!c.Expect(v, DataValue::Kind::Bool, "true or false")) return false;
        out = v.AsBool();
        return true;
    case ValueKind::Int:
        if (!v.isInteger()) return c.Fail(std::string("expected a whole number argument, got ") + v.kindName());
        // Checked before the cast, which is undefined for a double that int cannot hold.
        if (v.AsNumber() < -2147483648.0 || v.AsNumber() > 2147483647.0)
            return FailWholeRange(v, -2147483648.0, 2147483647.0, c);
        out = int(v.AsNumber());
        return true;
    case ValueKind::Float:
        if (!c.Expect(v, DataValue::Kind::Number, "a number")) return false;
        if (!v.isFloat()) return c.Fail("the argument is too large for a float");
        out = float(v.AsNumber());
        return true;
    case ValueKind::String:
        if (!c.Expect(v, DataValue::Kind::String, "a string")) return false;
        out = v.AsString();
        return true;
    case ValueKind::Object: {
        bool ok = true;
        Tracked* t = ResolveRef(v, c, ok);
        if (!ok) return false;
        SceneObject* o = dynamic_cast<SceneObject*>(t);
        // A reference to a component stands for the object it sits on. A null reference passes
        // both casts as null and is stored as an empty Ref, which is a valid argument.
        if (!o)
            if (auto* comp = dynamic_cast<Component*>(t)) o = &comp->object();
        out = Ref<SceneObject>(o);
        return true;
    }
    }
    return false;
}
} // namespace

bool ReadPersistentCalls(const DataValue& v, std::vector<PersistentCall>& out, ReadContext& c) {
    if (!c.Expect(v, DataValue::Kind::Array, "an array of calls")) return false;
    // Calls are gathered here and moved to out at the end, so a bad entry leaves the previous
    // calls untouched.
    std::vector<PersistentCall> calls;
    std::string field = c.field;
    for (size_t i = 0; i < v.size(); ++i) {
        c.field = field + "[" + std::to_string(i) + "]";
        const DataValue& e = v[i];
        if (!c.Expect(e, DataValue::Kind::Object, "a call {\"target\", \"call\", \"arg\"}")) return false;
        const DataValue* target = e.Find("target");
        const DataValue* name = e.Find("call");
        if (!target) return c.Fail("a call needs a \"target\"");
        if (!name || !name->isString()) return c.Fail("a call needs \"call\": \"Component.Operation\"");
        const std::string& full = name->AsString();
        // The split is at the last dot, so "A.B.Fire" means operation "Fire" of type "A.B".
        size_t dot = full.rfind('.');
        if (dot == std::string::npos) return c.Fail("\"" + full + "\" is not of the form Component.Operation");
        std::string typeName = full.substr(0, dot), opName = full.substr(dot + 1);
        const TypeInfo* type = c.engine.types().Find(typeName);
        if (!type) return c.Fail("unknown component type '" + typeName + "'");
        const OperationInfo* op = type->FindOperation(opName);
        if (!op) return c.Fail(typeName + " has no operation '" + opName + "'");
        bool ok = true;
        Tracked* t = ResolveRef(*target, c, ok);
        if (!ok) return false;
        SceneObject* obj = dynamic_cast<SceneObject*>(t);
        Component* comp = dynamic_cast<Component*>(t);
        // The target may be the component itself or its object. For an object the first component
        // that fits the named type is taken, so one of several alike must be referenced directly.
        if (!comp && obj) {
            for (auto& cc : obj->components())
                if (cc->type() && cc->type()->IsA(*type)) { comp = cc.get(); break; }
        }
        // Also catches a null target and a directly referenced component of some other type.
        if (!comp || !comp->type() || !comp->type()->IsA(*type))
            return c.Fail("the target has no " + typeName + " component");
        PersistentCall call;
        call.target = comp;
        // The call points into the type's registration and holds no copy, so the registry has to
        // outlive it.
        call.operation = op;
        if (const DataValue* arg = e.Find("arg")) {
            if (!ArgumentFromData(*arg, op->argument, call.fixedArgument, c)) return false;
        } else {
            // Without "arg" the event's own value is passed on, but only to an operation that
            // takes one.
            call.passValue = op->argument != ValueKind::None;
        }
        calls.push_back(std::move(call));
    }
    c.field = field;
    out = std::move(calls);
    return true;
}

DataValue WritePersistentCalls(const std::vector<PersistentCall>& calls) {
    DataValue a = DataValue::MakeArray();
    for (auto& call : calls) {
        DataValue e = DataValue::MakeObject();
        e["target"] = WriteRef(call.target.get());
        // The name is rebuilt from the registration, using the type that owns the operation.
        if (call.operation && call.operation->owner) e["call"] = call.operation->owner->name + "." + call.operation->name;
        // Leaving out "arg" is what makes ReadPersistentCalls set passValue again. A fixed
        // argument of none of the kinds below writes no "arg" either.
        if (!call.passValue) {
            const Value& v = call.fixedArgument;
            if (auto* b = std::get_if<bool>(&v)) e["arg"] = *b;
            else if (auto* i = std::get_if<int>(&v)) e["arg"] = *i;
            else if (auto* f = std::get_if<float>(&v)) e["arg"] = *f;
            else if (auto* s = std::get_if<std::string>(&v)) e["arg"] = *s;
            else if (auto* o = std::get_if<Ref<SceneObject>>(&v)) e["arg"] = WriteRef(o->get());
        }
        a.Push(std::move(e));
    }
    return a;
}

// Copies the whole list, then redirects what was copied along with it. If a button and the door it
// opens are copied together, the new button calls the new door; if only the button is copied, the
// map has no entry and it keeps calling the original door.
void CopyPersistentCalls(const std::vector<PersistentCall>& s, std::vector<PersistentCall>& d, const CopyMap& m) {
    d = s;
    for (auto& call : d) {
        if (Component* t = call.target.get())
            if (Tracked* copy = m.Find(t)) call.target = static_cast<Component*>(copy);
        // An object passed as the fixed argument follows its copy by the same rule as the target.
        if (auto* o = std::get_if<Ref<SceneObject>>(&call.fixedArgument))
            if (SceneObject* so = o->get())
                if (Tracked* copy = m.Find(so)) *o = static_cast<SceneObject*>(copy);
    }
}

} // namespace propyard
