#include "platform/engine/core/Data.h"

#include <nlohmann/json.hpp>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <fcntl.h>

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
    return std::floor(d) == d && std::fabs(d) < 9.2e18;
}

bool DataValue::AsBool() const { return isBool() && std::get<bool>(m_v); }
double DataValue::AsNumber() const { return isNumber() ? std::get<double>(m_v) : 0.0; }

const std::string& DataValue::AsString() const {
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
    o.emplace_back(std::string(key), DataValue());
    return o.back().second;
}

void DataValue::Push(DataValue v) { AsArray().push_back(std::move(v)); }

namespace {

DataValue FromJson(const nlohmann::ordered_json& j) {
    switch (j.type()) {
    case nlohmann::ordered_json::value_t::null: return {};
    case nlohmann::ordered_json::value_t::boolean: return DataValue(j.get<bool>());
    case nlohmann::ordered_json::value_t::number_integer: return DataValue(double(j.get<int64_t>()));
    case nlohmann::ordered_json::value_t::number_unsigned: return DataValue(double(j.get<uint64_t>()));
    case nlohmann::ordered_json::value_t::number_float: return DataValue(j.get<double>());
    case nlohmann::ordered_json::value_t::string: return DataValue(j.get<std::string>());
    case nlohmann::ordered_json::value_t::array: {
        DataValue::Array a;
        a.reserve(j.size());
        for (auto& e : j) a.push_back(FromJson(e));
        return DataValue(std::move(a));
    }
    case nlohmann::ordered_json::value_t::object: {
        DataValue::Object o;
        o.reserve(j.size());
        for (auto it = j.begin(); it != j.end(); ++it) o.emplace_back(it.key(), FromJson(it.value()));
        return DataValue(std::move(o));
    }
    default: return {};
    }
}

nlohmann::ordered_json ToJsonValue(const DataValue& v) {
    switch (v.kind()) {
    case DataValue::Kind::Null: return nullptr;
    case DataValue::Kind::Bool: return v.AsBool();
    case DataValue::Kind::Number: {
        double d = v.AsNumber();
        if (!std::isfinite(d)) return nullptr;
        if (v.isInteger() && std::fabs(d) < 9.0e15) return int64_t(d);
        return d;
    }
    case DataValue::Kind::String: return v.AsString();
    case DataValue::Kind::Array: {
        auto a = nlohmann::ordered_json::array();
        for (auto& e : v.AsArray()) a.push_back(ToJsonValue(e));
        return a;
    }
    case DataValue::Kind::Object: {
        auto o = nlohmann::ordered_json::object();
        for (auto& [k, e] : v.AsObject()) o[k] = ToJsonValue(e);
        return o;
    }
    }
    return nullptr;
}

} // namespace

DataValue DataValue::Parse(std::string_view text, std::string& error) {
    try {
        auto j = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, true, /*ignore_comments=*/true);
        return FromJson(j);
    } catch (const nlohmann::ordered_json::parse_error& e) {
        size_t at = std::min(e.byte > 0 ? e.byte - 1 : 0, text.size());
        int line = 1, col = 1;
        for (size_t i = 0; i < at; ++i) {
            if (text[i] == '\n') { ++line; col = 1; } else ++col;
        }
        std::string what = e.what();
        // The library's text is "[json.exception.parse_error.101] parse error at line 1, column 2: reason".
        size_t colon = what.rfind(": ");
        std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
        error = "line " + std::to_string(line) + ", column " + std::to_string(col) + ": " + reason;
        return {};
    }
}

std::string DataValue::ToJson(int indent) const { return ToJsonValue(*this).dump(indent); }

bool ReadTextFile(const std::string& path, std::string& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

bool WriteTextFileAtomic(const std::string& path, std::string_view text, std::string& error) {
    std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        error = "cannot write " + tmp + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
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
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        error = "cannot flush " + tmp + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace propyard
