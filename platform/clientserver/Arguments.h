#pragma once
// The arguments of commands and client calls as they travel, and the little-endian primitives that the
// client-server protocol is written with. Included by platform/clientserver.h; game code uses the
// types (ByteArray) and leaves the encoding to the layer.
//
// An argument list is a count (u8) followed by each argument as a type tag (u8) and its value:
//   1 bool        u8, 0 or 1 (other values are refused)
//   2 int         i32, little-endian
//   3 float       IEEE 754 single, little-endian (NaN and infinities are refused)
//   4 string      u32 byte count, then the UTF-8 bytes
//   5 Vector3     3 floats x, y, z
//   6 Quaternion  4 floats x, y, z, w
//   7 byte array  u32 little-endian (byte count + 1), 0 for none; then the bytes
// The receiver decodes the list against the types the handler declares: another count, another tag,
// a length over its cap or bytes left over refuse the whole message. Nothing is converted.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>
#include "platform/engine/math/Math.h"

namespace propyard {

// A byte-array argument: none (std::nullopt) or bytes, possibly empty. None and empty travel apart.
using ByteArray = std::optional<std::vector<std::uint8_t>>;

namespace clientserver {

enum class ArgType : std::uint8_t { Bool = 1, Int = 2, Float = 3, String = 4, Vector3 = 5, Quaternion = 6, Bytes = 7 };
const char* ArgTypeName(ArgType type);
// "int, bytes": the names of a signature.
std::string SignatureText(const std::vector<ArgType>& types);

// Caps the decoder holds lengths to (from NetworkLimits).
struct WireCaps {
    std::uint32_t maxStringBytes = 4096;
    std::uint32_t maxByteArrayBytes = 512 * 1024;
    std::uint32_t maxArguments = 16;
};

// Appends little-endian primitives to a byte vector.
class WireWriter {
public:
    explicit WireWriter(std::vector<std::uint8_t>& out) : m_out(out) {}
    void U8(std::uint8_t v) { m_out.push_back(v); }
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) m_out.push_back(std::uint8_t(v >> (8 * i)));
    }
    void I32(std::int32_t v) { U32(std::uint32_t(v)); }
    void F32(float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    void Raw(const void* data, std::size_t n) {
        auto* p = static_cast<const std::uint8_t*>(data);
        m_out.insert(m_out.end(), p, p + n);
    }
    // u32 byte count, then the bytes.
    void Str(std::string_view s) {
        U32(std::uint32_t(s.size()));
        Raw(s.data(), s.size());
    }
    // u32 (byte count + 1), 0 for none; then the bytes.
    void Bytes(const ByteArray& b) {
        if (!b) return U32(0);
        U32(std::uint32_t(b->size() + 1));
        Raw(b->data(), b->size());
    }
    std::vector<std::uint8_t>& out() { return m_out; }

private:
    std::vector<std::uint8_t>& m_out;
};

// Reads little-endian primitives from a byte range. The first failure sticks: every later read fails
// too, and error() says what went wrong first.
class WireReader {
public:
    WireReader(const std::uint8_t* data, std::size_t size) : m_p(data), m_n(size) {}
    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    std::size_t position() const { return m_pos; }
    std::size_t remaining() const { return m_n - m_pos; }
    bool atEnd() const { return m_pos == m_n; }
    bool Fail(std::string why) {
        if (m_error.empty()) m_error = std::move(why);
        return false;
    }

    bool U8(std::uint8_t& v);
    bool U32(std::uint32_t& v);
    bool I32(std::int32_t& v);
    // Refuses NaN and infinities.
    bool F32(float& v);
    bool Str(std::string& s, std::uint32_t cap, const char* what);
    bool Bytes(ByteArray& b, std::uint32_t cap);
    // A view of the next n bytes.
    bool Span(const std::uint8_t*& p, std::size_t n);
    // Fails unless every byte was read.
    bool End(const char* what);

private:
    const std::uint8_t* m_p;
    std::size_t m_n;
    std::size_t m_pos = 0;
    std::string m_error;
};

// The wire form of one byte array on its own (the format above, without a tag).
std::vector<std::uint8_t> EncodeByteArray(const ByteArray& bytes);

// ----- Arguments -----

// The argument type a C++ parameter type declares (after decay); only these types can be declared.
template <class T> struct ArgTraits;
template <> struct ArgTraits<bool> { static constexpr ArgType type = ArgType::Bool; };
template <> struct ArgTraits<std::int32_t> { static constexpr ArgType type = ArgType::Int; };
template <> struct ArgTraits<float> { static constexpr ArgType type = ArgType::Float; };
template <> struct ArgTraits<std::string> { static constexpr ArgType type = ArgType::String; };
template <> struct ArgTraits<Vector3> { static constexpr ArgType type = ArgType::Vector3; };
template <> struct ArgTraits<Quaternion> { static constexpr ArgType type = ArgType::Quaternion; };
template <> struct ArgTraits<ByteArray> { static constexpr ArgType type = ArgType::Bytes; };

// Encoding from the caller's values: the tag follows the value's own type (a std::vector of bytes is a
// byte array, a const char* a string). The sender compares the tags with the declared signature.
class ArgWriter {
public:
    explicit ArgWriter(std::vector<std::uint8_t>& out) : m_w(out) {}
    void Add(bool v) { Tag(ArgType::Bool); m_w.U8(v ? 1 : 0); }
    void Add(std::int32_t v) { Tag(ArgType::Int); m_w.I32(v); }
    void Add(float v) { Tag(ArgType::Float); m_w.F32(v); }
    void Add(std::string_view v) { Tag(ArgType::String); m_w.Str(v); }
    void Add(const std::string& v) { Add(std::string_view(v)); }
    void Add(const char* v) { Add(std::string_view(v)); }
    void Add(Vector3 v) { Tag(ArgType::Vector3); m_w.F32(v.x); m_w.F32(v.y); m_w.F32(v.z); }
    void Add(Quaternion q) { Tag(ArgType::Quaternion); m_w.F32(q.x); m_w.F32(q.y); m_w.F32(q.z); m_w.F32(q.w); }
    void Add(const ByteArray& v) { Tag(ArgType::Bytes); m_w.Bytes(v); }
    void Add(const std::vector<std::uint8_t>& v) {
        Tag(ArgType::Bytes);
        m_w.U32(std::uint32_t(v.size() + 1));
        m_w.Raw(v.data(), v.size());
    }
    void Add(std::nullopt_t) { Tag(ArgType::Bytes); m_w.U32(0); }
    const std::vector<ArgType>& types() const { return m_types; }

private:
    void Tag(ArgType t) {
        m_types.push_back(t);
        m_w.U8(std::uint8_t(t));
    }
    WireWriter m_w;
    std::vector<ArgType> m_types;
};

// Encodes `args` as an argument list into `out`; returns the tags written.
template <class... A> std::vector<ArgType> EncodeArguments(std::vector<std::uint8_t>& out, const A&... args) {
    WireWriter(out).U8(std::uint8_t(sizeof...(A)));
    ArgWriter w(out);
    (w.Add(args), ...);
    return w.types();
}

// Decoding against declared types.
class ArgReader {
public:
    ArgReader(const std::uint8_t* data, std::size_t size, const WireCaps& caps) : m_r(data, size), m_caps(caps) {}
    // The count, which must equal the declared one.
    bool Begin(std::size_t declared);
    bool Read(bool& v);
    bool Read(std::int32_t& v);
    bool Read(float& v);
    bool Read(std::string& v);
    bool Read(Vector3& v);
    bool Read(Quaternion& v);
    bool Read(ByteArray& v);
    // Checks the next argument as one of `type`, without keeping it (strings and bytes are not copied).
    bool Check(ArgType type);
    // Fails when bytes are left over.
    bool End() { return m_r.End("the argument list"); }
    const std::string& error() const { return m_r.error(); }

private:
    bool Tag(ArgType expected);
    WireReader m_r;
    WireCaps m_caps;
    int m_index = 0;
};

template <class Tuple, std::size_t... I> bool ReadArgumentTuple(ArgReader& r, Tuple& t, std::index_sequence<I...>) {
    return (r.Read(std::get<I>(t)) && ...);
}

// Checks an encoded argument list against a signature and the caps without keeping the values (the
// sender's own check before a message goes out); false with `error` as the receiver would refuse it.
bool CheckArguments(const std::uint8_t* data, std::size_t size, const std::vector<ArgType>& signature,
                    const WireCaps& caps, std::string& error);

// Decodes a whole argument list into a tuple of the declared types.
template <class... A> bool DecodeArguments(ArgReader& r, std::tuple<A...>& out) {
    return r.Begin(sizeof...(A)) && ReadArgumentTuple(r, out, std::index_sequence_for<A...>{}) && r.End();
}

} // namespace clientserver
} // namespace propyard
