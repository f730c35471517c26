/*
 * Checks parsed JSON values one at a time and converts them to engine values, giving up at the
 * first that does not fit. Each reader reports through Fail, which joins the file name, the
 * current field path and a reason, and returns false so that a caller can pass the failure
 * straight up. FieldScope objects on the stack lengthen the path as reading goes deeper and cut it
 * back when they end, so a scope has to be alive when Fail runs for its step to show.
 */
#include "platform/engine/anim/AnimationFile.h"

#include <cmath>
#include <cstdio>

namespace propyard::anim {

bool FileReader::Fail(std::string_view reason) {
    // Later calls only return false, so an outer reader may give its own reason while unwinding
    // without replacing the first.
    if (error.empty()) {
        error = file;
        if (!field.empty()) error += ": field '" + field + "'";
        error += ": ";
        error += reason;
    }
    return false;
}

bool FileReader::Object(const DataValue& v, std::initializer_list<std::string_view> allowed) {
    if (!v.isObject()) return Fail(std::string("expected an object, got ") + v.kindName());
    for (auto& [key, value] : v.AsObject()) {
        bool known = false;
        for (std::string_view a : allowed) known = known || key == a;
        if (!known) {
            // Puts the unknown key into the path for this message only; Fail has copied the path
            // before the scope ends.
            FieldScope s(*this, key);
            return Fail("unknown field");
        }
    }
    return true;
}

bool FileReader::Array(const DataValue& v) {
    return v.isArray() || Fail(std::string("expected an array, got ") + v.kindName());
}

bool FileReader::Number(const DataValue& v, double& out) {
    if (!v.isNumber()) return Fail(std::string("expected a number, got ") + v.kindName());
    out = v.AsNumber();
    if (!std::isfinite(out)) return Fail("expected a finite number");
    return true;
}

bool FileReader::Float(const DataValue& v, float& out) {
    double d;
    if (!Number(v, d)) return false;
    // A finite double such as 1e39 is still outside the float range, and casting it would be
    // undefined.
    if (!v.isFloat()) return Fail("the number is too large for a float");
    out = float(d);
    return true;
}

bool FileReader::Bool(const DataValue& v, bool& out) {
    if (!v.isBool()) return Fail(std::string("expected true or false, got ") + v.kindName());
    out = v.AsBool();
    return true;
}

bool FileReader::Name(const DataValue& v, std::string& out) {
    if (!v.isString()) return Fail(std::string("expected a name, got ") + v.kindName());
    if (v.AsString().empty()) return Fail("the name is empty");
    out = v.AsString();
    return true;
}

bool FileReader::Vector(const DataValue& v, Vector3& out) {
    if (!v.isArray() || v.size() != 3) return Fail("expected an array of 3 numbers");
    for (int i = 0; i < 3; ++i) {
        // Components before a bad one are already written by then, so `out` is a whole vector only
        // on true.
        if (!v[size_t(i)].isFloat()) return Fail("expected an array of 3 numbers (at most 3.4e38)");
        out[i] = float(v[size_t(i)].AsNumber());
    }
    return true;
}

bool FileReader::Rotation(const DataValue& v, Quaternion& out) {
    if (v.isArray()) {
        Vector3 e;
        if (!Vector(v, e)) return Fail("expected Euler degrees [x, y, z] or a quaternion {\"x\", \"y\", \"z\", \"w\"}");
        out = Quaternion::Euler(e);
        return true;
    }
    if (!v.isObject()) return Fail("expected Euler degrees [x, y, z] or a quaternion {\"x\", \"y\", \"z\", \"w\"}");
    if (!Object(v, {"x", "y", "z", "w"})) return false;
    float c[4] = {0, 0, 0, 0};
    const char* names[4] = {"x", "y", "z", "w"};
    for (int i = 0; i < 4; ++i) {
        const DataValue* p = v.Find(names[i]);
        if (!p) return Fail(std::string("the quaternion lacks '") + names[i] + "'");
        FieldScope s(*this, names[i]);
        if (!Float(*p, c[i])) return false;
    }
    Quaternion q{c[0], c[1], c[2], c[3]};
    // The limit applies to the squared length, so a quaternion shorter than 0.0001 is refused
    // before normalising. {0, 0, 0, 2} passes and is stored as {0, 0, 0, 1}.
    if (Quaternion::Dot(q, q) < 1e-8f) return Fail("the quaternion has no length");
    out = q.normalized();
    return true;
}

bool FileReader::Argument(const DataValue& v, Value& out) {
    switch (v.kind()) {
    case DataValue::Kind::Bool: out = v.AsBool(); return true;
    case DataValue::Kind::Number:
        // The range test comes before the cast, which would overflow: 3 becomes an int, 3000000000
        // a float.
        if (v.isInteger() && std::fabs(v.AsNumber()) <= 2147483647.0) out = int(v.AsNumber());
        else out = float(v.AsNumber());
        return true;
    case DataValue::Kind::String: out = v.AsString(); return true;
    default: return Fail(std::string("expected a boolean, number or string, got ") + v.kindName());
    }
}

FieldScope::FieldScope(FileReader& r, std::string_view member) : m_reader(r), m_length(r.field.size()) {
    if (member.empty()) return;
    if (!r.field.empty()) r.field += '.';
    r.field += member;
}

// Delegating first makes m_length the length before the member name, so one cut in the destructor
// removes name and index together.
FieldScope::FieldScope(FileReader& r, std::string_view member, size_t index) : FieldScope(r, member) {
    r.field += '[';
    r.field += std::to_string(index);
    r.field += ']';
}

std::string FormatNumber(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

bool ReadJsonFile(const std::string& file, DataValue& doc, std::string& error) {
    std::string text;
    if (!ReadTextFile(file, text, error)) return false;
    std::string perr;
    // `doc` is overwritten even when parsing fails; only the message in `perr` tells the two cases
    // apart.
    doc = DataValue::Parse(text, perr);
    if (!perr.empty()) {
        error = file + ": " + perr;
        return false;
    }
    return true;
}

} // namespace propyard::anim
