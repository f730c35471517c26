/*
 * Packs a sequence of steps into a flat byte string and reads it back. The writer opens each step
 * with one byte for client and operation, then appends its operands low byte first. The reader
 * only moves a cursor, so its caller must ask for operands in the order they were written.
 */
#pragma once
// The script format of the server fuzz target (FuzzServer.cpp): reading it, and writing the seed
// scripts (FuzzSeeds.cpp). Reading never fails: what is cut short reads as zeros or fewer bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace propyard::roomservice::test {

// Client numbers 0 to 3 fill the two bits that a step's first byte has for them.
inline constexpr int kScriptClients = 4;

namespace ScriptOp {
// The values are part of the script format, so reordering them changes what existing scripts mean;
// each must stay below 64.
enum : std::uint8_t { Connect, Disconnect, Time, Message, Network, CloseDone };
}

class ScriptReader {
public:
    // Keeps only the pointer, so the data must outlive the reader.
    ScriptReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_at >= m_size; }
    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
    std::uint32_t U24() {
        const std::uint32_t lo = U16();
        return lo | static_cast<std::uint32_t>(Byte()) << 16;
    }
    // The cursor never passes the end, so the subtraction cannot wrap.
    std::string Bytes(std::size_t n) {
        n = std::min(n, m_size - m_at);
        std::string s(reinterpret_cast<const char*>(m_data + m_at), n);
        m_at += n;
        return s;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

class ScriptWriter {
public:
    ScriptWriter& Connect(int client) { return Op(client, ScriptOp::Connect); }
    ScriptWriter& Disconnect(int client) { return Op(client, ScriptOp::Disconnect); }
    ScriptWriter& Time(std::uint16_t ms) {
        Op(0, ScriptOp::Time);
        return Put(ms & 0xff).Put(ms >> 8);
    }
    // The length takes three bytes, so the message must be shorter than 1 << 24 bytes.
    ScriptWriter& Message(int client, std::string_view bytes) {
        Op(client, ScriptOp::Message);
        const auto n = static_cast<std::uint32_t>(bytes.size());
        Put(n & 0xff).Put((n >> 8) & 0xff).Put((n >> 16) & 0xff);
        out.append(bytes);
        return *this;
    }
    ScriptWriter& Network(int client, std::uint8_t what) { return Op(client, ScriptOp::Network).Put(what); }
    ScriptWriter& CloseDone() { return Op(0, ScriptOp::CloseDone); }

    std::string out;

private:
    // Client 2 with Message (3) gives 2 << 6 | 3 = 131.
    ScriptWriter& Op(int client, std::uint8_t op) { return Put(static_cast<std::uint8_t>(client << 6 | op)); }
    ScriptWriter& Put(unsigned byte) {
        out.push_back(static_cast<char>(byte));
        return *this;
    }
};

} // namespace propyard::roomservice::test
