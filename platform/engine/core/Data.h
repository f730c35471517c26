#pragma once
// The in-memory form of data files (JSON): scenes, templates, data assets, dumps. Objects keep their
// members in file order. Parsing and writing live in one place (Data.cpp) so the JSON library stays out
// of every other translation unit.
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace propyard {

class DataValue {
public:
    using Array = std::vector<DataValue>;
    using Member = std::pair<std::string, DataValue>;
    using Object = std::vector<Member>;
    enum class Kind { Null, Bool, Number, String, Array, Object };

    DataValue() = default;
    DataValue(std::nullptr_t) {}
    DataValue(bool b) : m_v(b) {}
    DataValue(int i) : m_v(double(i)) {}
    DataValue(unsigned i) : m_v(double(i)) {}
    DataValue(long long i) : m_v(double(i)) {}
    DataValue(float f) : m_v(double(f)) {}
    DataValue(double d) : m_v(d) {}
    DataValue(const char* s) : m_v(std::string(s)) {}
    DataValue(std::string s) : m_v(std::move(s)) {}
    DataValue(std::string_view s) : m_v(std::string(s)) {}
    DataValue(Array a) : m_v(std::move(a)) {}
    DataValue(Object o) : m_v(std::move(o)) {}
    static DataValue MakeArray() { return DataValue(Array{}); }
    static DataValue MakeObject() { return DataValue(Object{}); }

    Kind kind() const { return Kind(m_v.index()); }
    const char* kindName() const;
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isNumber() const { return kind() == Kind::Number; }
    bool isInteger() const;
    // A number a single-precision float holds without becoming infinite (|x| <= 3.4e38).
    bool isFloat() const;
    bool isString() const { return kind() == Kind::String; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isObject() const { return kind() == Kind::Object; }

    // Callers check the kind first; a wrong kind reads as false / 0 / empty.
    bool AsBool() const;
    double AsNumber() const;
    const std::string& AsString() const;
    const Array& AsArray() const;
    const Object& AsObject() const;
    Array& AsArray();
    Object& AsObject();
    size_t size() const;
    const DataValue& operator[](size_t i) const { return AsArray()[i]; }

    const DataValue* Find(std::string_view key) const;
    // Object member, added when missing (the value becomes an object first if it is null).
    DataValue& operator[](std::string_view key);
    void Push(DataValue v);

    // JSON text, comments allowed. Parse never throws: on failure it returns null and reports
    // "line L, column C: reason" through `error` (bad syntax, a number too large for a double, arrays and
    // objects nested deeper than `maxDepth`). Of a key given twice in one object the last value counts.
    static constexpr int kMaxDepth = 256;
    static DataValue Parse(std::string_view text, std::string& error, int maxDepth = kMaxDepth);
    // Bytes of strings that are not UTF-8 are written as U+FFFD.
    std::string ToJson(int indent = 2) const;

    bool operator==(const DataValue& o) const = default;

private:
    std::variant<std::nullptr_t, bool, double, std::string, Array, Object> m_v;
};

// Reads a whole file; false with a reason when it cannot (a folder is refused, not read as empty).
bool ReadTextFile(const std::string& path, std::string& out, std::string& error);
// Writes a whole file atomically: temporary file beside it, flush, rename, then the folder is flushed so
// the rename survives a power cut. A symbolic link is written through: its target is replaced (keeping
// its permissions) and the link stays.
bool WriteTextFileAtomic(const std::string& path, std::string_view text, std::string& error);
// The file a path names once its symbolic links are followed (the path itself when it is no link, or
// where a dangling link points). False with a reason for a loop of links.
bool FollowLinks(const std::string& path, std::string& target, std::string& error);
// Flushes a folder's entries (names made, renamed or removed) to the disk; false with a reason.
bool SyncFolder(const std::string& folder, std::string& error);

} // namespace propyard
