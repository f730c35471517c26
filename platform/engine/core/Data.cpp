/*
 * Holds JSON data as a tree of DataValues and moves text between that tree and files. Parse feeds
 * the nlohmann parser's events to a Builder, which keeps a stack of the open containers and stores
 * each value directly in its place; on failure a byte offset becomes a line and column. ToJson
 * goes the other way through an ordered document, so members keep their order. The file functions
 * use POSIX calls and return false with an error text.
 */
#include "platform/engine/core/Data.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_map>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace propyard {

const char* DataValue::kindName() const {
    switch (kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return "a boolean";
    case Kind::Number: return "a number";
    case Kind::String: return "a string";
    case Kind::Array: return "an array";
    case Kind::Object: return "an object";
    }
    return "?";
}

bool DataValue::isInteger() const {
    if (!isNumber()) return false;
    double d = std::get<double>(m_v);
    // The bound lies just under 2^63 (about 9.223e18), so a value that passes fits an int64_t. NaN
    // fails the first test because it is unequal to itself, infinity the second.
    return std::floor(d) == d && std::fabs(d) < 9.2e18;
}

// Tests the range only: 1e300 and NaN fail, while 0.1 passes although a float rounds it.
bool DataValue::isFloat() const { return isNumber() && std::fabs(std::get<double>(m_v)) <= double(FLT_MAX); }

bool DataValue::AsBool() const { return isBool() && std::get<bool>(m_v); }
double DataValue::AsNumber() const { return isNumber() ? std::get<double>(m_v) : 0.0; }

const std::string& DataValue::AsString() const {
    // The const readers answer a wrong kind with an empty value. It is static so that the returned
    // reference stays valid.
    static const std::string empty;
    return isString() ? std::get<std::string>(m_v) : empty;
}
const DataValue::Array& DataValue::AsArray() const {
    static const Array empty;
    return isArray() ? std::get<Array>(m_v) : empty;
}
const DataValue::Object& DataValue::AsObject() const {
    static const Object empty;
    return isObject() ? std::get<Object>(m_v) : empty;
}
DataValue::Array& DataValue::AsArray() {
    // Unlike the const form, this one changes the value: any other kind is thrown away and becomes
    // an empty array. The object form below does the same.
    if (!isArray()) m_v = Array{};
    return std::get<Array>(m_v);
}
DataValue::Object& DataValue::AsObject() {
    if (!isObject()) m_v = Object{};
    return std::get<Object>(m_v);
}

size_t DataValue::size() const {
    if (isArray()) return std::get<Array>(m_v).size();
    if (isObject()) return std::get<Object>(m_v).size();
    return 0;
}

// A missing key and a value that is no object both give a null pointer; a member holding JSON null
// gives a pointer to that null value.
const DataValue* DataValue::Find(std::string_view key) const {
    if (!isObject()) return nullptr;
    for (auto& [k, v] : std::get<Object>(m_v))
        if (k == key) return &v;
    return nullptr;
}

DataValue& DataValue::operator[](std::string_view key) {
    Object& o = AsObject();
    for (auto& [k, v] : o)
        if (k == key) return v;
    // A missing key is added with a null value, so even a read through this operator can grow the
    // object. Use Find to look without changing.
    o.emplace_back(std::string(key), DataValue());
    return o.back().second;
}

void DataValue::Push(DataValue v) { AsArray().push_back(std::move(v)); }

namespace {

using Json = nlohmann::ordered_json;

// Builds DataValues straight from the parser's events: no intermediate document, no recursion, and
// a depth limit checked before a container is opened.
class Builder final : public nlohmann::json_sax<Json> {
public:
    explicit Builder(int maxDepth) : m_maxDepth(maxDepth) {}

    bool null() override { return Place(DataValue()); }
    bool boolean(bool b) override { return Place(DataValue(b)); }
    bool number_integer(number_integer_t i) override { return Place(DataValue(double(i))); }
    bool number_unsigned(number_unsigned_t u) override { return Place(DataValue(double(u))); }
    bool number_float(number_float_t d, const string_t&) override { return Place(DataValue(d)); }
    bool string(string_t& s) override { return Place(DataValue(std::move(s))); }
    bool binary(binary_t&) override { return false; } // JSON text has no binary values
    bool start_object(std::size_t) override { return Open(DataValue::MakeObject()); }
    bool start_array(std::size_t) override { return Open(DataValue::MakeArray()); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    bool key(string_t& k) override {
        Frame& f = m_open.back();
        DataValue::Object& o = f.value->AsObject();
        // A repeated key keeps its first place and takes the last value. Big objects get an index so
        // that the check stays linear in the size of the text.
        if (o.size() >= 16 && f.index.empty())
            for (size_t i = 0; i < o.size(); ++i) f.index.emplace(o[i].first, i);
        // Equal to the size means the key is new. For {"a":1,"b":2,"a":3} the second "a" finds
        // place 0, so the result is a=3, b=2.
        size_t at = o.size();
        if (!f.index.empty()) {
            // For a known key emplace changes nothing and yields the old place; for a new one it
            // records the place the member takes just below. The key is copied here, as it is
            // moved afterwards.
            auto [it, added] = f.index.emplace(k, o.size());
            at = it->second;
        } else {
            for (size_t i = 0; i < o.size(); ++i)
                if (o[i].first == k) { at = i; break; }
        }
        if (at == o.size()) o.emplace_back(std::move(k), DataValue());
        f.slot = &o[at].second;
        return true;
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) override {
        // The parser's position counts the characters read, so the offending one sits one before
        // it.
        errorAt = position > 0 ? position - 1 : 0;
        if (e.id == 406) { // a number too large for a double: point at its first character
            // In "[1e999]" the position is 6 after the five-character number, which gives offset
            // 1, where the number starts.
            errorAt = position >= token.size() ? position - token.size() : 0;
            failure = "the number " + token + " is too large";
            return false;
        }
        // The library's text: "[json.exception.parse_error.101] parse error at line 1, column 2: reason".
        std::string what = e.what();
        // The library's prefix and its own position are cut off, because Parse puts a line and
        // column in front.
        if (size_t b = what.find("] "); b != std::string::npos) what.erase(0, b + 2);
        if (what.rfind("parse error", 0) == 0)
            if (size_t colon = what.find(": "); colon != std::string::npos) what.erase(0, colon + 2);
        failure = what;
        return false;
    }

    // What was read, or why and where (a byte offset) reading stopped.
    DataValue root;
    std::string failure;
    size_t errorAt = 0;
    size_t opened = 0; // containers opened so far, the one refused included
    bool tooDeep = false;

private:
    // An open container. The pointer stays valid because new values go only into the innermost
    // container, so its parents do not grow until it closes.
    struct Frame {
        DataValue* value;
        DataValue* slot = nullptr; // the member the next value of an object goes to
        std::unordered_map<std::string, size_t> index;
    };

    bool Place(DataValue v) {
        Add(std::move(v));
        return true;
    }
    // Stores a value at the top level, at the end of the open array or in the slot the last key
    // chose, and returns where it landed so that Open can go on filling it there.
    DataValue* Add(DataValue v) {
        if (m_open.empty()) {
            root = std::move(v);
            return &root;
        }
        Frame& f = m_open.back();
        if (f.value->isArray()) {
            DataValue::Array& a = f.value->AsArray();
            a.push_back(std::move(v));
            return &a.back();
        }
        *f.slot = std::move(v);
        return f.slot;
    }
    bool Open(DataValue container) {
        // Counted before the depth check, so that the number also identifies a refused container.
        // With a limit of 2, "[[[" stops with opened at 3.
        ++opened;
        if (int(m_open.size()) >= m_maxDepth) {
            tooDeep = true;
            return false;
        }
        // Add runs before the frame is pushed, so the new container lands in its parent and not in
        // itself.
        m_open.push_back(Frame{Add(std::move(container))});
        return true;
    }
    bool Close() {
        m_open.pop_back();
        return true;
    }

    int m_maxDepth;
    std::vector<Frame> m_open;
};

// Where the n-th array or object of a text begins (counting from 1), skipping strings and comments.
size_t OffsetOfContainer(std::string_view text, size_t n) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == '"') {
            // A backslash skips the character after it, so an escaped quote does not end the
            // string, and brackets inside strings are not counted.
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
        } else if (ch == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (ch == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            size_t close = text.find("*/", i + 2);
            i = close == std::string_view::npos ? text.size() : close + 1;
        } else if ((ch == '[' || ch == '{') && ++seen == n) {
            return i;
        }
    }
    return text.size();
}

std::string Where(std::string_view text, size_t at) {
    at = std::min(at, text.size());
    int line = 1, col = 1;
    for (size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') { ++line; col = 1; } else ++col;
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

Json ToJsonValue(const DataValue& v) {
    switch (v.kind()) {
    case DataValue::Kind::Null: return nullptr;
    case DataValue::Kind::Bool: return v.AsBool();
    case DataValue::Kind::Number: {
        double d = v.AsNumber();
        // JSON has no NaN or infinity, so they are written as null.
        if (!std::isfinite(d)) return nullptr;
        // Whole numbers are written as 3 rather than 3.0. The bound stays below 2^53, up to which
        // a double holds every integer exactly.
        if (v.isInteger() && std::fabs(d) < 9.0e15) return int64_t(d);
        return d;
    }
    case DataValue::Kind::String: return v.AsString();
    case DataValue::Kind::Array: {
        auto a = Json::array();
        for (auto& e : v.AsArray()) a.push_back(ToJsonValue(e));
        return a;
    }
    case DataValue::Kind::Object: {
        auto o = Json::object();
        for (auto& [k, e] : v.AsObject()) o[k] = ToJsonValue(e);
        return o;
    }
    }
    return nullptr;
}

} // namespace

DataValue DataValue::Parse(std::string_view text, std::string& error, int maxDepth) {
    error.clear();
    // A negative limit counts as 0, which refuses every array and object but still accepts a plain
    // value.
    Builder b(std::max(maxDepth, 0));
    bool ok = false;
    try {
        // Strict mode makes text after the first complete value an error.
        ok = Json::sax_parse(text.begin(), text.end(), &b, nlohmann::json::input_format_t::json, /*strict=*/true,
                             /*ignore_comments=*/true);
    } catch (const std::exception& e) { // the builder's allocations; the parser reports through parse_error
        b.failure = e.what();
    }
    if (ok) return std::move(b.root);
    // A depth refusal stops the parser without a parse_error call, so its position has to be found
    // by scanning the text again.
    if (b.tooDeep)
        error = Where(text, OffsetOfContainer(text, b.opened)) + ": arrays and objects nested deeper than " +
                std::to_string(maxDepth) + " levels";
    else
        error = Where(text, b.errorAt) + ": " + (b.failure.empty() ? "not valid JSON" : b.failure);
    // The text "null" gives this same value, so callers must look at the error to tell failure
    // from data.
    return {};
}

std::string DataValue::ToJson(int indent) const {
    // The replace handler puts the Unicode replacement character in place of invalid UTF-8, where
    // the default handler would throw.
    return ToJsonValue(*this).dump(indent, ' ', false, Json::error_handler_t::replace);
}

bool ReadTextFile(const std::string& path, std::string& out, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // Opening a folder for reading succeeds, so it has to be recognised here to give a clear
    // message.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = "cannot read " + path + ": it is a folder, not a file";
        return false;
    }
    std::string text;
    // The size only saves reallocations. The loop reads until the end, so pipes and files that
    // grow meanwhile work too.
    if (S_ISREG(st.st_mode)) text.reserve(size_t(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        text.append(buffer, size_t(n));
    }
    ::close(fd);
    // Assigned only after a complete read, so a failure leaves the caller's string as it was.
    out = std::move(text);
    return true;
}

// Finds the file behind a chain of links. The atomic write needs this because renaming onto a link
// would replace the link and leave its target unchanged.
bool FollowLinks(const std::string& path, std::string& target, std::string& error) {
    std::string p = path;
    // The kernel's own limit on links followed while resolving one path.
    for (int hops = 0; hops < 40; ++hops) {
        char link[4096];
        ssize_t n = ::readlink(p.c_str(), link, sizeof link);
        if (n < 0) { // no link (or nothing there): this is the file
            target = p;
            return true;
        }
        // readlink adds no terminating zero, so the length must come from its result.
        std::string to(link, size_t(n));
        // A relative link counts from the folder that holds it: "cfg/a" pointing to "b.json" gives
        // "cfg/b.json".
        if (to.empty() || to[0] != '/') {
            size_t slash = p.rfind('/');
            if (slash != std::string::npos) to = p.substr(0, slash + 1) + to;
        }
        p = std::move(to);
    }
    error = path + ": too many levels of symbolic links";
    return false;
}

bool SyncFolder(const std::string& folder, std::string& error) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    // Some file systems cannot flush a folder (EINVAL); their renames are as durable as they get.
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    if (!ok) error = "cannot flush the folder " + folder + ": " + std::strerror(errno);
    ::close(fd);
    return ok;
}

bool WriteTextFileAtomic(const std::string& path, std::string_view text, std::string& error) {
    std::string file;
    if (!FollowLinks(path, file, error)) return false;
    // The temporary file lies beside the target because a rename cannot cross file systems.
    std::string tmp = file + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write " + tmp + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // The rename puts a new file in place, so the old file's permissions are carried over first.
    // Failing to do so does not stop the write.
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(fd, st.st_mode & 07777);
    size_t done = 0;
    // One write may take only part of the text, so the loop goes on from what was accepted.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = "cannot write " + tmp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += size_t(n);
    }
    // The contents are flushed before the rename, or a crash could leave the final name on
    // incomplete data. The error number is kept because close may overwrite it.
    const bool flushed = ::fsync(fd) == 0;
    const int flushError = errno;
    if (::close(fd) != 0 || !flushed) {
        error = "cannot flush " + tmp + ": " + std::strerror(flushed ? errno : flushError);
        ::unlink(tmp.c_str());
        return false;
    }
    // The rename replaces the file in one step, so readers see either the whole old text or the
    // whole new one.
    if (std::rename(tmp.c_str(), file.c_str()) != 0) {
        error = "cannot replace " + file + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    size_t slash = file.rfind('/');
    // Flushing the folder makes the rename itself durable. If this step fails the function returns
    // false although the file already has its new text.
    return SyncFolder(slash == std::string::npos ? "." : file.substr(0, slash + 1), error);
}

} // namespace propyard
