/*
 * Turns room messages, poses and property values into msgpack bytes and back, for both directions
 * between client and server. A message is a type number followed by its fields, unnamed and in
 * fixed order, so an encoder and the decoder case for the same type must change together. Encoders
 * chain calls on a Writer and finish with Take. Decoders run a Reader once over the input, where a
 * bad field throws and the outer function returns false. Relayed content is checked when the
 * client message is decoded, then appended to the outgoing event as the same bytes, without being
 * rebuilt.
 */
#include "platform/roomservice/Protocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <random>

#include <msgpack.hpp>

namespace propyard::roomservice::protocol {

namespace {

// The extension number and body size of a Float3 on the wire. PackValue writes this pair and
// Reader::Head accepts no other extension, so changing either one breaks peers that still use the
// old value.
constexpr std::int8_t kFloat3Ext = 1;
constexpr std::size_t kFloat3Bytes = 12;

// ----- Encoding -----

struct StringSink {
    // Not owned: it points at the Writer's own buffer, so it is valid only while that Writer stays
    // where it is. The write signature below is the one msgpack::packer calls on its stream.
    std::string* out;
    void write(const char* data, std::size_t size) { out->append(data, size); }
};

// Builds one message in a string. Some bytes go through the msgpack packer and some are appended
// directly to m_out; the two can be mixed because the packer keeps no buffer of its own and writes
// straight through the sink. Calls return the Writer so that a message reads as one chain in wire
// order.
class Writer {
public:
    // The type number is written here, so every message starts with it. The reserve is only a size
    // hint: a longer message still grows the string.
    explicit Writer(MsgType type, std::size_t reserve = 48) : m_sink{&m_out}, m_pk(m_sink) {
        m_out.reserve(reserve);
        U(static_cast<std::uint8_t>(type));
    }
    // The packer picks the shortest form: 5 becomes the single byte 05, and 200 becomes cc c8. The
    // width on the wire therefore depends on the value, not on the field's type.
    Writer& U(std::uint64_t v) {
        m_pk.pack_uint64(v);
        return *this;
    }
    // Non-negative numbers come out in the unsigned forms (300 is cd 01 2c) and negative ones in
    // the signed forms (-5 is fb), which is why Reader::IntegerAfter has to accept both families
    // for any integer field.
    Writer& I(std::int64_t v) {
        m_pk.pack_int64(v);
        return *this;
    }
    Writer& B(bool v) {
        v ? m_pk.pack_true() : m_pk.pack_false();
        return *this;
    }
    // Always a float32: msgpack-c's pack_float writes integral floats as integers, which would turn a
    // boxed float into an int on the other side.
    Writer& F(float v) {
        // Copies the bit pattern and writes it high byte first after the float32 marker: 1.0f is
        // 3f800000, sent as ca 3f 80 00 00. The shifts make the result independent of the host's
        // byte order.
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        const char buf[5] = {static_cast<char>(0xca), static_cast<char>(bits >> 24),
                             static_cast<char>(bits >> 16), static_cast<char>(bits >> 8),
                             static_cast<char>(bits)};
        m_out.append(buf, 5);
        return *this;
    }
    // The length is narrowed to 32 bits, the largest msgpack can declare, so a string must be
    // shorter than 4 GiB for the header to match its body.
    Writer& S(std::string_view s) {
        m_pk.pack_str(static_cast<std::uint32_t>(s.size()));
        m_pk.pack_str_body(s.data(), static_cast<std::uint32_t>(s.size()));
        return *this;
    }
    // Appends bytes that are already encoded, with no header and no check. They must be whole
    // msgpack values, such as a relay tail or a raw property value taken from a Reader; anything
    // else shifts every field after them.
    Writer& Raw(std::string_view bytes) {
        m_out.append(bytes);
        return *this;
    }
    Writer& Bin(std::string_view bytes) {
        m_pk.pack_bin(static_cast<std::uint32_t>(bytes.size()));
        m_pk.pack_bin_body(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        return *this;
    }
    Writer& V(const Value& v) {
        PackValue(v);
        return *this;
    }
    // Writes the element count and then each element. PackValue calls back into this for a nested
    // array, so the recursion is as deep as the value is nested; the Reader refuses arrays nested
    // past kMaxValueDepth.
    Writer& Array(const ValueArray& a) {
        m_pk.pack_array(static_cast<std::uint32_t>(a.size()));
        for (const Value& v : a)
            PackValue(v);
        return *this;
    }
    // A count followed by alternating keys and values, not a msgpack map. RawProps writes the same
    // layout, so Reader::RawProps and Reader::OwnedProps can each read the output of either.
    Writer& Props(const Properties& props) {
        U(props.size());
        for (const auto& [key, value] : props)
            S(key).V(value);
        return *this;
    }
    // Same layout as Props, but each value is appended as the bytes it arrived in, so relaying a
    // property costs a copy and no decoding.
    Writer& RawProps(const std::vector<RawProperty>& props) {
        U(props.size());
        for (const RawProperty& p : props)
            S(p.key).Raw(p.value);
        return *this;
    }
    // Moves the buffer out, so it must be the last call on a Writer. It returns by value, which
    // lets it end a chain on a temporary Writer.
    std::string Take() { return std::move(m_out); }

private:
    // Writes a value in the form that Reader::Head recognises for its type. A new ValueType needs
    // a case here and in both Head and ReadValue; without one here nothing is written and the
    // following fields are misread.
    void PackValue(const Value& v) {
        switch (v.type()) {
        case ValueType::Int:
            m_pk.pack_int32(*v.Get<std::int32_t>());
            break;
        case ValueType::Float:
            // Goes through F rather than the packer so that 2.0f stays a float and is not read
            // back as an Int.
            F(*v.Get<float>());
            break;
        case ValueType::Bool:
            B(*v.Get<bool>());
            break;
        case ValueType::String:
            S(*v.Get<std::string>());
            break;
        case ValueType::Float3: {
            // The body is three float32 values, low byte first, unlike the high-byte-first order
            // of msgpack's own numbers: an x of 1.0f is 00 00 80 3f. With its header c7 0c 01 the
            // whole value takes 15 bytes. ReadValue undoes exactly this order.
            const Float3& f = *v.Get<Float3>();
            char body[kFloat3Bytes];
            const float parts[3] = {f.x, f.y, f.z};
            for (int i = 0; i < 3; ++i) {
                std::uint32_t bits;
                std::memcpy(&bits, &parts[i], 4);
                for (int b = 0; b < 4; ++b)
                    body[i * 4 + b] = static_cast<char>((bits >> (8 * b)) & 0xff);
            }
            m_pk.pack_ext(kFloat3Bytes, kFloat3Ext);
            m_pk.pack_ext_body(body, kFloat3Bytes);
            break;
        }
        case ValueType::Bytes: {
            const Value::Bytes& b = *v.Get<Value::Bytes>();
            m_pk.pack_bin(static_cast<std::uint32_t>(b.size()));
            m_pk.pack_bin_body(reinterpret_cast<const char*>(b.data()), static_cast<std::uint32_t>(b.size()));
            break;
        }
        case ValueType::Array:
            Array(*v.Get<ValueArray>());
            break;
        }
    }

    // Declaration order matters: members are initialised in this order, the sink takes the address
    // of m_out and the packer refers to the sink. Copying a Writer would leave the copy's sink
    // pointing at the original's buffer.
    std::string m_out;
    StringSink m_sink;
    msgpack::packer<StringSink> m_pk;
};

// ----- Decoding -----
//
// Every field, boxed values included, is read here directly from the bytes: one pass, no allocation
// besides the decoded strings and arrays of owned values, and every declared length checked against
// the bytes that remain before anything is skipped or reserved. Decoding costs time linear in the
// message's size whatever the bytes say.

struct DecodeError : std::exception {
    // Keeps only the pointer, so the text must outlive the exception; the callers here pass string
    // literals.
    explicit DecodeError(const char* what) : text(what) {}
    const char* what() const noexcept override { return text; }
    const char* text;
};

// Marked noreturn so that callers can use it as the last branch of a function or an if chain
// without returning a value or setting the variable being computed.
[[noreturn]] void Fail(const char* why) {
    throw DecodeError(why);
}

// SipHash-1-3 under a key drawn once per process: the duplicate-key check hashes keys that a client
// chose, and a fixed hash would let it choose keys that all collide.
struct HashKey {
    std::uint64_t k0, k1;
};
// The key is drawn on the first call, and the language makes that initialisation happen once even
// if several threads arrive together. Hashes differ from one process run to the next, so they must
// not be stored or sent.
const HashKey& ProcessHashKey() {
    static const HashKey key = [] {
        std::random_device rd;
        // random_device yields 32 bits at a time, so each 64-bit half of the key takes two draws.
        auto word = [&] { return (static_cast<std::uint64_t>(rd()) << 32) ^ rd(); };
        return HashKey{word(), word()};
    }();
    return key;
}

// Takes one mixing round for each 8-byte block and three at the end. The input is assembled byte
// by byte, so the same key and string hash alike on any host and no aligned read is needed.
std::uint64_t KeyedHash(std::string_view s) {
    const HashKey& k = ProcessHashKey();
    std::uint64_t v0 = k.k0 ^ 0x736f6d6570736575ull, v1 = k.k1 ^ 0x646f72616e646f6dull;
    std::uint64_t v2 = k.k0 ^ 0x6c7967656e657261ull, v3 = k.k1 ^ 0x7465646279746573ull;
    auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    auto round = [&] {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    };
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t m = 0;
        for (int b = 0; b < 8; ++b)
            m |= static_cast<std::uint64_t>(p[i + b]) << (8 * b);
        // The block goes into v3 before the round and into v0 after it. The comma operator
        // guarantees that order, and swapping the steps would give a different hash function.
        v3 ^= m, round(), v0 ^= m;
    }
    // The final block holds the low 8 bits of the length in its top byte and the 0 to 7 leftover
    // bytes below: for abc it is 0x0300000000636261. Including the length separates strings that
    // differ only in trailing zero bytes.
    std::uint64_t last = static_cast<std::uint64_t>(n) << 56;
    for (int b = 0; i + b < n; ++b)
        last |= static_cast<std::uint64_t>(p[i + b]) << (8 * b);
    v3 ^= last, round(), v0 ^= last;
    v2 ^= 0xff;
    round(), round(), round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// The first header byte of one boxed value, read: its type and its length, count or scalar value.
struct ValueHead {
    ValueType type = ValueType::Int;
    std::int32_t integer = 0;
    float real = 0;
    bool boolean = false;
    std::size_t length = 0; // bytes of a string, byte array or vector; elements of an array
};

// A cursor over one message. Reads move m_off forward and throw through Fail on anything
// malformed, so after an exception the Reader is of no further use. The rule behind the bounds
// checks is that m_off never passes the end: remaining() is an unsigned subtraction and would wrap
// to a huge number if it did. The string views it returns point into the input, so they live only
// as long as those bytes.
class Reader {
public:
    explicit Reader(std::string_view in) : m_in(in) {}

    std::size_t offset() const { return m_off; }
    std::size_t remaining() const { return m_in.size() - m_off; }
    // The bytes from an earlier offset() up to the current position, which is how RawValue
    // captures what it has just checked.
    std::string_view Slice(std::size_t from) const { return m_in.substr(from, m_off - from); }
    // Everything from an earlier offset() to the end of the message, including bytes not read yet.
    // It equals the checked fields only if End() passes afterwards, so the decoder must call End()
    // before reporting success.
    std::string_view Tail(std::size_t from) const { return m_in.substr(from); }
    // Refuses leftover bytes, so that a message longer than its fields is an error and not
    // silently accepted.
    void End() const {
        if (m_off != m_in.size()) Fail("trailing bytes");
    }

    // Accepts any integer encoding whose value fits, not just the shortest or an unsigned one: d0
    // 05 reads as 5. Values above the int64 maximum are refused even if max is larger, because
    // Integer works in int64.
    std::uint64_t U(std::uint64_t max) {
        const std::int64_t v = Integer(false);
        if (v < 0 || static_cast<std::uint64_t>(v) > max) Fail("integer out of range");
        return static_cast<std::uint64_t>(v);
    }
    std::int64_t I(std::int64_t min, std::int64_t max) {
        const std::int64_t v = Integer(true);
        if (v < min || v > max) Fail("integer out of range");
        return v;
    }
    std::int32_t I32() {
        return static_cast<std::int32_t>(
            I(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    }
    std::int16_t I16() {
        return static_cast<std::int16_t>(
            I(std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
    }
    // The upper bound passed to U is what makes the narrowing casts in this group lossless.
    std::uint32_t U32() { return static_cast<std::uint32_t>(U(std::numeric_limits<std::uint32_t>::max())); }
    std::uint8_t U8() { return static_cast<std::uint8_t>(U(255)); }
    bool B() {
        const std::uint8_t c = Byte();
        if (c == 0xc2) return false;
        if (c == 0xc3) return true;
        Fail("expected a bool");
    }
    // Takes only a float32, which is what Writer::F produces. An integer or a float64 is refused
    // and not converted.
    float F() {
        if (Byte() != 0xca) Fail("expected a 32-bit float");
        return FloatBits(static_cast<std::uint32_t>(BigEndian(4)));
    }
    // A short string carries its length in the low five bits of its first byte (a5 means 5 bytes);
    // longer ones have a length of 1, 2 or 4 bytes. The bytes are not checked to be UTF-8 here;
    // IsCleanText does that check.
    std::string_view S() {
        const std::uint8_t c = Byte();
        std::size_t n;
        if ((c & 0xe0) == 0xa0)
            n = c & 0x1f;
        else if (c == 0xd9)
            n = BigEndian(1);
        else if (c == 0xda)
            n = BigEndian(2);
        else if (c == 0xdb)
            n = BigEndian(4);
        else
            Fail("expected a string");
        // Must come before Take: substr would quietly shorten the view at the end of the input
        // while m_off still advanced by the full n, past the end.
        if (n > remaining()) Fail("message ends early");
        return Take(n);
    }
    std::string_view Bin() {
        const std::uint8_t c = Byte();
        std::size_t n;
        if (c == 0xc4)
            n = BigEndian(1);
        else if (c == 0xc5)
            n = BigEndian(2);
        else if (c == 0xc6)
            n = BigEndian(4);
        else
            Fail("expected a byte array");
        if (n > remaining()) Fail("message ends early");
        const std::string_view s = m_in.substr(m_off, n);
        m_off += n;
        return s;
    }

    // The next value, checked; returns its encoded bytes.
    std::string_view RawValue() {
        const std::size_t from = m_off;
        SkipValue(Head(), 0);
        return Slice(from);
    }
    // The next value, checked, which must be an array; returns its encoded bytes.
    std::string_view RawArray() {
        const std::size_t from = m_off;
        const ValueHead h = Head();
        if (h.type != ValueType::Array) Fail("expected an array");
        SkipValue(h, 0);
        return Slice(from);
    }
    Value OwnedValue() { return ReadValue(Head(), 0); }
    // The array itself counts as depth 0, so its elements are read at depth 1, matching what
    // RawArray does through SkipValue. Both therefore accept the same nesting for call arguments
    // and instantiation data.
    ValueArray OwnedArray() {
        const ValueHead h = Head();
        if (h.type != ValueType::Array) Fail("expected an array");
        ValueArray a;
        // The length is bounded before this reserve: Head holds a 2- or 4-byte count to the bytes
        // remaining, and the short form cannot exceed 15.
        a.reserve(h.length);
        for (std::size_t i = 0; i < h.length; ++i)
            a.push_back(ReadValue(Head(), 1));
        return a;
    }
    // A count of following items, each of which takes at least minItemBytes.
    std::uint32_t Count(std::size_t minItemBytes) {
        const std::uint32_t n = U32();
        // The product is computed in 64 bits so that it cannot wrap. The check lets callers
        // reserve for n items at once: with 10 bytes left and a minimum of 2, a count of 5 passes
        // and 6 is refused before any allocation.
        if (static_cast<std::uint64_t>(n) * minItemBytes > remaining()) Fail("count larger than the message");
        return n;
    }
    // Keeps the values encoded, so the server can check and relay them without building Value
    // objects. The slots table may be null, in which case the duplicate check allocates its own
    // when it needs one.
    std::vector<RawProperty> RawProps(std::vector<std::uint32_t>* slots) {
        // A property takes at least two bytes: one for an empty key and one for the smallest
        // value.
        const std::uint32_t n = Count(2);
        std::vector<RawProperty> props;
        props.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            RawProperty p;
            p.key = S();
            p.value = RawValue();
            props.push_back(p);
        }
        CheckDistinctKeys(props, slots);
        return props;
    }
    Properties OwnedProps() {
        const std::uint32_t n = Count(2);
        Properties props;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::string key(S());
            Value v = OwnedValue();
            // emplace leaves an existing entry alone and reports it, so a repeated key is refused
            // and no key silently wins over the other.
            if (!props.emplace(std::move(key), std::move(v)).second) Fail("duplicate property key");
        }
        return props;
    }

private:
    std::uint8_t Byte() {
        if (m_off >= m_in.size()) Fail("message ends early");
        return static_cast<std::uint8_t>(m_in[m_off++]);
    }
    // Assembles an unsigned number high byte first: 01 2c gives 300. Callers that want a signed
    // number narrow the result to the field's width themselves.
    std::uint64_t BigEndian(int bytes) {
        if (remaining() < static_cast<std::size_t>(bytes)) Fail("message ends early");
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | static_cast<std::uint8_t>(m_in[m_off++]);
        return v;
    }
    // Makes no bounds check of its own. The caller must already know that n bytes remain, either
    // from S or from Head.
    std::string_view Take(std::size_t n) {
        const std::string_view s = m_in.substr(m_off, n);
        m_off += n;
        return s;
    }
    static float FloatBits(std::uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // A length declared inside a boxed value; it cannot exceed what remains of the message.
    std::size_t Length(int bytes) {
        const std::uint64_t n = BigEndian(bytes);
        if (n > remaining()) Fail("declared size too large");
        return static_cast<std::size_t>(n);
    }

    // Reads the integer whose first byte `c` was just read; false if `c` starts no integer.
    bool IntegerAfter(std::uint8_t c, std::int64_t& v) {
        // The smallest integers are the marker byte itself: 00 to 7f are 0 to 127, and e0 to ff
        // are -32 to -1 once read as a signed byte.
        if (c <= 0x7f) {
            v = c;
            return true;
        }
        if (c >= 0xe0) {
            v = static_cast<std::int8_t>(c);
            return true;
        }
        switch (c) {
        case 0xcc:
            v = static_cast<std::int64_t>(BigEndian(1));
            return true;
        case 0xcd:
            v = static_cast<std::int64_t>(BigEndian(2));
            return true;
        case 0xce:
            v = static_cast<std::int64_t>(BigEndian(4));
            return true;
        case 0xcf: {
            // The result is an int64, so an unsigned value above its maximum has to be refused
            // here; the cast would turn it negative.
            const std::uint64_t u = BigEndian(8);
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                Fail("integer out of range");
            v = static_cast<std::int64_t>(u);
            return true;
        }
        case 0xd0:
            // The narrowing cast extends the sign: d0 c8 is -56, while cc c8 above is 200.
            v = static_cast<std::int8_t>(BigEndian(1));
            return true;
        case 0xd1:
            v = static_cast<std::int16_t>(BigEndian(2));
            return true;
        case 0xd2:
            v = static_cast<std::int32_t>(BigEndian(4));
            return true;
        case 0xd3:
            v = static_cast<std::int64_t>(BigEndian(8));
            return true;
        default:
            return false;
        }
    }
    // The flag only selects the error text. A negative number still comes back when it is false,
    // and U is what refuses it.
    std::int64_t Integer(bool allowNegative) {
        std::int64_t v;
        if (!IntegerAfter(Byte(), v)) Fail(allowNegative ? "expected an integer" : "expected an unsigned integer");
        return v;
    }

    // Reads the header of a boxed value (see the table in Protocol.h) and checks it.
    ValueHead Head() {
        ValueHead h;
        const std::uint8_t c = Byte();
        std::int64_t v;
        // Integers are tried first and h.type is already Int by default, so only the value needs
        // setting. A boxed integer must fit 32 bits whatever width it was sent in, since Value
        // holds an int32.
        if (IntegerAfter(c, v)) {
            if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
                Fail("integer out of 32-bit range");
            h.integer = static_cast<std::int32_t>(v);
            return h;
        }
        auto sized = [&](ValueType type, std::size_t n) {
            h.type = type;
            h.length = n;
            return h;
        };
        if ((c & 0xe0) == 0xa0) {
            // The short form carries its length in the marker, so it skips Length and needs the
            // same check here. SkipValue and ReadValue rely on it when they advance over the
            // string.
            if ((c & 0x1f) > remaining()) Fail("declared size too large");
            return sized(ValueType::String, c & 0x1f);
        }
        // The count of a short array, 0 to 15, is not compared with the remaining bytes here;
        // SkipValue and ReadValue do that before going through the elements.
        if ((c & 0xf0) == 0x90) return sized(ValueType::Array, c & 0x0f);
        switch (c) {
        case 0xc2:
        case 0xc3:
            h.type = ValueType::Bool;
            h.boolean = c == 0xc3;
            return h;
        case 0xca:
            h.type = ValueType::Float;
            h.real = FloatBits(static_cast<std::uint32_t>(BigEndian(4)));
            return h;
        case 0xd9:
            return sized(ValueType::String, Length(1));
        case 0xda:
            return sized(ValueType::String, Length(2));
        case 0xdb:
            return sized(ValueType::String, Length(4));
        case 0xc4:
            return sized(ValueType::Bytes, Length(1));
        case 0xc5:
            return sized(ValueType::Bytes, Length(2));
        case 0xc6:
            return sized(ValueType::Bytes, Length(4));
        case 0xdc:
            return sized(ValueType::Array, Length(2)); // every element takes at least one byte
        case 0xdd:
            return sized(ValueType::Array, Length(4));
        case 0xc7:
        case 0xc8:
        case 0xc9: {
            const std::size_t n = Length(c == 0xc7 ? 1 : c == 0xc8 ? 2 : 4);
            // Reading the extension number consumes a byte that follows the length, so the body
            // must be measured against the rest again on the next line. With 12 bytes left after
            // the length, Length accepts 12, but only 11 remain for the body.
            if (Byte() != kFloat3Ext || n != kFloat3Bytes) Fail("unknown extension value");
            if (n > remaining()) Fail("message ends early");
            return sized(ValueType::Float3, n);
        }
        // These are the fixed-size extensions of 1, 2, 4, 8 and 16 bytes, none of which can hold a
        // 12-byte Float3.
        case 0xd4:
        case 0xd5:
        case 0xd6:
        case 0xd7:
        case 0xd8:
            Fail("unknown extension value");
        default:
            Fail("not a boxed value");
        }
    }

    // Walks a value without building it. Only arrays recurse, and each level first checks the
    // depth, so the input cannot drive the call stack deeper than kMaxValueDepth allows. For [[1]]
    // the outer array is at depth 0 and the inner one at 1; the integer is not depth-checked.
    void SkipValue(const ValueHead& h, int depth) {
        // Head has already consumed a scalar and left its length at 0, so for scalars the addition
        // below does nothing; for a string, byte array or vector it steps over the body.
        if (h.type != ValueType::Array) {
            m_off += h.length; // checked against the remaining bytes by Head
            return;
        }
        if (depth >= kMaxValueDepth) Fail("value nested too deep");
        if (h.length > remaining()) Fail("declared size too large");
        for (std::size_t i = 0; i < h.length; ++i)
            SkipValue(Head(), depth + 1);
    }

    // Builds the value whose header was just read. Its array limits are the same as SkipValue's,
    // so a value the server let through unread can be decoded by the receiving client.
    Value ReadValue(const ValueHead& h, int depth) {
        switch (h.type) {
        case ValueType::Int:
            return Value(h.integer);
        case ValueType::Float:
            return Value(h.real);
        case ValueType::Bool:
            return Value(h.boolean);
        case ValueType::String:
            return Value(std::string(Take(h.length)));
        case ValueType::Bytes: {
            const std::string_view b = Take(h.length);
            const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
            return Value(Value::Bytes(p, p + b.size()));
        }
        case ValueType::Float3: {
            // Reverses PackValue: each group of four bytes is a float32, low byte first. Head has
            // already made sure that the length is exactly kFloat3Bytes and that the bytes are
            // there.
            const auto* p = reinterpret_cast<const unsigned char*>(Take(kFloat3Bytes).data());
            float parts[3];
            for (int i = 0; i < 3; ++i) {
                std::uint32_t bits = 0;
                for (int b = 0; b < 4; ++b)
                    bits |= static_cast<std::uint32_t>(p[i * 4 + b]) << (8 * b);
                parts[i] = FloatBits(bits);
            }
            return Value(Float3{parts[0], parts[1], parts[2]});
        }
        case ValueType::Array: {
            if (depth >= kMaxValueDepth) Fail("value nested too deep");
            if (h.length > remaining()) Fail("declared size too large");
            ValueArray a;
            a.reserve(h.length);
            for (std::size_t i = 0; i < h.length; ++i)
                a.push_back(ReadValue(Head(), depth + 1));
            return Value(std::move(a));
        }
        }
        // Not reached for values from Head, which sets only the types handled above; it gives the
        // function a result on every path.
        return Value();
    }

    // Refuses a property write that names a key twice. A few keys are compared pairwise; more go
    // through an open-addressing table of indices (in `slots`, reused between messages), so the check
    // stays linear in the number of keys.
    static void CheckDistinctKeys(const std::vector<RawProperty>& props, std::vector<std::uint32_t>* slots) {
        // Up to 16 keys cost at most 120 comparisons and need neither hashing nor a table. The
        // 17th key switches to the table.
        constexpr std::size_t kPairwise = 16;
        const std::size_t n = props.size();
        if (n <= kPairwise) {
            for (std::size_t i = 1; i < n; ++i)
                for (std::size_t j = 0; j < i; ++j)
                    if (props[i].key == props[j].key) Fail("duplicate property key");
            return;
        }
        std::vector<std::uint32_t> own;
        std::vector<std::uint32_t>& table = slots ? *slots : own;
        std::size_t capacity = 64;
        // Keeps the table at most half full, so a probe always meets an empty slot and the loop
        // below ends. 17 keys use 64 slots and 40 keys use 128. The capacity stays a power of two,
        // which the mask needs.
        while (capacity < 2 * n)
            capacity *= 2;
        // Cannot be mistaken for an index: the count is read as a uint32, so the largest possible
        // index is one less than this.
        constexpr std::uint32_t kEmpty = 0xffffffffu;
        // Overwrites every slot, clearing indices left from the previous message, which would
        // refer to another message's keys. A reused vector keeps its memory, so this usually
        // allocates nothing.
        table.assign(capacity, kEmpty);
        const std::size_t mask = capacity - 1;
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t slot = static_cast<std::size_t>(KeyedHash(props[i].key)) & mask;
            while (table[slot] != kEmpty) {
                // Equal hashes are not enough to refuse a message: the keys themselves are
                // compared, and different keys that share a slot move on to the next one, wrapping
                // at the end of the table.
                if (props[table[slot]].key == props[i].key) Fail("duplicate property key");
                slot = (slot + 1) & mask;
            }
            table[slot] = static_cast<std::uint32_t>(i);
        }
    }

    std::string_view m_in;
    std::size_t m_off = 0;
};

// Our own errors already say what was wrong. Anything else, such as a failed allocation, gets a
// prefix so that the two can be told apart.
std::string Describe(const std::exception& e) {
    if (dynamic_cast<const DecodeError*>(&e)) return e.what();
    return std::string("undecodable: ") + e.what();
}

} // namespace

// Buffers kept between messages to save allocations. Decoding writes to them without a lock, so
// two threads must not decode with the same scratch at the same time.
struct DecodeScratch::Impl {
    std::vector<std::uint32_t> slots; // the duplicate-key table
};
DecodeScratch::DecodeScratch() : m_impl(std::make_unique<Impl>()) {}
// Defined here and not in the class because destroying the Impl needs its complete type, which
// only this file has.
DecodeScratch::~DecodeScratch() = default;

// Returns string literals, so the result never needs freeing. A number outside the list, such as
// an unchecked byte cast to MsgType, gets the text after the switch.
const char* MsgTypeName(MsgType type) {
    switch (type) {
    case MsgType::Hello:
        return "hello";
    case MsgType::SetName:
        return "set_name";
    case MsgType::JoinLobby:
        return "join_lobby";
    case MsgType::LeaveLobby:
        return "leave_lobby";
    case MsgType::CreateRoom:
        return "create_room";
    case MsgType::JoinRoom:
        return "join_room";
    case MsgType::LeaveRoom:
        return "leave_room";
    case MsgType::SetProps:
        return "set_props";
    case MsgType::Call:
        return "call";
    case MsgType::Instantiate:
        return "instantiate";
    case MsgType::Destroy:
        return "destroy";
    case MsgType::LoadScene:
        return "load_scene";
    case MsgType::SetRoomFlags:
        return "set_room_flags";
    case MsgType::Welcome:
        return "welcome";
    case MsgType::Bye:
        return "bye";
    case MsgType::JoinedLobby:
        return "joined_lobby";
    case MsgType::RoomList:
        return "room_list";
    case MsgType::CreateFailed:
        return "create_failed";
    case MsgType::JoinFailed:
        return "join_failed";
    case MsgType::JoinedRoom:
        return "joined_room";
    case MsgType::PlayerEntered:
        return "player_entered";
    case MsgType::PlayerLeft:
        return "player_left";
    case MsgType::MasterSwitched:
        return "master_switched";
    case MsgType::LeftRoom:
        return "left_room";
    case MsgType::PropsChanged:
        return "props_changed";
    case MsgType::NameChanged:
        return "name_changed";
    case MsgType::CallEvent:
        return "call_event";
    case MsgType::Instantiated:
        return "instantiated";
    case MsgType::Destroyed:
        return "destroyed";
    case MsgType::SceneLoad:
        return "scene_load";
    case MsgType::RoomFlags:
        return "room_flags";
    case MsgType::Refused:
        return "refused";
    case MsgType::Poses:
        return "poses";
    case MsgType::PoseEvent:
        return "pose_event";
    case MsgType::RejoinRoom:
        return "rejoin_room";
    case MsgType::PlayerInactive:
        return "player_inactive";
    case MsgType::PlayerReturned:
        return "player_returned";
    case MsgType::Redirect:
        return "redirect";
    }
    return "unknown";
}

// ----- Client to server -----

bool DecodeClientMessage(std::string_view bytes, ClientMessage& out, std::string& error,
                         DecodeScratch* scratch) {
    // Without a scratch the duplicate-key check falls back to a table of its own, with the same
    // result.
    std::vector<std::uint32_t>* slots = scratch ? &scratch->impl().slots : nullptr;
    try {
        // On failure, error is set and false returned, and out must not be used: it may already
        // hold the new message if only the End check failed. String fields come from views into
        // bytes, and the relay tails are such views, so keep bytes alive while the message is in
        // use.
        Reader r(bytes);
        const auto type = static_cast<MsgType>(r.U(255));
        switch (type) {
        case MsgType::Hello: {
            c2s::Hello m;
            m.protocolVersion = r.U32();
            m.appId = r.S();
            m.appVersion = r.S();
            out = m;
            break;
        }
        case MsgType::SetName:
            out = c2s::SetName{r.S()};
            break;
        case MsgType::JoinLobby:
            out = c2s::JoinLobby{};
            break;
        case MsgType::LeaveLobby:
            out = c2s::LeaveLobby{};
            break;
        case MsgType::CreateRoom: {
            c2s::CreateRoom m;
            m.name = r.S();
            m.maxPlayers = r.U32();
            m.isOpen = r.B();
            m.isVisible = r.B();
            m.redirected = r.B();
            out = m;
            break;
        }
        case MsgType::JoinRoom: {
            c2s::JoinRoom m;
            m.name = r.S();
            m.redirected = r.B();
            out = m;
            break;
        }
        case MsgType::RejoinRoom: {
            c2s::RejoinRoom m;
            m.room = r.S();
            m.actor = r.I32();
            m.token = r.Bin();
            out = m;
            break;
        }
        case MsgType::LeaveRoom:
            out = c2s::LeaveRoom{r.B()};
            break;
        case MsgType::SetProps: {
            c2s::SetProps m;
            m.targetActor = r.I32();
            // Checks every value and refuses repeated keys, but leaves the values encoded for
            // EncodePropsChanged to pass on.
            m.properties = r.RawProps(slots);
            out = std::move(m);
            break;
        }
        case MsgType::Call: {
            c2s::Call m;
            const std::uint8_t target = r.U8();
            // Checked before the cast, so that m.target never holds a number without a matching
            // kind.
            if (target > 2) Fail("unknown call target");
            m.target = static_cast<CallTarget::Kind>(target);
            m.targetActor = r.I32();
            // The target fields before this point are for the server only. From here on the bytes
            // are laid out as the rest of a CallEvent, so EncodeCallEvent can put the sender in
            // front and send them unchanged.
            const std::size_t tail = r.offset();
            m.viewId = r.I32();
            m.method = r.S();
            // The arguments are not kept, but they must be walked: this is the check that lets the
            // receiving clients decode the relayed bytes.
            r.RawArray();
            m.relayTail = r.Tail(tail);
            out = m;
            break;
        }
        case MsgType::Instantiate: {
            c2s::Instantiate m;
            const std::size_t tail = r.offset();
            m.viewId = r.I32();
            m.resourcePath = r.S();
            // Position and rotation, three and four floats, are read only to confirm their form;
            // their values travel in the relay tail. This order must match EncodeInstantiate and
            // the Instantiated case.
            for (int i = 0; i < 7; ++i)
                r.F();
            r.U8();
            // The encoded size of the data array, header included: an empty array counts as 1.
            m.dataBytes = r.RawArray().size();
            m.relayTail = r.Tail(tail);
            out = m;
            break;
        }
        case MsgType::Destroy:
            out = c2s::Destroy{r.I32()};
            break;
        case MsgType::LoadScene:
            out = c2s::LoadScene{r.I32()};
            break;
        case MsgType::SetRoomFlags: {
            c2s::SetRoomFlags m;
            m.isOpen = r.B();
            m.isVisible = r.B();
            out = m;
            break;
        }
        case MsgType::Poses: {
            c2s::Poses m;
            // The time and the packed poses are laid out as a PoseEvent has them after its sender,
            // so EncodePoseEvent can relay this part as it is.
            const std::size_t tail = r.offset();
            m.timeMs = r.U32();
            m.poses = r.Bin();
            // The remainder test must pass before the loop below steps through the buffer in units
            // of kPoseBytes; without it the last pose could be read past the end.
            if (m.poses.empty() || m.poses.size() % kPoseBytes != 0) Fail("poses of a bad length");
            if (m.Count() > kMaxPosesPerMessage) Fail("too many poses");
            // The receivers trust what the server passes on: every pose is checked here.
            ViewPose pose;
            for (std::size_t i = 0; i < m.Count(); ++i)
                if (!UnpackPose(m.poses.data() + i * kPoseBytes, pose)) Fail("bad pose");
            m.relayTail = r.Tail(tail);
            out = m;
            break;
        }
        default:
            Fail("unknown message type");
        }
        // Also what guarantees that a relay tail, which reaches to the end of the input, holds
        // nothing beyond the fields checked above.
        r.End();
        return true;
    } catch (const std::exception& e) {
        error = Describe(e);
        return false;
    }
}

namespace {
// Poses use fixed-width numbers, low byte first, and not msgpack integers, so that each one takes
// the same space and can be found by multiplication.
void PutU32(char* out, std::uint32_t v) {
    for (int b = 0; b < 4; ++b)
        out[b] = static_cast<char>((v >> (8 * b)) & 0xff);
}
std::uint32_t GetU32(const char* in) {
    std::uint32_t v = 0;
    for (int b = 0; b < 4; ++b)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[b])) << (8 * b);
    return v;
}
void PutF32(char* out, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutU32(out, bits);
}
float GetF32(const char* in) {
    const std::uint32_t bits = GetU32(in);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
// Once the largest component of a unit quaternion is left out, no other can exceed 1/sqrt(2) in
// size. This scale maps that range onto -32767 to 32767, about 46341 steps per unit.
constexpr float kRotationScale = 32767.0f * 1.41421356f;
} // namespace

// Reads the id straight from the packed bytes without unpacking the pose. The index must be below
// the number of poses; there is no check here.
std::int32_t c2s::Poses::ViewId(std::size_t i) const {
    return static_cast<std::int32_t>(GetU32(poses.data() + i * kPoseBytes));
}

// Writes 23 bytes: the view id (4), the position (12), the index of the largest rotation component
// (1) and the other three as 16-bit numbers (6). The position is copied as it is, and UnpackPose
// refuses one that is not finite, so callers must pass finite coordinates.
void PackPose(const ViewPose& pose, char out[kPoseBytes]) {
    PutU32(out, static_cast<std::uint32_t>(pose.viewId));
    PutF32(out + 4, pose.position.x);
    PutF32(out + 8, pose.position.y);
    PutF32(out + 12, pose.position.z);
    float q[4] = {pose.rotation.x, pose.rotation.y, pose.rotation.z, pose.rotation.w};
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // Written as a negated comparison so that a NaN length also lands here. A rotation that cannot
    // be normalised, such as all zeros, is sent as the identity.
    if (!(length > 1e-6f) || !std::isfinite(length)) {
        q[0] = q[1] = q[2] = 0;
        q[3] = 1;
    } else {
        for (float& c : q)
            c /= length;
    }
    int largest = 0;
    for (int i = 1; i < 4; ++i)
        if (std::fabs(q[i]) > std::fabs(q[largest])) largest = i;
    // q and -q are the same rotation, so the sign is chosen to make the omitted component
    // non-negative and the receiver can take the positive root. (0, 0, 0, -1) is sent as index 3
    // with three zeros and comes back as (0, 0, 0, 1).
    const float sign = q[largest] < 0 ? -1.0f : 1.0f;
    out[16] = static_cast<char>(largest);
    char* p = out + 17;
    for (int i = 0; i < 4; ++i) {
        if (i == largest) continue;
        // Rounding error in the normalisation can push a component slightly past the limit; the
        // clamp keeps the cast to int16 in range.
        const float v = std::clamp(std::round(q[i] * sign * kRotationScale), -32767.0f, 32767.0f);
        const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
        p[0] = static_cast<char>(bits & 0xff);
        p[1] = static_cast<char>(bits >> 8);
        p += 2;
    }
}

// Returns false for an index above 3 or a position that is not finite. In the second case out has
// already been partly written, so use it only on true.
bool UnpackPose(const char in[kPoseBytes], ViewPose& out) {
    const auto largest = static_cast<unsigned char>(in[16]);
    if (largest > 3) return false;
    out.viewId = static_cast<std::int32_t>(GetU32(in));
    out.position = {GetF32(in + 4), GetF32(in + 8), GetF32(in + 12)};
    if (!std::isfinite(out.position.x) || !std::isfinite(out.position.y) || !std::isfinite(out.position.z))
        return false;
    float q[4];
    float sum = 0;
    const char* p = in + 17;
    for (int i = 0; i < 4; ++i) {
        if (i == static_cast<int>(largest)) continue;
        const auto bits = static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                                     (static_cast<unsigned char>(p[1]) << 8));
        q[i] = static_cast<float>(static_cast<std::int16_t>(bits)) / kRotationScale;
        sum += q[i] * q[i];
        p += 2;
    }
    // Recovers the omitted component from the unit length. For a quarter turn about y sent as
    // index 1 with x = 0, z = 0, w = 32767, the sum is about 0.5 and y about 0.7071. The three
    // sent numbers can square to more than 1 in total, up to about 1.5, and the max keeps the root
    // from becoming NaN.
    q[largest] = std::sqrt(std::max(0.0f, 1.0f - sum));
    out.rotation = {q[0], q[1], q[2], q[3]};
    return true;
}

// The caller must pass between 1 and kMaxPosesPerMessage poses; the decoders refuse an empty list
// and a longer one.
std::string EncodePoses(std::uint32_t timeMs, const std::vector<ViewPose>& poses) {
    std::string packed(poses.size() * kPoseBytes, '\0');
    for (std::size_t i = 0; i < poses.size(); ++i)
        PackPose(poses[i], packed.data() + i * kPoseBytes);
    // The 12 spare bytes cover the largest headers: 2 for the type, 5 for the time and 5 for the
    // byte array.
    return Writer(MsgType::Poses, packed.size() + 12).U(timeMs).Bin(packed).Take();
}

// Reads only the type and says nothing about the rest of the message. An empty input, a first
// field that is not an integer or a number above 255 all give 0.
std::uint32_t PeekMessageType(std::string_view bytes) {
    try {
        Reader r(bytes);
        return static_cast<std::uint32_t>(r.U(255));
    } catch (const DecodeError&) {
        return 0;
    }
}

std::string EncodeHello(std::string_view appId, std::string_view appVersion, std::uint32_t protocolVersion) {
    return Writer(MsgType::Hello).U(protocolVersion).S(appId).S(appVersion).Take();
}
std::string EncodeSetName(std::string_view name) {
    return Writer(MsgType::SetName).S(name).Take();
}
std::string EncodeJoinLobby() {
    return Writer(MsgType::JoinLobby).Take();
}
std::string EncodeLeaveLobby() {
    return Writer(MsgType::LeaveLobby).Take();
}
std::string EncodeCreateRoom(std::string_view name, const RoomOptions& options, bool redirected) {
    // A limit of zero or less is sent as 0. Casting a negative number directly would send a huge
    // one: -1 would become 4294967295.
    const std::uint32_t maxPlayers =
        options.maxPlayers > 0 ? static_cast<std::uint32_t>(options.maxPlayers) : 0;
    return Writer(MsgType::CreateRoom)
        .S(name)
        .U(maxPlayers)
        .B(options.isOpen)
        .B(options.isVisible)
        .B(redirected)
        .Take();
}
std::string EncodeJoinRoom(std::string_view name, bool redirected) {
    return Writer(MsgType::JoinRoom).S(name).B(redirected).Take();
}
std::string EncodeRejoinRoom(std::string_view room, std::int32_t actor, std::string_view token) {
    return Writer(MsgType::RejoinRoom).S(room).I(actor).Bin(token).Take();
}
std::string EncodeLeaveRoom(bool becomeInactive) {
    return Writer(MsgType::LeaveRoom).B(becomeInactive).Take();
}
// The server reads this with RawProps, which works because Props and RawProps share one layout.
std::string EncodeSetProps(std::int32_t targetActor, const Properties& changed) {
    return Writer(MsgType::SetProps).I(targetActor).Props(changed).Take();
}
std::string EncodeCall(const CallTarget& target, std::int32_t viewId, std::string_view method,
                       const ValueArray& args) {
    return Writer(MsgType::Call)
        .U(static_cast<std::uint8_t>(target.kind))
        .I(target.kind == CallTarget::Kind::Player ? target.actor : 0)
        .I(viewId)
        .S(method)
        .Array(args)
        .Take();
}
// The owner in the Instantiation is not sent. EncodeInstantiated puts the owner's number in front
// of these same fields when the server relays them.
std::string EncodeInstantiate(const Instantiation& o) {
    return Writer(MsgType::Instantiate)
        .I(o.viewId)
        .S(o.resourcePath)
        .F(o.position.x)
        .F(o.position.y)
        .F(o.position.z)
        .F(o.rotation.x)
        .F(o.rotation.y)
        .F(o.rotation.z)
        .F(o.rotation.w)
        .U(o.group)
        .Array(o.data)
        .Take();
}
std::string EncodeDestroy(std::int32_t viewId) {
    return Writer(MsgType::Destroy).I(viewId).Take();
}
std::string EncodeLoadScene(std::int32_t buildIndex) {
    return Writer(MsgType::LoadScene).I(buildIndex).Take();
}
std::string EncodeSetRoomFlags(bool isOpen, bool isVisible) {
    return Writer(MsgType::SetRoomFlags).B(isOpen).B(isVisible).Take();
}

// ----- Server to client -----

namespace {
// Matches EncodePlayerEntered, which sends no inactive flag, so that field keeps its default.
// JoinedRoom sends the flag between name and properties and therefore reads its players itself.
PlayerRecord ReadPlayer(Reader& r) {
    PlayerRecord p;
    p.actor = r.I32();
    p.name = std::string(r.S());
    p.properties = r.OwnedProps();
    return p;
}
} // namespace

// Follows the same rules as DecodeClientMessage: out may already be overwritten when this returns
// false. Text and properties are copied into owned objects here, since the client keeps them after
// the packet is gone.
bool DecodeServerMessage(std::string_view bytes, ServerMessage& out, std::string& error) {
    try {
        Reader r(bytes);
        const auto type = static_cast<MsgType>(r.U(255));
        switch (type) {
        case MsgType::Welcome: {
            s2c::Welcome m;
            m.protocolVersion = r.U32();
            ServerLimitsInfo& l = m.limits;
            l.maxMessageBytes = r.U32();
            l.maxRoomNameLength = r.U32();
            l.maxDisplayNameLength = r.U32();
            l.maxPropertiesPerPlayer = r.U32();
            l.maxPropertyBytesPerPlayer = r.U32();
            l.maxCallsPerSecond = r.U32();
            l.maxPlayersPerRoom = r.U32();
            l.reconnectWindowMs = r.U32();
            out = m;
            break;
        }
        case MsgType::Bye: {
            s2c::Bye m;
            const std::uint8_t cause = r.U8();
            // Relies on RejoinFailed having the highest number among the causes. A cause added
            // after it must become the bound here, or clients will refuse the goodbye that carries
            // it.
            if (cause > static_cast<std::uint8_t>(DisconnectCause::RejoinFailed))
                Fail("unknown disconnect cause");
            m.cause = static_cast<DisconnectCause>(cause);
            m.reason = std::string(r.S());
            out = std::move(m);
            break;
        }
        case MsgType::JoinedLobby:
            out = s2c::JoinedLobby{};
            break;
        case MsgType::RoomList: {
            s2c::RoomList m;
            m.full = r.B();
            // The smallest room entry is 6 bytes: an empty name, two one-byte numbers and three
            // bools.
            const std::uint32_t n = r.Count(6);
            m.rooms.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                RoomInfo info;
                info.name = std::string(r.S());
                // The bound is the int32 maximum, not the uint32 one, so that the cast to int
                // cannot turn negative.
                info.playerCount = static_cast<int>(r.U(std::numeric_limits<std::int32_t>::max()));
                info.maxPlayers = static_cast<int>(r.U(std::numeric_limits<std::int32_t>::max()));
                info.isOpen = r.B();
                info.isVisible = r.B();
                info.removedFromList = r.B();
                m.rooms.push_back(std::move(info));
            }
            out = std::move(m);
            break;
        }
        case MsgType::CreateFailed: {
            s2c::CreateFailed m;
            m.code = r.I16();
            m.message = std::string(r.S());
            out = std::move(m);
            break;
        }
        case MsgType::JoinFailed: {
            s2c::JoinFailed m;
            m.code = r.I16();
            m.message = std::string(r.S());
            out = std::move(m);
            break;
        }
        case MsgType::JoinedRoom: {
            s2c::JoinedRoom m;
            m.room = std::string(r.S());
            m.maxPlayers = r.U32();
            m.isOpen = r.B();
            m.isVisible = r.B();
            m.sceneIndex = r.I32();
            m.localActor = r.I32();
            m.masterActor = r.I32();
            m.rejoined = r.B();
            m.token = std::string(r.Bin());
            // The smallest player is 4 bytes: actor, empty name, inactive flag and a property
            // count of 0. Adding or removing a field changes this minimum.
            const std::uint32_t n = r.Count(4);
            m.players.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                PlayerRecord p;
                p.actor = r.I32();
                p.name = std::string(r.S());
                p.inactive = r.B();
                p.properties = r.OwnedProps();
                m.players.push_back(std::move(p));
            }
            const std::uint32_t views = r.Count(1);
            m.liveViews.reserve(views);
            for (std::uint32_t i = 0; i < views; ++i)
                m.liveViews.push_back(r.I32());
            out = std::move(m);
            break;
        }
        case MsgType::PlayerEntered:
            out = s2c::PlayerEntered{ReadPlayer(r)};
            break;
        case MsgType::PlayerLeft:
            out = s2c::PlayerLeft{r.I32()};
            break;
        case MsgType::MasterSwitched:
            out = s2c::MasterSwitched{r.I32()};
            break;
        case MsgType::LeftRoom:
            out = s2c::LeftRoom{};
            break;
        case MsgType::PropsChanged: {
            s2c::PropsChanged m;
            m.actor = r.I32();
            m.changed = r.OwnedProps();
            out = std::move(m);
            break;
        }
        case MsgType::NameChanged: {
            s2c::NameChanged m;
            m.actor = r.I32();
            m.name = std::string(r.S());
            out = std::move(m);
            break;
        }
        case MsgType::CallEvent: {
            s2c::CallEvent m;
            m.sender = r.I32();
            m.viewId = r.I32();
            m.method = std::string(r.S());
            m.args = r.OwnedArray();
            out = std::move(m);
            break;
        }
        case MsgType::Instantiated: {
            s2c::Instantiated m;
            Instantiation& o = m.object;
            o.ownerActor = r.I32();
            o.viewId = r.I32();
            o.resourcePath = std::string(r.S());
            // Braces evaluate their elements from left to right, so x, y and z are read in wire
            // order. Passing the same calls as function arguments would not guarantee that.
            o.position = {r.F(), r.F(), r.F()};
            o.rotation.x = r.F();
            o.rotation.y = r.F();
            o.rotation.z = r.F();
            o.rotation.w = r.F();
            o.group = r.U8();
            o.data = r.OwnedArray();
            out = std::move(m);
            break;
        }
        case MsgType::Destroyed: {
            s2c::Destroyed m;
            m.byActor = r.I32();
            m.viewId = r.I32();
            out = m;
            break;
        }
        case MsgType::SceneLoad:
            out = s2c::SceneLoad{r.I32()};
            break;
        case MsgType::RoomFlags: {
            s2c::RoomFlags m;
            m.isOpen = r.B();
            m.isVisible = r.B();
            out = m;
            break;
        }
        case MsgType::Refused: {
            s2c::Refused m;
            m.code = r.I16();
            m.message = std::string(r.S());
            out = std::move(m);
            break;
        }
        case MsgType::PlayerInactive:
            out = s2c::PlayerInactive{r.I32()};
            break;
        case MsgType::PlayerReturned:
            out = s2c::PlayerReturned{r.I32()};
            break;
        case MsgType::Redirect: {
            s2c::Redirect m;
            m.host = std::string(r.S());
            m.port = static_cast<std::uint16_t>(r.U(65535));
            m.room = std::string(r.S());
            out = std::move(m);
            break;
        }
        case MsgType::PoseEvent: {
            s2c::PoseEvent m;
            m.sender = r.I32();
            m.timeMs = r.U32();
            const std::string_view packed = r.Bin();
            // The same length and count limits as for the client's Poses message, so a relayed
            // batch that passed the server passes here too. The division below depends on the
            // exact multiple.
            if (packed.empty() || packed.size() % kPoseBytes != 0) Fail("poses of a bad length");
            if (packed.size() / kPoseBytes > kMaxPosesPerMessage) Fail("too many poses");
            m.poses.resize(packed.size() / kPoseBytes);
            for (std::size_t i = 0; i < m.poses.size(); ++i)
                if (!UnpackPose(packed.data() + i * kPoseBytes, m.poses[i])) Fail("bad pose");
            out = std::move(m);
            break;
        }
        default:
            Fail("unknown message type");
        }
        r.End();
        return true;
    } catch (const std::exception& e) {
        error = Describe(e);
        return false;
    }
}

std::string EncodeWelcome(const ServerLimitsInfo& l, std::uint32_t protocolVersion) {
    return Writer(MsgType::Welcome)
        .U(protocolVersion)
        .U(l.maxMessageBytes)
        .U(l.maxRoomNameLength)
        .U(l.maxDisplayNameLength)
        .U(l.maxPropertiesPerPlayer)
        .U(l.maxPropertyBytesPerPlayer)
        .U(l.maxCallsPerSecond)
        .U(l.maxPlayersPerRoom)
        .U(l.reconnectWindowMs)
        .Take();
}
std::string EncodeBye(DisconnectCause cause, std::string_view reason) {
    return Writer(MsgType::Bye).U(static_cast<std::uint8_t>(cause)).S(reason).Take();
}
std::string EncodeJoinedLobby() {
    return Writer(MsgType::JoinedLobby).Take();
}
// A removed room is an ordinary entry with its flag set, so each entry has the same six fields and
// the list can be read in one loop.
std::string EncodeRoomList(bool full, const std::vector<RoomInfo>& rooms) {
    Writer w(MsgType::RoomList);
    w.B(full).U(rooms.size());
    for (const RoomInfo& info : rooms)
        w.S(info.name)
            .U(static_cast<std::uint32_t>(std::max(info.playerCount, 0)))
            .U(static_cast<std::uint32_t>(std::max(info.maxPlayers, 0)))
            .B(info.isOpen)
            .B(info.isVisible)
            .B(info.removedFromList);
    return w.Take();
}
std::string EncodeCreateFailed(std::int16_t code, std::string_view message) {
    return Writer(MsgType::CreateFailed).I(code).S(message).Take();
}
std::string EncodeJoinFailed(std::int16_t code, std::string_view message) {
    return Writer(MsgType::JoinFailed).I(code).S(message).Take();
}
std::string EncodeJoinedRoom(const RawJoinedRoom& m) {
    // An estimate to limit regrowth: 32 bytes for each player and 5 for each view id, the most an
    // int32 takes. Players with many properties simply grow the string.
    Writer w(MsgType::JoinedRoom, 64 + m.players.size() * 32 + m.liveViews.size() * 5);
    w.S(m.room)
        .U(m.maxPlayers)
        .B(m.isOpen)
        .B(m.isVisible)
        .I(m.sceneIndex)
        .I(m.localActor)
        .I(m.masterActor)
        .B(m.rejoined)
        .Bin(m.token)
        .U(m.players.size());
    for (const RawPlayer& p : m.players)
        w.I(p.actor).S(p.name).B(p.inactive).RawProps(p.properties);
    w.U(m.liveViews.size());
    for (std::int32_t view : m.liveViews)
        w.I(view);
    return w.Take();
}
std::string EncodePlayerEntered(const RawPlayer& p) {
    return Writer(MsgType::PlayerEntered).I(p.actor).S(p.name).RawProps(p.properties).Take();
}
std::string EncodePlayerLeft(std::int32_t actor) {
    return Writer(MsgType::PlayerLeft).I(actor).Take();
}
std::string EncodeMasterSwitched(std::int32_t actor) {
    return Writer(MsgType::MasterSwitched).I(actor).Take();
}
std::string EncodeLeftRoom() {
    return Writer(MsgType::LeftRoom).Take();
}
std::string EncodePropsChanged(std::int32_t actor, const std::vector<RawProperty>& changed) {
    return Writer(MsgType::PropsChanged).I(actor).RawProps(changed).Take();
}
std::string EncodeNameChanged(std::int32_t actor, std::string_view name) {
    return Writer(MsgType::NameChanged).I(actor).S(name).Take();
}
// The tail must come from a decoded Call: view id, method and arguments. It is appended unchecked,
// and the client reads it as the fields after the sender.
std::string EncodeCallEvent(std::int32_t sender, std::string_view relayTail) {
    Writer w(MsgType::CallEvent, relayTail.size() + 8);
    return w.I(sender).Raw(relayTail).Take();
}
// The tail must come from a decoded Instantiate, whose fields from the view id on are the ones the
// client expects after the owner.
std::string EncodeInstantiated(std::int32_t owner, std::string_view relayTail) {
    return Writer(MsgType::Instantiated).I(owner).Raw(relayTail).Take();
}
std::string EncodeDestroyed(std::int32_t byActor, std::int32_t viewId) {
    return Writer(MsgType::Destroyed).I(byActor).I(viewId).Take();
}
std::string EncodeSceneLoad(std::int32_t buildIndex) {
    return Writer(MsgType::SceneLoad).I(buildIndex).Take();
}
std::string EncodeRoomFlags(bool isOpen, bool isVisible) {
    return Writer(MsgType::RoomFlags).B(isOpen).B(isVisible).Take();
}
std::string EncodeRefused(std::int16_t code, std::string_view message) {
    return Writer(MsgType::Refused).I(code).S(message).Take();
}
// The tail must come from a decoded Poses message: the sender's time and the packed poses. The 8
// spare bytes cover a type of up to 2 and a sender of up to 5.
std::string EncodePoseEvent(std::int32_t sender, std::string_view relayTail) {
    return Writer(MsgType::PoseEvent, relayTail.size() + 8).I(sender).Raw(relayTail).Take();
}
std::string EncodePlayerInactive(std::int32_t actor) {
    return Writer(MsgType::PlayerInactive).I(actor).Take();
}
std::string EncodePlayerReturned(std::int32_t actor) {
    return Writer(MsgType::PlayerReturned).I(actor).Take();
}
std::string EncodeRedirect(std::string_view host, std::uint16_t port, std::string_view room) {
    return Writer(MsgType::Redirect).S(host).U(port).S(room).Take();
}

// ----- Values and text -----

std::string EncodeValue(const Value& value) {
    // A writer always starts with a type byte; drop it.
    Writer w(MsgType::Hello);
    w.V(value);
    std::string s = w.Take();
    // Dropping exactly one byte is right only while Hello's number is below 128; a larger one
    // would take two bytes and leave a stray one in front of the value.
    return s.substr(1);
}

// Accepts exactly one value and nothing after it. If bytes follow, out has already been assigned
// when this returns false, so use it only on true.
bool DecodeValue(std::string_view bytes, Value& out) {
    try {
        Reader r(bytes);
        out = r.OwnedValue();
        r.End();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Checks that the text is valid UTF-8 without control characters and that its size is within both
// limits, inclusive. Sizes are in bytes, not characters: a two-byte letter counts as 2. Empty text
// passes only if minBytes is 0.
bool IsCleanText(std::string_view text, std::size_t minBytes, std::size_t maxBytes) {
    if (text.size() < minBytes || text.size() > maxBytes) return false;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            // The number of continuation bytes that must follow the lead byte. It also selects the
            // smallest code point allowed for that length below.
            extra = 0;
        } else if ((c & 0xe0) == 0xc0) {
            cp = c & 0x1f;
            extra = 1;
        } else if ((c & 0xf0) == 0xe0) {
            cp = c & 0x0f;
            extra = 2;
        } else if ((c & 0xf8) == 0xf0) {
            cp = c & 0x07;
            extra = 3;
        } else
            return false;
        // The last continuation byte would be at i + extra, so this stops a sequence cut off at
        // the end before the loop reads past the text.
        if (i + extra >= text.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xc0) != 0x80) return false;
            // Each continuation byte adds six bits: e2 82 ac starts as 2, becomes 0x82 and ends as
            // 0x20ac.
            cp = (cp << 6) | (cc & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr std::uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        // The minimum catches overlong forms: c0 80 decodes to 0, but a two-byte sequence must
        // give at least 0x80.
        if (cp < kMin[extra] || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) return false;
        // Refuses the control characters below the space, DEL and the range 0x80 to 0x9f. It tests
        // the decoded code point, because bytes 80 to 9f are also ordinary continuation bytes.
        if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

} // namespace propyard::roomservice::protocol
