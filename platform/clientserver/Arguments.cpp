/*
 * Decodes argument lists strictly against a declared signature, and turns signatures into readable
 * text. WireReader supplies bounds-checked primitives that share one position and one sticky
 * error, so a chain of reads can run on and be judged once at the end. ArgReader builds on it and
 * must be driven in order: Begin for the count, one Read or Check per declared argument, then End
 * to refuse leftovers. CheckArguments runs that same sequence without handing any values back.
 */
#include "platform/clientserver/Arguments.h"

#include <cmath>

namespace propyard::clientserver {

const char* ArgTypeName(ArgType type) {
    switch (type) {
    case ArgType::Bool: return "bool";
    case ArgType::Int: return "int";
    case ArgType::Float: return "float";
    case ArgType::String: return "string";
    case ArgType::Vector3: return "Vector3";
    case ArgType::Quaternion: return "Quaternion";
    case ArgType::Bytes: return "bytes";
    }
    return "unknown";
}

std::string SignatureText(const std::vector<ArgType>& types) {
    if (types.empty()) return "no arguments";
    std::string out;
    for (ArgType t : types) {
        // No type name is empty, so an empty string here means the first entry, which gets no
        // separator.
        if (!out.empty()) out += ", ";
        out += ArgTypeName(t);
    }
    return out;
}

bool WireReader::U8(std::uint8_t& v) {
    if (!ok()) return false;
    if (remaining() < 1) return Fail("ends early at byte " + std::to_string(m_pos));
    v = m_p[m_pos++];
    return true;
}

bool WireReader::U32(std::uint32_t& v) {
    if (!ok()) return false;
    // The length is tested before any byte is taken, so a short read leaves both the position and
    // v as they were.
    if (remaining() < 4) return Fail("ends early at byte " + std::to_string(m_pos));
    // Each byte is widened to unsigned before shifting, because a plain uint8_t would promote to
    // signed int and a high byte shifted by 24 could reach the sign bit. Bytes 04 01 00 00 give 4
    // + 256 = 260.
    v = std::uint32_t(m_p[m_pos]) | std::uint32_t(m_p[m_pos + 1]) << 8 | std::uint32_t(m_p[m_pos + 2]) << 16 |
        std::uint32_t(m_p[m_pos + 3]) << 24;
    m_pos += 4;
    return true;
}

bool WireReader::I32(std::int32_t& v) {
    std::uint32_t u = 0;
    if (!U32(u)) return false;
    v = std::int32_t(u);
    return true;
}

bool WireReader::F32(float& v) {
    std::uint32_t u = 0;
    if (!U32(u)) return false;
    std::memcpy(&v, &u, 4);
    // U32 has already moved past the value, hence the minus 4 to report where it starts. v has
    // been overwritten by then, so callers must not use it after a false return.
    if (!std::isfinite(v)) return Fail("a float that is not finite at byte " + std::to_string(m_pos - 4));
    return true;
}

bool WireReader::Str(std::string& s, std::uint32_t cap, const char* what) {
    std::uint32_t n = 0;
    if (!U32(n)) return false;
    // Both length tests come before the assign, so a forged count can't cause a large allocation
    // or a read past the end. Comparing n with remaining() also avoids a sum that could wrap.
    if (n > cap) return Fail(std::string(what) + " of " + std::to_string(n) + " bytes, over the cap of " + std::to_string(cap));
    if (remaining() < n) return Fail(std::string(what) + " of " + std::to_string(n) + " bytes ends early");
    s.assign(reinterpret_cast<const char*>(m_p + m_pos), n);
    m_pos += n;
    return true;
}

// The stored count is shifted by one to keep none apart from empty: 0 resets b, 1 gives an empty
// vector, and 4 is followed by three bytes.
bool WireReader::Bytes(ByteArray& b, std::uint32_t cap) {
    std::uint32_t countPlusOne = 0;
    if (!U32(countPlusOne)) return false;
    if (countPlusOne == 0) {
        b.reset();
        return true;
    }
    const std::uint32_t n = countPlusOne - 1;
    if (n > cap) return Fail("byte array of " + std::to_string(n) + " bytes, over the cap of " + std::to_string(cap));
    if (remaining() < n) return Fail("byte array of " + std::to_string(n) + " bytes ends early");
    b.emplace(m_p + m_pos, m_p + m_pos + n);
    m_pos += n;
    return true;
}

bool WireReader::Span(const std::uint8_t*& p, std::size_t n) {
    if (!ok()) return false;
    if (remaining() < n) return Fail("ends early at byte " + std::to_string(m_pos));
    // The pointer aims into the reader's own input, so it is valid only as long as that buffer is.
    p = m_p + m_pos;
    m_pos += n;
    return true;
}

bool WireReader::End(const char* what) {
    if (!ok()) return false;
    if (!atEnd()) return Fail(std::to_string(remaining()) + " bytes after the end of " + what);
    return true;
}

std::vector<std::uint8_t> EncodeByteArray(const ByteArray& bytes) {
    std::vector<std::uint8_t> out;
    // The temporary writer holds only a reference to out, so the bytes remain after it is gone.
    WireWriter(out).Bytes(bytes);
    return out;
}

bool ArgReader::Begin(std::size_t declared) {
    std::uint8_t n = 0;
    if (!m_r.U8(n)) return false;
    if (n > m_caps.maxArguments)
        return m_r.Fail(std::to_string(n) + " arguments, over the cap of " + std::to_string(m_caps.maxArguments));
    if (n != declared) return m_r.Fail(std::to_string(n) + " arguments where " + std::to_string(declared) + " are declared");
    return true;
}

bool ArgReader::Tag(ArgType expected) {
    // Counted before the tag is read, so error messages number arguments from 1.
    ++m_index;
    std::uint8_t t = 0;
    if (!m_r.U8(t)) return false;
    if (t != std::uint8_t(expected)) {
        // Relies on the enum values being contiguous from Bool to Bytes; a new type added outside
        // that range would be reported as unknown.
        const bool known = t >= std::uint8_t(ArgType::Bool) && t <= std::uint8_t(ArgType::Bytes);
        return m_r.Fail("argument " + std::to_string(m_index) + " is " +
                        (known ? std::string(ArgTypeName(ArgType(t))) : "of unknown type " + std::to_string(t)) +
                        ", declared " + ArgTypeName(expected));
    }
    return true;
}

bool ArgReader::Read(bool& v) {
    std::uint8_t b = 0;
    if (!Tag(ArgType::Bool) || !m_r.U8(b)) return false;
    if (b > 1) return m_r.Fail("argument " + std::to_string(m_index) + ": a bool of value " + std::to_string(b));
    v = b == 1;
    return true;
}
bool ArgReader::Read(std::int32_t& v) { return Tag(ArgType::Int) && m_r.I32(v); }
bool ArgReader::Read(float& v) { return Tag(ArgType::Float) && m_r.F32(v); }
bool ArgReader::Read(std::string& v) { return Tag(ArgType::String) && m_r.Str(v, m_caps.maxStringBytes, "string"); }
// The components are read straight into v, so a failure at y leaves x already changed.
bool ArgReader::Read(Vector3& v) { return Tag(ArgType::Vector3) && m_r.F32(v.x) && m_r.F32(v.y) && m_r.F32(v.z); }
bool ArgReader::Read(Quaternion& q) {
    return Tag(ArgType::Quaternion) && m_r.F32(q.x) && m_r.F32(q.y) && m_r.F32(q.z) && m_r.F32(q.w);
}
bool ArgReader::Read(ByteArray& v) { return Tag(ArgType::Bytes) && m_r.Bytes(v, m_caps.maxByteArrayBytes); }

// Fixed-size types are decoded into a discarded local, while strings and byte arrays are
// length-checked and skipped in place.
bool ArgReader::Check(ArgType type) {
    switch (type) {
    case ArgType::Bool: { bool v; return Read(v); }
    case ArgType::Int: { std::int32_t v; return Read(v); }
    case ArgType::Float: { float v; return Read(v); }
    case ArgType::Vector3: { Vector3 v; return Read(v); }
    case ArgType::Quaternion: { Quaternion v; return Read(v); }
    case ArgType::String:
    case ArgType::Bytes: {
        if (!Tag(type)) return false;
        std::uint32_t n = 0;
        if (!m_r.U32(n)) return false;
        if (type == ArgType::Bytes) {
            // None must leave before the decrement, or 0 would wrap to 4294967295 and be refused
            // as over the cap.
            if (n == 0) return true; // none
            --n;
        }
        const std::uint32_t cap = type == ArgType::Bytes ? m_caps.maxByteArrayBytes : m_caps.maxStringBytes;
        const char* what = type == ArgType::Bytes ? "byte array" : "string";
        if (n > cap) return m_r.Fail(std::string(what) + " of " + std::to_string(n) + " bytes, over the cap of " + std::to_string(cap));
        const std::uint8_t* p = nullptr;
        return m_r.Span(p, n) || m_r.Fail(std::string(what) + " ends early");
    }
    }
    return m_r.Fail("unknown argument type");
}

bool CheckArguments(const std::uint8_t* data, std::size_t size, const std::vector<ArgType>& signature,
                    const WireCaps& caps, std::string& error) {
    ArgReader r(data, size, caps);
    bool ok = r.Begin(signature.size());
    // Stops at the first refusal, and End runs only if every argument passed. The caller's error
    // string is written only on failure, so it keeps its old content on success.
    for (std::size_t i = 0; ok && i < signature.size(); ++i) ok = r.Check(signature[i]);
    ok = ok && r.End();
    if (!ok) error = r.error();
    return ok;
}

} // namespace propyard::clientserver
