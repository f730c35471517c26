#pragma once
// Reading animation files (clips and controllers) with one error that names the file and the field:
// "<file>: field 'layers[0].states[1].clip': <reason>". Internal to the animation module.
#include <initializer_list>
#include <string>
#include <string_view>
#include "platform/engine/core/Data.h"
#include "platform/engine/core/Value.h"
#include "platform/engine/math/Math.h"

namespace propyard {
class AnimationClip;
}

namespace propyard::anim {

struct FileReader {
    std::string file;
    std::string field; // dotted path of the value being read
    std::string error; // the first failure only

    bool Fail(std::string_view reason);
    // An object whose every key is one of `allowed`.
    bool Object(const DataValue& v, std::initializer_list<std::string_view> allowed);
    bool Array(const DataValue& v);
    bool Number(const DataValue& v, double& out);
    bool Float(const DataValue& v, float& out);
    bool Bool(const DataValue& v, bool& out);
    bool Name(const DataValue& v, std::string& out); // a non-empty string
    bool Vector(const DataValue& v, Vector3& out);
    // Euler degrees [x, y, z] or {"x", "y", "z", "w"}.
    bool Rotation(const DataValue& v, Quaternion& out);
    // A boolean, a number (whole: int, else float) or a string.
    bool Argument(const DataValue& v, Value& out);
};

// Appends one step to the reader's field path for the scope's lifetime: a member name and/or an index
// ("states", "[2]" with an empty member).
class FieldScope {
public:
    FieldScope(FileReader& r, std::string_view member);
    FieldScope(FileReader& r, std::string_view member, size_t index);
    ~FieldScope() { m_reader.field.resize(m_length); }
    FieldScope(const FieldScope&) = delete;
    FieldScope& operator=(const FieldScope&) = delete;

private:
    FileReader& m_reader;
    size_t m_length;
};

// Reads a clip (the JSON form in AnimationClip.h) into `clip`; also used for clips inline in controllers.
bool ReadClip(FileReader& r, const DataValue& doc, AnimationClip& clip);

// "0.25", "1", "1e+06": numbers in messages.
std::string FormatNumber(double v);

// Reads and parses a JSON file; false with "<file>: <reason>" in `error`.
bool ReadJsonFile(const std::string& file, DataValue& doc, std::string& error);

} // namespace propyard::anim
