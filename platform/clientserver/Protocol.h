#pragma once
// The client-server protocol, version 1 (not the room service's: the two share only ENet).
//
// Transport: one ENet connection per client with two channels: 0 reliable and ordered, 1 unreliable
// (large messages in unreliable fragments, delivered whole or not at all). The client connects with
// the connect data kConnectData; the server disconnects a client with other data (VersionMismatch).
// Disconnects carry a DisconnectReason as their data.
//
// Every ENet packet is one message: the type (u8), then its fields in the order listed in the
// message's Fields function, little-endian, nothing after the last one. Field kinds: u8, u32, i32;
// "name" and "path" are strings (u32 byte count, then the bytes) capped by maxNameLength and
// maxPathLength; vec3 is three floats, quat four (x y z w), finite; "args" is an argument list
// (Arguments.h) that takes the rest of the message and is decoded against the handler's types.
//
//   Client to server                      Server to client
//    1 Ready   (scene loaded)              64 Welcome  u32 connection, i32 scene build index (-1: not
//    2 Command u32 netId, u8 behaviour,                in the build list), path scene name
//              name, args                  65 Spawn    u32 netId, i32 owner (-1: the server), path
//                                                      template, vec3 position, quat rotation
//                                          66 Despawn  u32 netId
//                                          67 Call     u32 netId, u8 behaviour, name, args
//
// The handshake: connect -> Welcome -> (the client loads the server's scene if it runs another) ->
// Ready -> the server sends a Spawn for every live object in the order they were made, then spawns
// the client's player object (a Spawn to every ready client). Only ready clients get Spawn, Despawn
// and Call; commands from a client that is not ready are refused.
#include <cstdint>
#include <string>
#include <vector>
#include "platform/clientserver/Arguments.h"

namespace propyard::clientserver {

inline constexpr std::uint32_t kProtocolVersion = 1;
// The connect data: "PC" and the protocol version.
inline constexpr std::uint32_t kConnectData = 0x50430000u | kProtocolVersion;
inline constexpr std::uint8_t kChannelCount = 2;

enum class MsgType : std::uint8_t {
    Ready = 1,
    Command = 2,
    Welcome = 64,
    Spawn = 65,
    Despawn = 66,
    Call = 67,
};
const char* MsgTypeName(MsgType type);

struct ProtocolCaps {
    std::uint32_t maxNameLength = 64;
    std::uint32_t maxPathLength = 256;
};

struct ReadyMsg {
    static constexpr MsgType kType = MsgType::Ready;
    template <class V> void Fields(V&) {}
};

struct WelcomeMsg {
    static constexpr MsgType kType = MsgType::Welcome;
    std::uint32_t connectionId = 0;
    std::int32_t sceneIndex = -1;
    std::string sceneName;
    template <class V> void Fields(V& v) { v.U32(connectionId), v.I32(sceneIndex), v.Path(sceneName); }
};

struct SpawnMsg {
    static constexpr MsgType kType = MsgType::Spawn;
    static constexpr std::uint8_t kPlayerObject = 1; // flags: the owner's player object
    std::uint32_t netId = 0;
    std::int32_t owner = -1;
    std::uint8_t flags = 0;
    std::string templatePath;
    Vector3 position;
    Quaternion rotation;
    template <class V> void Fields(V& v) {
        v.U32(netId), v.I32(owner), v.U8(flags), v.Path(templatePath), v.Vec3(position), v.Quat(rotation);
    }
};

struct DespawnMsg {
    static constexpr MsgType kType = MsgType::Despawn;
    std::uint32_t netId = 0;
    template <class V> void Fields(V& v) { v.U32(netId); }
};

// A command (client to server) and a client call (server to clients) share their layout. Decoding
// leaves `args` pointing into the received bytes.
struct InvokeMsg {
    std::uint32_t netId = 0;
    std::uint8_t behaviour = 0;
    std::string name;
    const std::uint8_t* args = nullptr;
    std::size_t argsSize = 0;
    template <class V> void Fields(V& v) { v.U32(netId), v.U8(behaviour), v.Name(name), v.Rest(args, argsSize); }
};
struct CommandMsg : InvokeMsg {
    static constexpr MsgType kType = MsgType::Command;
};
struct CallMsg : InvokeMsg {
    static constexpr MsgType kType = MsgType::Call;
};

// ----- Encoding and decoding, both from the Fields lists -----

class FieldEncoder {
public:
    explicit FieldEncoder(std::vector<std::uint8_t>& out) : m_w(out) {}
    FieldEncoder& U8(std::uint8_t v) { m_w.U8(v); return *this; }
    FieldEncoder& U32(std::uint32_t v) { m_w.U32(v); return *this; }
    FieldEncoder& I32(std::int32_t v) { m_w.I32(v); return *this; }
    FieldEncoder& Name(const std::string& s) { m_w.Str(s); return *this; }
    FieldEncoder& Path(const std::string& s) { m_w.Str(s); return *this; }
    FieldEncoder& Vec3(Vector3 v) { m_w.F32(v.x); m_w.F32(v.y); m_w.F32(v.z); return *this; }
    FieldEncoder& Quat(Quaternion q) { m_w.F32(q.x); m_w.F32(q.y); m_w.F32(q.z); m_w.F32(q.w); return *this; }
    FieldEncoder& Rest(const std::uint8_t* p, std::size_t n) { m_w.Raw(p, n); return *this; }

private:
    WireWriter m_w;
};

class FieldDecoder {
public:
    FieldDecoder(const std::uint8_t* data, std::size_t size, const ProtocolCaps& caps) : m_r(data, size), m_caps(caps) {}
    FieldDecoder& U8(std::uint8_t& v) { m_r.U8(v); return *this; }
    FieldDecoder& U32(std::uint32_t& v) { m_r.U32(v); return *this; }
    FieldDecoder& I32(std::int32_t& v) { m_r.I32(v); return *this; }
    FieldDecoder& Name(std::string& s) { m_r.Str(s, m_caps.maxNameLength, "name"); return *this; }
    FieldDecoder& Path(std::string& s) { m_r.Str(s, m_caps.maxPathLength, "path"); return *this; }
    FieldDecoder& Vec3(Vector3& v) { m_r.F32(v.x) && m_r.F32(v.y) && m_r.F32(v.z); return *this; }
    FieldDecoder& Quat(Quaternion& q) { m_r.F32(q.x) && m_r.F32(q.y) && m_r.F32(q.z) && m_r.F32(q.w); return *this; }
    FieldDecoder& Rest(const std::uint8_t*& p, std::size_t& n) {
        n = m_r.remaining();
        m_r.Span(p, n);
        return *this;
    }
    WireReader& reader() { return m_r; }

private:
    WireReader m_r;
    ProtocolCaps m_caps;
};

// The message's type byte and fields.
template <class M> std::vector<std::uint8_t> Encode(const M& msg) {
    std::vector<std::uint8_t> out;
    out.push_back(std::uint8_t(M::kType));
    FieldEncoder e(out);
    const_cast<M&>(msg).Fields(e);
    return out;
}

// The type byte of a message; false for an empty one.
bool PeekType(const std::uint8_t* data, std::size_t size, MsgType& type);

// Decodes a whole message of type M (type byte included); false with `error` when it is not one:
// another type, too short, a length over its cap, a float that is not finite, bytes left over.
template <class M> bool Decode(const std::uint8_t* data, std::size_t size, M& msg, const ProtocolCaps& caps, std::string& error) {
    FieldDecoder d(data, size, caps);
    std::uint8_t type = 0;
    if (!d.reader().U8(type) || type != std::uint8_t(M::kType)) {
        error = "not a " + std::string(MsgTypeName(M::kType)) + " message";
        return false;
    }
    msg.Fields(d);
    d.reader().End(MsgTypeName(M::kType));
    if (!d.reader().ok()) {
        error = std::string(MsgTypeName(M::kType)) + ": " + d.reader().error();
        return false;
    }
    return true;
}

} // namespace propyard::clientserver
